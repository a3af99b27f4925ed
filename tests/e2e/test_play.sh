# A user chooses a song whose name has a blank and a non-ASCII letter by typing its path into
# the "Open" dialog, presses ">", reads "NOW PLAYING " in the box titled "Player" while the
# caption names the song, closes the box, and hears the song while the slider moves.
# The box's text is read the way a screen reader reads it, over the accessibility bus.
# The program plays through the engine programs in ZEV_ENGINE_DIR, in processes of their own
# (the program itself maps no GStreamer): sealed decoders that talk to nothing but their
# channels, and one output process that owns the sound server's stream. Its main window carries the class that the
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
# sockets_out PID: the local sockets of PID whose other end lies in another process.
sockets_out() {
  local own
  own=$(ls -l "/proc/$1/fd" | sed -n 's/.*socket:\[\([0-9]*\)\]$/\1/p' | sort -u)
  ss -xan | awk -v own="$(echo $own)" '
    BEGIN { n = split(own, list, " "); for (i = 1; i <= n; i++) mine[list[i]] = 1 }
    ($6 in mine) && !($8 in mine) { count++ }
    END { print count + 0 }'
}
decoders=()
output=
for child in $(cat /proc/"$APP_PID"/task/*/children); do
  if [ "/proc/$child/exe" -ef "$ZEV_ENGINE_DIR/zevplayer-decoder" ]; then
    decoders+=("$child")
  elif [ "/proc/$child/exe" -ef "$ZEV_ENGINE_DIR/zevplayer-output" ]; then
    [ -z "$output" ] || fail "two output processes: $output and $child"
    output=$child
  else
    fail "the program runs $(readlink "/proc/$child/exe"), none of the engine's programs"
  fi
done
[ "${#decoders[@]}" -ge 1 ] && [ -n "$output" ] || fail "${#decoders[@]} decoders and no output play"
# The sound server's stream is the output's; a decoder talks to nothing but its two channels
# and has no terminal; the one that decodes the song, and the output, are locked down.
grep -qF "application.process.id = \"$output\"" <<<"$inputs" || fail "the stream is not the output's: $inputs"
sealed=0
for pid in "${decoders[@]}" "$output"; do
  [ "$(awk '{ sub(/.*\) /, ""); print $5 }' "/proc/$pid/stat")" = 0 ] || fail "process $pid has a controlling terminal"
  ! ls -l "/proc/$pid/fd" | grep -qE -- '-> /dev/(pts|tty)' || fail "process $pid holds a terminal"
  [ "$pid" = "$output" ] || ls -l "/proc/$pid/fd" | grep -qF -- "$SONG" || continue
  grep -q '^NoNewPrivs:[[:space:]]*1$' "/proc/$pid/status" && grep -q '^Seccomp:[[:space:]]*2$' "/proc/$pid/status" \
    || fail "process $pid is not locked down"
  sealed=$(( sealed + 1 ))
done
[ "$sealed" = 2 ] || fail "no decoder holds the song"
for pid in "${decoders[@]}"; do
  [ "$(sockets_out "$pid")" = 2 ] || fail "decoder $pid talks to $(sockets_out "$pid") sockets, not its two channels"
done
entry_class=$(sed -n 's/^StartupWMClass=//p' "$ZEV_DESKTOP_ENTRY")
window_class=$(xprop -id "$MAIN" WM_CLASS)
[[ "$window_class" == *", \"$entry_class\"" ]] \
  || fail "the main window's $window_class, the desktop entry's StartupWMClass '$entry_class'"

# The engine's processes end with the program, even stopped and never told.
engines=$(cat /proc/"$APP_PID"/task/*/children)
kill -STOP $engines
kill -KILL "$APP_PID"
all_gone() {
  local pid
  for pid in $engines; do
    [ -d "/proc/$pid" ] && ! grep -q '^State:.*zombie' "/proc/$pid/status" && return 1
  done
  return 0
}
wait_for 5 all_gone || fail "engine processes outlive the program: $engines"
echo "PASS"
