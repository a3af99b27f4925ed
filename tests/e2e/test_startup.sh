# The notice window greets; a typed key opens the main window and the notice is gone;
# closing the main window ends the program with status 0. Taskbars and window switchers list
# the windows by their names, never by the application id.
source "$(dirname "$0")/lib.sh"
e2e_start
e2e_launch "$1"

press_keys "$NOTICE" Left
sleep 0.5
xdotool search --onlyvisible --name "^ZEV PLAYER$" >/dev/null && fail "an arrow key opened the main window"

# wm_names: the _NET_WM_NAME of each window of the program, shown or not, one a line.
wm_names() {
  local window
  for window in $(xdotool search --all --pid "$APP_PID" 2>/dev/null); do
    xprop -id "$window" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'
  done
}
[ "$(xprop -id "$NOTICE" _NET_WM_NAME)" = '_NET_WM_NAME(UTF8_STRING) = "Player"' ] \
  || fail "the notice is named: $(xprop -id "$NOTICE" _NET_WM_NAME)"

open_main
wait_gone 5 "$NOTICE" || fail "the notice window is still on screen"
# The menus and the pop-up make windows of their own too.
click_at "$MAIN" 20 8
sleep 0.5
xdotool key Escape
wm_names >"$E2E_DIR/names"
grep -q '^ZEV PLAYER$' "$E2E_DIR/names" || fail "the main window is not among the names: $(cat "$E2E_DIR/names")"
grep -qi 'zevplayer\.ZevPlayer' "$E2E_DIR/names" && fail "a window is named by the application id: $(cat "$E2E_DIR/names")"

close_window "$MAIN" || fail "the main window did not close"
wait_exit 10 || fail "the program did not end after its last window closed"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "PASS"
