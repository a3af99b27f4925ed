# The desktop's media controls drive the real program over a private session bus, as media
# keys and the panel do: playerctl finds it, its commands act as the buttons and the slider
# (what the sound server hears and what the window shows), and every change is announced.
source "$(dirname "$0")/lib.sh"
e2e_start
bus_start
# The window's controls are read over the accessibility bus, as a screen reader reads them.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

e2e_launch "$1"
listed() { playerctl -l 2>/dev/null | grep -qx zevplayer; }
wait_for 10 listed || fail "playerctl does not list the player: $(playerctl -l 2>&1)"

# A second copy of the program takes a name of its own.
mkdir -p -m 700 "$E2E_DIR/second-run"
(cd "$E2E_DIR" && XDG_RUNTIME_DIR="$E2E_DIR/second-run" exec "$1") >"$E2E_DIR/second.log" 2>&1 &
second=$!
E2E_PIDS+=($second)
second_listed() { playerctl -l 2>/dev/null | grep -qx "zevplayer.instance$second"; }
wait_for 10 second_listed || fail "the second copy is not listed: $(playerctl -l 2>&1)"
kill -TERM "$second"
wait "$second" || fail "the second copy ended with status $?"

# Before the main window is opened, the player is stopped and takes no commands.
P="playerctl -p zevplayer"
[ "$($P status)" = "Stopped" ] || fail "status before the main window: $($P status)"
property() {
  dbus-send --session --print-reply=literal --dest=org.mpris.MediaPlayer2.zevplayer /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get "string:org.mpris.MediaPlayer2$1" "string:$2" | awk '{ print $NF }'
}
[ "$(property .Player CanPlay)" = false ] && [ "$(property "" CanRaise)" = true ] \
  || fail "CanPlay $(property .Player CanPlay), CanRaise $(property "" CanRaise) before the main window"

dbus-monitor --session "path='/org/mpris/MediaPlayer2'" >"$E2E_DIR/monitor.log" 2>&1 &
E2E_PIDS+=($!)
open_main
controllable() { [ "$(property .Player CanControl)" = true ]; }
wait_for 5 controllable || fail "CanControl is not true once the main window is open"
# With no file chosen there is nothing to play or seek in.
[ "$(property .Player CanPlay)" = false ] && [ "$(property .Player CanSeek)" = false ] \
  || fail "CanPlay $(property .Player CanPlay), CanSeek $(property .Player CanSeek) before any file"

# window_reads: Slider1's value and Label2's text, one a line, as the accessibility bus has them.
window_reads() {
  timeout 10 /usr/bin/python3 - <<'PY'
import sys
import pyatspi

def walk(node):
    for child in node:
        yield child
        yield from walk(child)

for app in pyatspi.Registry.getDesktop(0):
    for window in app or []:
        if not window.name.startswith(("ZEV PLAYER", "ZEVPLAYER")):
            continue
        nodes = list(walk(window))
        sliders = [n for n in nodes if n.getRoleName() == "slider"]
        volume = [n.name for n in nodes if n.getRoleName() == "label" and n.name.startswith("Volume")]
        print(int(sliders[0].queryValue().currentValue))
        print(volume[0] if volume else "")
        sys.exit(0)
sys.exit(1)
PY
}
slider_value() { window_reads | sed -n 1p; }
# The first reader starts the accessibility registry; the program joins it a moment later.
wait_for 20 window_reads || fail "the main window cannot be read"

silent() { [ "$(record_level 1)" = "-inf" ]; }
status_is() { [ "$($P status 2>/dev/null)" = "$1" ]; }
# near_start: the playing position is within the first 3 seconds of the file.
near_start() { awk -v n="$($P position)" 'BEGIN { exit !(n < 3) }'; }

# uri PATH: the file's URI, every character that needs it escaped.
uri() { python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).as_uri())' "$1"; }
# answer_play_box: the play command's box is up, and OK is pressed on it.
answer_play_box() {
  wait_for 10 has_windows Player -eq 1 || fail "no box titled Player"
  BOX=$(xdotool search --all --onlyvisible --pid "$APP_PID" --name '^Player$' | head -n 1)
  answer_box
}

# open: the file joins the playlist and the play command starts it, box and all; the call
# returns while the box waits for its user.
make_tone "$E2E_DIR/low.wav" 30
record_start
timeout 5 $P open "$(uri "$E2E_DIR/low.wav")" || fail "open did not return while the box is up"
answer_play_box
[ "$(xdotool getwindowname "$MAIN")" = "ZEVPLAYER   :low.wav" ] || fail "caption $(xdotool getwindowname "$MAIN")"
wait_for 10 heard || fail "nothing heard after open"
status_is Playing || fail "status $($P status) while playing"

# Metadata: title, length and url of the playing file.
[ "$($P metadata xesam:title)" = "low.wav" ] || fail "title $($P metadata xesam:title)"
[ "$($P metadata xesam:url)" = "file://$E2E_DIR/low.wav" ] || fail "url $($P metadata xesam:url)"
length=$($P metadata mpris:length)
awk -v l="$length" 'BEGIN { exit !(l > 29500000 && l < 30500000) }' || fail "length $length"

# play-pause pauses what the sound server hears, and resumes it from where it stood.
$P play-pause
wait_for 5 silent || fail "still sound after play-pause"
status_is Paused || fail "status $($P status) after play-pause"
paused_at=$($P position)
$P play-pause
wait_for 5 heard || fail "no sound after the second play-pause"
status_is Playing || fail "status $($P status) after the second play-pause"
has_windows Player -eq 0 || fail "resuming showed a box"
awk -v p="$paused_at" -v n="$($P position)" 'BEGIN { exit !(n >= p && n < p + 3) }' \
  || fail "resumed at $($P position), paused at $paused_at"

# position 5 is a click on the slider at second 5: the thumb and the engine go there.
$P position 20
sleep 0.5
$P position 5
awk -v n="$($P position)" 'BEGIN { exit !(n >= 5 && n < 7) }' || fail "position $($P position) after position 5"
# (Each read over the accessibility bus takes a while; the thumb goes on moving meanwhile.)
at_five() { local v; v=$(slider_value); [ "$v" -ge 5 ] && [ "$v" -le 10 ]; }
wait_for 5 at_five || fail "the slider shows $(slider_value) after position 5"

# A click on the slider itself is announced as a seek too (Slider1 at 0,144 209x25).
grep -c "member=Seeked" "$E2E_DIR/monitor.log" >"$E2E_DIR/seeks.before" || true
click_main 180 150
seeked_more() { [ "$(grep -c member=Seeked "$E2E_DIR/monitor.log")" -gt "$(cat "$E2E_DIR/seeks.before")" ]; }
wait_for 5 seeked_more || fail "no Seeked after a click on the slider"

# volume 0.5 moves the volume bar to -6.02 dB, as the read-out shows, and the sound follows.
wait_for 5 heard || fail "nothing heard after the seeks"
# The level compared is of a whole second after the seek's flush, not one that holds its gap.
sleep 1.2
full=$(record_level 1)
$P volume 0.5
label_half() { [ "$(window_reads | sed -n 2p)" = "Volume 75 %" ]; }
wait_for 5 label_half || fail "the read-out shows '$(window_reads | sed -n 2p)' after volume 0.5"
awk -v v="$($P volume)" 'BEGIN { exit !(v > 0.49 && v < 0.51) }' || fail "volume reads $($P volume)"
sleep 1.5
half=$(record_level 1)
awk -v a="$full" -v b="$half" 'BEGIN { d = a - b; exit !(d > 5 && d < 7) }' \
  || fail "the level went from $full to $half dBFS, not 6 dB down ($($P status) at $($P position))"

# OpenUri: a file whose name holds a blank and "#" joins the playlist and plays.
make_tone "$E2E_DIR/high a#1.wav" 20
$P open "$(uri "$E2E_DIR/high a#1.wav")"
answer_play_box
[ "$($P metadata xesam:title)" = "high a#1.wav" ] || fail "open plays $($P metadata xesam:title)"
near_start || fail "open plays from $($P position)"
wait_for 5 heard || fail "nothing heard after open"
[ "$(xdotool getwindowname "$MAIN")" = "ZEVPLAYER   :high a#1.wav" ] || fail "caption $(xdotool getwindowname "$MAIN")"
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zevplayer /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2.Player.OpenUri string:http://example.com/song.mp3 >"$E2E_DIR/http.log" 2>&1 \
  && fail "an http URI was taken"
grep -q "NotSupported" "$E2E_DIR/http.log" || fail "an http URI was refused with: $(cat "$E2E_DIR/http.log")"

# next plays the playlist entry selected (the first, low.wav), previous goes back one file;
# with nothing selected there is nowhere to go.
[ "$(property .Player CanGoNext)" = false ] || fail "CanGoNext with nothing selected"
click_main 240 8
can_go_next() { [ "$(property .Player CanGoNext)" = true ]; }
wait_for 5 can_go_next || fail "CanGoNext is not true once an entry is selected"
$P next
playing_file() { status_is Playing && [ "$($P metadata xesam:title)" = "$1" ]; }
wait_for 10 playing_file low.wav || fail "next plays $($P metadata xesam:title)"
near_start || fail "next plays from $($P position)"
wait_for 5 heard || fail "nothing heard after next"
# The window describes the file next started, and the whole of it can be reached: 25 s lies
# past the end of the 20 s file before.
caption_is() { [ "$(xdotool getwindowname "$MAIN")" = "ZEVPLAYER   :$1" ]; }
wait_for 5 caption_is low.wav || fail "caption $(xdotool getwindowname "$MAIN") after next"
$P position 25
awk -v n="$($P position)" 'BEGIN { exit !(n >= 25 && n < 28) }' || fail "position $($P position) after position 25"
$P previous
wait_for 10 playing_file "high a#1.wav" || fail "previous plays $($P metadata xesam:title)"
wait_for 5 heard || fail "nothing heard after previous"
wait_for 5 caption_is "high a#1.wav" || fail "caption $(xdotool getwindowname "$MAIN") after previous"
# A seek past the end goes on to the next entry.
$P position 100+
wait_for 10 playing_file low.wav || fail "a seek past the end plays $($P metadata xesam:title)"
has_windows Player -eq 0 || fail "next or previous showed a box"
grep -q 'string "CanGoNext"' "$E2E_DIR/monitor.log" || fail "no PropertiesChanged for CanGoNext"

# Rate 0 pauses; play goes on from there.
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zevplayer /org/mpris/MediaPlayer2 \
  org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2.Player string:Rate variant:double:0 >/dev/null
wait_for 5 status_is Paused || fail "status $($P status) after Rate 0"
$P play
wait_for 5 status_is Playing || fail "status $($P status) after play from Rate 0"

# stop ends the sound; the slider follows the engine back to the start.
$P stop
wait_for 5 silent || fail "still sound after stop"
status_is Stopped || fail "status $($P status) after stop"
slider_at_start() { [ "$(slider_value)" = 0 ]; }
wait_for 5 slider_at_start || fail "the slider shows $(slider_value) after stop"

# play when stopped is the play command on the chosen file (the one opened last), box and all.
timeout 5 $P play || fail "play did not return while the box is up"
answer_play_box
wait_for 10 heard || fail "nothing heard after play"
[ "$($P metadata xesam:title)" = "high a#1.wav" ] && near_start || fail "play plays $($P metadata xesam:title) from $($P position)"

# A file that is not there is the engine's to refuse: the play command says so in its box.
timeout 5 $P open "$(uri "$E2E_DIR/gone.wav")" || fail "open of a missing file did not return"
answer_play_box
[ "$($P metadata xesam:title)" = "high a#1.wav" ] || fail "after a missing file: $($P metadata xesam:title)"

# A tagged file is named by its tags on the desktop, in the media controls and in the sound
# server's mixer alike; the window goes on naming it by its file.
gst-launch-1.0 -q audiotestsrc num-buffers=1000 ! audioconvert \
  ! taginject 'tags="title=\"Tagged Title\",artist=\"Some Artist\",album=\"An Album\""' \
  ! flacenc ! filesink location="$E2E_DIR/tagged.flac"
timeout 5 $P open "$(uri "$E2E_DIR/tagged.flac")" || fail "open of a tagged file did not return"
answer_play_box
tagged_named() { [ "$($P metadata xesam:title)" = "Tagged Title" ]; }
wait_for 5 tagged_named || fail "a tagged file is named $($P metadata xesam:title)"
[ "$($P metadata xesam:artist)" = "Some Artist" ] || fail "artist $($P metadata xesam:artist)"
[ "$($P metadata xesam:album)" = "An Album" ] || fail "album $($P metadata xesam:album)"
[ "$(xdotool getwindowname "$MAIN")" = "ZEVPLAYER   :tagged.flac" ] || fail "caption $(xdotool getwindowname "$MAIN")"
mixer_named() { pactl list sink-inputs | grep -qF "media.name = \"'Tagged Title' by 'Some Artist'\""; }
wait_for 5 mixer_named || fail "the sound server names the stream $(pactl list sink-inputs | grep media.name)"

# Raise brings back the main window from the task bar, where its user had minimised it.
iconic() { xprop -id "$MAIN" WM_STATE | grep -q "window state: Iconic"; }
xdotool windowminimize --sync "$MAIN"
wait_for 5 iconic || fail "the main window did not minimise: $(xprop -id "$MAIN" WM_STATE)"
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zevplayer /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2.Raise >/dev/null || fail "Raise failed"
shown() { xprop -id "$MAIN" WM_STATE | grep -q "window state: Normal"; }
wait_for 5 shown || fail "Raise left the main window $(xprop -id "$MAIN" WM_STATE _NET_WM_STATE)"
xprop -id "$MAIN" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN && fail "the main window is still hidden"

# Every change was announced.
awk '/^(signal|method) / { inside = /member=PropertiesChanged/ } inside' "$E2E_DIR/monitor.log" >"$E2E_DIR/announced"
for property in PlaybackStatus Metadata Volume; do
  grep -q "string \"$property\"" "$E2E_DIR/announced" || fail "no PropertiesChanged for $property"
done
echo PASS
