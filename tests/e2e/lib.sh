# Helpers for end-to-end tests of the real program: a private X server with a window manager,
# a private PulseAudio server with a null sink, and xdotool to click and type.
# Source it, then call e2e_start. Everything it starts ends when the script exits.
set -euo pipefail

E2E_DIR=$(mktemp -d /tmp/zev-e2e.XXXXXX)
# Nothing of the desktop the script was started from: CTest starts it in a world of its own
# already, anything else gets one here.
source "$(dirname "${BASH_SOURCE[0]}")/../world.sh"
[ -n "${ZEV_WORLD:-}" ] || own_world "$E2E_DIR/world"
E2E_PIDS=()
APP_PID=""

e2e_cleanup() {
  local pid pids=(${APP_PID:-} "${E2E_PIDS[@]}")
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Wait until every one has ended, so nothing of this run lingers into the next one.
  ( sleep 3; kill -9 "${pids[@]}" ) >/dev/null 2>&1 &
  local killer=$!
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  kill "$killer" 2>/dev/null || true
  rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; [ -f "$E2E_DIR/app.log" ] && sed 's/^/app: /' "$E2E_DIR/app.log" >&2; exit 1; }

# wait_for SECONDS COMMAND...: retries the command every 0.1 s until it succeeds.
wait_for() {
  local deadline=$(( $(date +%s%N) + $1 * 1000000000 )); shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

e2e_start() {
  # A bare X server offers no file dialog of the desktop's: the program shows Qt's own, which the
  # tests type into.
  # Xvfb picks a free display itself and names it, so parallel runs never share one. It must
  # not reset when its last client leaves: the checks below connect and leave, and a window
  # manager connecting while the server resets fails to open the display. It repeats no key
  # (-r): xdotool presses and releases a key in two steps, and held off the processor between
  # them for longer than the repeat delay, as on a loaded machine, one key would type several.
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp -noreset -r >"$E2E_DIR/xvfb.log" 2>&1 &
  E2E_PIDS+=($!)
  local n
  read -r -t 10 n <&"$displayfd" || fail "Xvfb did not start"
  exec {displayfd}<&-
  export DISPLAY=":$n"
  wait_for 10 xdpyinfo || fail "Xvfb did not start"
  openbox >"$E2E_DIR/openbox.log" 2>&1 &
  WM_PID=$!
  E2E_PIDS+=($WM_PID)
  wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window' || fail "openbox did not start"
  kill -0 "${E2E_PIDS[-1]}" 2>/dev/null || fail "openbox ended: $(cat "$E2E_DIR/openbox.log")"

  mkdir -p "$E2E_DIR/pulse-home" "$E2E_DIR/pulse-run"
  chmod 700 "$E2E_DIR/pulse-run"
  HOME="$E2E_DIR/pulse-home" XDG_RUNTIME_DIR="$E2E_DIR/pulse-run" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
      -L "module-null-sink sink_name=null" \
      -L "module-native-protocol-unix socket=$E2E_DIR/native auth-anonymous=1" \
      >"$E2E_DIR/pulse.log" 2>&1 &
  E2E_PIDS+=($!)
  export PULSE_SERVER="unix:$E2E_DIR/native"
  wait_for 10 pactl info || fail "PulseAudio did not start"
  pactl set-default-sink null
}

# e2e_launch BINARY: starts the program; waits for its notice window.
# app_start PROGRAM [ARGS]: starts a program in the run's folder with its own runtime folder,
# its output to app.log; its process goes to PID.
app_start() {
  mkdir -p -m 700 "$E2E_DIR/app-run"
  (cd "$E2E_DIR" && XDG_RUNTIME_DIR="$E2E_DIR/app-run" exec "$@") >"$E2E_DIR/app.log" 2>&1 &
  PID=$!
}

e2e_launch() {
  app_start "$1"
  APP_PID=$PID
  # Take the notice window's id once it has settled on screen: the same id twice in a row.
  local previous=""
  NOTICE=""
  for _ in $(seq 50); do
    previous=$NOTICE
    NOTICE=$(wait_window_pid 10) || fail "the notice window did not appear ($(why_no_window))"
    [ "$NOTICE" = "$previous" ] && return 0
    sleep 0.3
  done
  fail "the notice window does not settle"
}

# why_no_window: what the program and the window manager were doing while no window showed.
why_no_window() {
  local wm
  kill -0 "$APP_PID" 2>/dev/null || { echo "the program had ended"; return; }
  wm=$(kill -0 "$WM_PID" 2>/dev/null && echo "runs" || echo "had ended")
  echo "the program $(grep '^State' "/proc/$APP_PID/status" | tr -s '\t ' ' '), its main" \
    "thread waiting in $(cat "/proc/$APP_PID/wchan" 2>/dev/null); its windows:" \
    "$(xdotool search --pid "$APP_PID" 2>/dev/null | wc -l); openbox $wm"
}

# wait_window_pid SECONDS: the id of a visible window of the program.
wait_window_pid() {
  wait_for "$1" xdotool search --onlyvisible --pid "$APP_PID" || return 1
  xdotool search --onlyvisible --pid "$APP_PID" | head -n 1
}

# wait_window SECONDS TITLE: the id of the visible window whose title is exactly TITLE.
wait_window() {
  wait_for "$1" xdotool search --onlyvisible --name "^$2\$" || return 1
  xdotool search --onlyvisible --name "^$2\$" | head -n 1
}

# wait_gone SECONDS WINDOW: until the window is no longer on screen.
wait_gone() {
  wait_for "$1" sh -c "! xwininfo -id $2 2>/dev/null | grep -q IsViewable"
}

# focus_window WINDOW: gives the window the keyboard focus and waits until the server has put it
# there, so that keys typed next reach that window and no other.
focus_window() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null || true
  wait_for 5 sh -c "[ \"\$(xdotool getwindowfocus)\" = $(( $1 )) ]"
}

# press_keys WINDOW KEY...: the keys pressed and released on the focused window, as on a real
# keyboard. Never with xdotool's --window: that sends each release to the window by name only
# while it exists, so a window that closes on the press (the notice) leaves the key held down
# in the server, repeating into whatever window comes next.
press_keys() {
  local window=$1; shift
  focus_window "$window" || fail "window $window does not take the keyboard focus"
  xdotool key "$@"
}

# open_main: types a key on the notice window and waits for the main window.
open_main() {
  press_keys "$NOTICE" x
  MAIN=$(wait_window 10 "ZEV PLAYER") || fail "the main window did not appear"
  main_geometry
}

# click_at WINDOW X Y [BUTTON]: a click at a point of the window's inside area.
click_at() {
  xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"
}

# main_geometry: MAIN_X, MAIN_Y, MAIN_WIDTH, MAIN_HEIGHT of the main window, and INSIDE_TOP,
# the height of its menu bar above the 208 pixels of its inside area.
main_geometry() {
  eval "$(xdotool getwindowgeometry --shell "$MAIN" | sed 's/^/MAIN_/')"
  INSIDE_TOP=$(( MAIN_HEIGHT - 208 ))
}

# click_main X Y: a click at a point of the main window's inside area, in pixels.
click_main() {
  click_at "$MAIN" "$1" $(( INSIDE_TOP + $2 ))
  sleep 0.3
}

# has_windows TITLE OP N: the program shows OP N windows whose title matches TITLE (a regex).
has_windows() {
  [ "$(xdotool search --all --onlyvisible --pid "$APP_PID" --name "^$1\$" 2>/dev/null | wc -l)" "$2" "$3" ]
}

# choose_file PATH: "Open", the path typed into the dialog and Return, as a user does.
choose_file() {
  local dialog
  click_main 256 64
  dialog=$(wait_window 10 Open) || fail "no file dialog"
  focus_window "$dialog" || fail "the file dialog does not take the keyboard focus"
  xdotool type --delay 10 "$1"
  xdotool key Return
  # A Return may only close the name completion's list; a user presses it once more.
  wait_gone 3 "$dialog" || { focus_window "$dialog" && xdotool key Return; } || true
  wait_for 10 has_windows '.*' -eq 1 || fail "the file dialog stays"
  sleep 0.3
}

# press_play: clicks ">" and waits for the message box titled "Player"; its id goes to BOX.
press_play() {
  click_main 20 120
  wait_player_box
}

# wait_player_box: BOX, the box titled Player that the play command shows.
wait_player_box() {
  wait_for 10 has_windows Player -eq 1 || fail "no box titled Player after >"
  BOX=$(xdotool search --all --onlyvisible --pid "$APP_PID" --name '^Player$' | head -n 1)
}

# answer_box: OK on the message box.
answer_box() {
  press_keys "$BOX" Return
  wait_for 5 has_windows Player -eq 0 || fail "the box stays after OK"
}

# close_window WINDOW: asks the window to close, as its close box does, and waits until it
# has gone. Under load the window manager may drop a request made while it still settles the
# window, so it is asked again.
close_window() {
  local attempt
  for attempt in 1 2 3; do
    wmctrl -i -c "$1" 2>/dev/null || true
    wait_gone 3 "$1" && return 0
  done
  return 1
}

# wait_exit SECONDS: until the program has ended; its exit status goes to EXIT_STATUS.
# (Not to be called in $(...): only this shell can collect its child's status.)
wait_exit() {
  wait_for "$1" sh -c "! kill -0 $APP_PID 2>/dev/null || grep -q '^State:.*zombie' /proc/$APP_PID/status" || return 1
  EXIT_STATUS=0
  wait "$APP_PID" || EXIT_STATUS=$?
  APP_PID=""
}

# How soon the program ends once asked: 0.5 s, unless the build says otherwise.
END_WITHIN_MS=${ZEV_END_WITHIN_MS:-500}

# exit_within MS: the program ends within MS milliseconds from now, as a user asked it to;
# its exit status goes to EXIT_STATUS and how long it took to ENDED_MS.
exit_within() {
  local start now
  start=$(date +%s%N)
  until ! kill -0 "$APP_PID" 2>/dev/null || grep -q '^State:.*zombie' "/proc/$APP_PID/status"; do
    now=$(date +%s%N)
    [ $(( now - start )) -lt $(( $1 * 1000000 )) ] || return 1
    sleep 0.01
  done
  ENDED_MS=$(( ($(date +%s%N) - start) / 1000000 ))
  EXIT_STATUS=0
  wait "$APP_PID" || EXIT_STATUS=$?
  APP_PID=""
}

# record_start: records what reaches the null sink, as raw 16-bit stereo at 44.1 kHz. A short
# latency keeps the file close behind the sound: by default the server hands the recording
# over in large pieces, late on a loaded machine.
record_start() {
  parec -d null.monitor --latency-msec=50 --raw --format=s16le --channels=2 --rate=44100 >"$E2E_DIR/rec.raw" &
  REC_PID=$!
  E2E_PIDS+=($REC_PID)
}

# record_level SECONDS: the RMS level in dBFS of the last SECONDS recorded ("-inf" for silence).
record_level() {
  local bytes=$(( $1 * 44100 * 4 ))
  tail -c "$bytes" "$E2E_DIR/rec.raw" >"$E2E_DIR/last.raw"
  sox -t raw -r 44100 -e signed -b 16 -c 2 "$E2E_DIR/last.raw" -n stats 2>&1 \
    | awk '/^RMS lev dB/ { print $4 }'
}

# make_tone PATH SECONDS: a stereo 440 Hz tone; the format follows the file's ending.
make_tone() {
  local enc
  case "$1" in
    *.mp3) enc="lamemp3enc ! xingmux ! id3v2mux" ;;
    *.wav) enc="wavenc" ;;
    *.ogg) enc="vorbisenc ! oggmux" ;;
    *.flac) enc="flacenc" ;;
    *) fail "make_tone: unknown format $1" ;;
  esac
  gst-launch-1.0 -q audiotestsrc wave=sine freq=440 volume=0.5 num-buffers=$(( $2 * 44100 / 1024 )) \
    samplesperbuffer=1024 ! audio/x-raw,channels=2,rate=44100 ! audioconvert ! $enc \
    ! filesink location="$1" >/dev/null
}

# play_tone: a 120 s tone chosen with "Open" and played with ">", the "NOW PLAYING " box
# answered, and what reaches the sound server recorded from before the play. The tone outlasts
# any test, however slowly a loaded machine runs it: a tone that ended would be heard as
# silence, as if the program had stopped it.
play_tone() {
  make_tone "$E2E_DIR/tone.wav" 120
  record_start
  choose_file "$E2E_DIR/tone.wav"
  press_play
  answer_box
}

# screenshot PATH: the whole screen.
screenshot() {
  import -window root "$1"
}

# ---- The session bus and the desktop's media controls ----

# bus_start: a private session bus for the run, never the machine's own.
bus_start() {
  dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$E2E_DIR/bus.address" 4>"$E2E_DIR/bus.pid"
  E2E_PIDS+=($(cat "$E2E_DIR/bus.pid"))
  export DBUS_SESSION_BUS_ADDRESS=$(cat "$E2E_DIR/bus.address")
}

# heard: the last second at the sound server holds sound, not silence; its level goes to level.
heard() {
  level=$(record_level 1)
  [ "$level" != "-inf" ] && awk -v l="$level" 'BEGIN { exit !(l > -30) }'
}

# no_leak_report: the sanitized build's leak checker said nothing in the program's output.
no_leak_report() {
  ! grep -q "LeakSanitizer" "$E2E_DIR/app.log"
}
