# Where the desktop offers a file dialog of its own (here the desktop portal's, through Qt's
# portal theme), "Open" uses it rather than Qt's: it gets the player's filters in their order,
# and the file it answers with is the one that plays. Under a bare X server, with no dialog of
# the desktop's, every other test types into Qt's own. Neither dialog leaves anything in the
# user's configuration: the player keeps no settings.
source "$(dirname "$0")/lib.sh"
e2e_start
bus_start
config_before=$(ls -A "$HOME/.config" 2>/dev/null || true)
make_tone "$E2E_DIR/tone.wav" 120
/usr/bin/python3 "$(dirname "$0")/../support/fake_portal.py" "$E2E_DIR/tone.wav" "$E2E_DIR/portal.log" \
  >"$E2E_DIR/portal.out" 2>&1 &
E2E_PIDS+=($!)
portal_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.portal.Desktop
}
wait_for 10 portal_up || fail "the stand-in portal did not start: $(cat "$E2E_DIR/portal.out")"

export QT_QPA_PLATFORMTHEME=xdgdesktopportal
e2e_launch "$1"
open_main
record_start
click_main 256 64
wait_for 10 test -s "$E2E_DIR/portal.log" || fail "Open did not ask the desktop's dialog"
expected='ALL FORMAT(*.*)|*.*
MP3(*.mp3)|*.MP3
WAV(*.WAV)|*.wav
MP4(*.mp4)|*.mp4
*.cda|*.cda'
[ "$(cat "$E2E_DIR/portal.log")" = "$expected" ] || fail "the dialog's filters: $(cat "$E2E_DIR/portal.log")"

press_play
answer_box
wait_for 10 heard || fail "the file the dialog chose does not play (level $level)"
close_window "$MAIN" || fail "the main window did not close"
wait_exit 10 || fail "the program did not end after its last window closed"

# Qt's own dialog, once more in a session of its own, through a folder of its own.
unset QT_QPA_PLATFORMTHEME
mkdir -p "$E2E_DIR/music"
cp "$E2E_DIR/tone.wav" "$E2E_DIR/music/"
e2e_launch "$1"
open_main
choose_file "$E2E_DIR/music/tone.wav"
press_play
answer_box
close_window "$MAIN" || fail "the main window did not close"
wait_exit 10 || fail "the program did not end after its last window closed"
config_after=$(ls -A "$HOME/.config" 2>/dev/null || true)
[ "$config_after" = "$config_before" ] || fail "the configuration folder held '$config_before', now '$config_after'"
echo "PASS"
