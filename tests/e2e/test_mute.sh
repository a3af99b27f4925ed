# The real program plays a tone into the private sound server; a click on "MUTE" silences
# what reaches the server, a second click brings it back at its level.
source "$(dirname "$0")/lib.sh"
e2e_start
e2e_launch "$1"
open_main

# Points of the main window's inside area, below its menu bar, in pixels.
eval "$(xdotool getwindowgeometry --shell "$MAIN" | sed 's/^/MAIN_/')"
INSIDE_TOP=$(( MAIN_HEIGHT - 208 ))
click_main() { click_at "$MAIN" "$1" $(( INSIDE_TOP + $2 )); sleep 0.3; }
windows() { xdotool search --all --onlyvisible --pid "$APP_PID" --name "^$1\$" 2>/dev/null | wc -l; }
# level_after: the level of the last second, once the server's buffer has caught up.
level_after() { sleep 1.5; record_level 1; }

# A tone is chosen with "Open" and played with ">"; the "NOW PLAYING " box is answered.
TONE="$E2E_DIR/tone.wav"
make_tone "$TONE" 30
record_start
click_main 256 64
wait_for 10 sh -c "[ \$(xdotool search --all --onlyvisible --pid $APP_PID 2>/dev/null | wc -l) -ge 2 ]" \
  || fail "no file dialog"
sleep 0.5
xdotool type --delay 5 "$TONE"
xdotool key Return
sleep 0.5
click_main 20 120
wait_for 10 sh -c "[ \$(xdotool search --all --onlyvisible --pid $APP_PID --name '^Player\$' | wc -l) -eq 1 ]" \
  || fail "no NOW PLAYING box"
sleep 0.5
xdotool key Return
sleep 0.5
[ "$(windows Player)" -eq 0 ] || fail "the NOW PLAYING box stays"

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

close_window "$MAIN"
wait_exit 10 || fail "the program did not end after its last window closed"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "PASS"
