# A user chooses a song whose name has a blank and a non-ASCII letter by typing its path into
# the "Open" dialog, presses ">", reads "NOW PLAYING " in the box titled "Player" while the
# caption names the song, closes the box, and hears the song while the slider moves.
# The box's text is read the way a screen reader reads it, over the accessibility bus.
# The program plays through the engine programs in ZEV_ENGINE_DIR, in processes of their own
# (the program itself maps no GStreamer), and its main window carries the class that the
# desktop entry ZEV_DESKTOP_ENTRY gives as StartupWMClass.
source "$(dirname "$0")/lib.sh"
e2e_start
# A German keyboard, where the song's "ß" is a key of its own, as for a user who types it.
setxkbmap de

dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$E2E_DIR/bus.address" 4>"$E2E_DIR/bus.pid"
E2E_PIDS+=($(cat "$E2E_DIR/bus.pid"))
export DBUS_SESSION_BUS_ADDRESS=$(cat "$E2E_DIR/bus.address")
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

e2e_launch "$1"
open_main

# slider_picture: a fingerprint of the band of the inside area that holds Slider1 (0,144
# 209x25) between the transport buttons above and two buttons below, nothing else that moves.
slider_picture() {
  import -window root "$E2E_DIR/shot.png"
  convert "$E2E_DIR/shot.png" -crop "209x90+$MAIN_X+$(( MAIN_Y + INSIDE_TOP + 110 ))" +repage \
    -format '%#' info:
}

# box_text: the labels of the program's message box titled "Player", one a line.
box_text() {
  timeout 10 /usr/bin/python3 - <<'PY'
import sys
import pyatspi

def labels(node):
    for child in node:
        if child.getRoleName() == "label" and child.name:
            yield child.name
        yield from labels(child)

for app in pyatspi.Registry.getDesktop(0):
    for window in app or []:
        if window.name == "Player" and window.getRoleName() in ("alert", "dialog"):
            print("\n".join(labels(window)))
            sys.exit(0)
sys.exit(1)
PY
}

mkdir -p "$E2E_DIR/Meine Lieder"
SONG="$E2E_DIR/Meine Lieder/Fluß am Morgen.mp3"
# Long enough to be still playing at the last check, however slowly a loaded machine gets there.
make_tone "$SONG" 120
record_start

choose_file "$SONG"
before=$(slider_picture)

press_play
wait_for 20 box_text || fail "the box cannot be read"
text=$(box_text)
[ "$text" = "NOW PLAYING " ] || fail "the box says '$text'"
caption=$(xdotool getwindowname "$MAIN")
[ "$caption" = "ZEVPLAYER   :Fluß am Morgen.mp3" ] || fail "caption is '$caption'"

answer_box

# The sound server hears the song, not silence, and the slider moves along.
heard() { level=$(record_level 1); [ "$level" != "-inf" ] && awk -v l="$level" 'BEGIN { exit !(l > -30) }'; }
wait_for 10 heard || fail "the sound server hears '$level' dBFS, not the song"
echo "level at the sound server: $level dBFS"
# The desktop's volume mixer shows the stream as the player's, with its icon and role.
inputs=$(pactl list sink-inputs)
for property in 'application.name = "ZEV PLAYER"' \
    'application.icon_name = "io.github.zevplayer.ZevPlayer"' 'media.role = "music"'; do
  grep -qF "$property" <<<"$inputs" || fail "the stream lacks $property: $inputs"
done
first=$(slider_picture)
sleep 2
second=$(slider_picture)
[ "$first" != "$before" ] && [ "$second" != "$first" ] || fail "the slider does not move"
level=$(record_level 1)
[ "$level" != "-inf" ] || fail "the sound stopped"

! grep -q libgstreamer "/proc/$APP_PID/maps" || fail "the program itself maps GStreamer"
decoders=0
outputs=0
for child in $(cat /proc/"$APP_PID"/task/*/children); do
  if [ "/proc/$child/exe" -ef "$ZEV_ENGINE_DIR/zevplayer-decoder" ]; then
    decoders=$(( decoders + 1 ))
  elif [ "/proc/$child/exe" -ef "$ZEV_ENGINE_DIR/zevplayer-output" ]; then
    outputs=$(( outputs + 1 ))
  else
    fail "the program runs $(readlink "/proc/$child/exe"), none of the engine's programs"
  fi
done
[ "$decoders" -ge 1 ] && [ "$outputs" -eq 1 ] || fail "$decoders decoders and $outputs outputs play"
entry_class=$(sed -n 's/^StartupWMClass=//p' "$ZEV_DESKTOP_ENTRY")
window_class=$(xprop -id "$MAIN" WM_CLASS)
[[ "$window_class" == *", \"$entry_class\"" ]] \
  || fail "the main window's $window_class, the desktop entry's StartupWMClass '$entry_class'"
echo "PASS"
