# The program lives while any of its windows is shown: with music playing, two visualizers and
# a "JUMP" panel open, and the default sound panel loaded but hidden by a skin, closing the main
# window leaves the program and the sound going; closing the rest ends it with status 0.
source "$(dirname "$0")/lib.sh"
e2e_start
e2e_launch "$1"
open_main

alive() { kill -0 "$APP_PID" 2>/dev/null && ! grep -q '^State:.*zombie' "/proc/$APP_PID/status"; }
playing() { [ "$(record_level 1)" != "-inf" ]; }

# shown: how many windows the program shows, menus included.
shown() { xdotool search --all --onlyvisible --pid "$APP_PID" 2>/dev/null | wc -l; }

# menu_opens BEFORE, menus_close BEFORE: waits until a menu has joined the BEFORE windows
# shown, or until the menus have gone again.
shown_more() { [ "$(shown)" -gt "$1" ]; }
shown_at_most() { [ "$(shown)" -le "$1" ]; }
menu_opens() { wait_for 5 shown_more "$1" || fail "a menu did not open"; }
menus_close() { wait_for 5 shown_at_most "$1" || fail "the menus did not close"; }

# popup_item N: the Nth item of the pop-up menu, opened by a right-button move over a free
# part of the inside area.
popup_item() {
  local before i
  before=$(shown)
  xdotool mousemove --window "$MAIN" 200 $(( INSIDE_TOP + 190 )) mousedown 3 \
    mousemove --window "$MAIN" 204 $(( INSIDE_TOP + 194 ))
  menu_opens "$before"
  xdotool mouseup 3
  sleep 0.2
  for (( i = 0; i < $1; i++ )); do xdotool key Down; done
  xdotool key Return
  sleep 0.3
}

# skinned: the top-left pixel of the inside area is no longer the plain white background.
skinned() {
  screenshot "$E2E_DIR/skin.png"
  case "$(convert "$E2E_DIR/skin.png" -format "%[pixel:p{$(( MAIN_X + 2 )),$(( MAIN_Y + INSIDE_TOP + 2 ))}]" info:)" in
    white | "srgb(255,255,255)") return 1 ;;
  esac
}

play_tone
wait_for 10 playing || fail "nothing plays after the play command"

# "SKIN1" from the menu bar loads the default sound panel without showing it.
before=$(shown)
click_at "$MAIN" 25 $(( INSIDE_TOP / 2 ))
menu_opens "$before"
xdotool key Down Right Down Return
menus_close "$before"
wait_for 5 skinned || fail "SKIN1 was not applied"
has_windows EQULIZER -eq 0 || fail "a skin showed the sound panel"

# Command8, then the pop-up's "EQULIZER" and "JUMP".
click_main 16 198
popup_item 1
wait_for 5 has_windows "TALVIN KORRIN" -eq 2 || fail "Command8 and EQULIZER did not open two visualizers"
popup_item 2
wait_for 5 has_windows EQULIZER -eq 1 || fail "JUMP did not open a sound panel"

close_window "$MAIN" || fail "the main window did not close"
wait_gone 5 "$MAIN" || fail "the main window did not close"
sleep 1
alive || fail "the program ended with companion windows open"
playing || fail "the sound stopped with the main window"

for title in "TALVIN KORRIN" "TALVIN KORRIN"; do
  alive || fail "the program ended before its last window closed"
  close_window "$(xdotool search --all --onlyvisible --pid "$APP_PID" --name "^$title\$" | head -n 1)" || fail "$title did not close"
  sleep 0.5
done
# The last window closed: the program ends at once, its engine processes told to end.
alive || fail "the program ended before its last window closed"
wmctrl -i -c "$(xdotool search --all --onlyvisible --pid "$APP_PID" --name "^EQULIZER\$" | head -n 1)"
exit_within "$END_WITHIN_MS" || fail "the program did not end within $END_WITHIN_MS ms of its last window closing"
echo "ended ${ENDED_MS} ms after the last window's close was asked"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "PASS"
