# The real program plays a tone into the private sound server; a click on "MUTE" silences
# what reaches the server, a second click brings it back at its level.
source "$(dirname "$0")/lib.sh"
e2e_start
e2e_launch "$1"
open_main

# level_after: the level of the last second, once the server's buffer has caught up.
level_after() { sleep 2.5; record_level 1; }

play_tone

before=$(level_after)
echo "playing: $before dB"
[ "$before" != "-inf" ] && awk "BEGIN { exit !($before > -12 && $before < -6) }" \
  || fail "the tone does not reach the server at its level ($before dB)"

# "MUTE" stands at (304, 144) pixels, 33 by 17.
click_main 320 152
muted=$(level_after)
echo "muted: $muted dB"
[ "$muted" = "-inf" ] || fail "MUTE left sound at $muted dB"

click_main 320 152
after=$(level_after)
echo "unmuted: $after dB"
awk "BEGIN { d = $after - $before; exit !(d > -0.5 && d < 0.5) }" \
  || fail "the sound came back at $after dB instead of $before dB"

close_window "$MAIN" || fail "the main window did not close"
wait_exit 10 || fail "the program did not end after its last window closed"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "PASS"
