# The notice window greets; a typed key opens the main window and the notice is gone;
# closing the main window ends the program with status 0.
source "$(dirname "$0")/lib.sh"
e2e_start
e2e_launch "$1"

press_keys "$NOTICE" Left
sleep 0.5
xdotool search --onlyvisible --name "^ZEV PLAYER$" >/dev/null && fail "an arrow key opened the main window"

open_main
wait_gone 5 "$NOTICE" || fail "the notice window is still on screen"

close_window "$MAIN" || fail "the main window did not close"
wait_exit 10 || fail "the program did not end after its last window closed"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "PASS"
