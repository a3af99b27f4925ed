# On a Wayland desktop with Qt's Wayland plugin installed, the program still runs on X while an
# X server answers (there, its Xwayland), so its windows keep their fixed places; on Wayland only
# when no X server answers; and whatever the user names in QT_QPA_PLATFORM. A headless weston is
# the compositor. libwayland's own WAYLAND_DEBUG shows whether the program spoke to it, and
# xdotool whether its window came up on X.
source "$(dirname "$0")/lib.sh"
e2e_start

mkdir -p -m 700 "$E2E_DIR/wl-run"
XDG_RUNTIME_DIR="$E2E_DIR/wl-run" weston --backend=headless-backend.so --socket=wl --idle-time=0 \
  >"$E2E_DIR/weston.log" 2>&1 &
E2E_PIDS+=($!)
compositor="$E2E_DIR/wl-run/wl"
wait_for 10 test -S "$compositor" || fail "weston did not start: $(cat "$E2E_DIR/weston.log")"

# A display no X server answers on.
dead=4000
while xdpyinfo -display ":$dead" >/dev/null 2>&1; do dead=$((dead + 1)); done

# The notice window on screen: as an X window of the program, or as a Wayland toplevel with a
# picture attached.
on_x() { xdotool search --onlyvisible --pid "$APP_PID" >/dev/null 2>&1; }
on_wayland() { grep -q 'get_toplevel' "$E2E_DIR/app.log" && grep -q '\.attach(wl_buffer' "$E2E_DIR/app.log"; }
spoke_wayland() { grep -q 'wl_display@' "$E2E_DIR/app.log"; }

# Each case: its name, DISPLAY (X for the test's server, DEAD for one nobody answers on),
# WAYLAND_DISPLAY (wl for weston), QT_QPA_PLATFORM, where the window shows; "-" for unset.
while read -r name display wayland platform expected; do
  vars=(XDG_SESSION_TYPE=wayland WAYLAND_DEBUG=client)
  unset_vars=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
  case "$display" in
    X) vars+=("DISPLAY=$DISPLAY") ;;
    DEAD) vars+=("DISPLAY=:$dead") ;;
  esac
  [ "$wayland" = "-" ] || vars+=("WAYLAND_DISPLAY=$compositor")
  [ "$platform" = "-" ] || vars+=("QT_QPA_PLATFORM=$platform")
  app_start env "${unset_vars[@]}" "${vars[@]}" "$1"
  APP_PID=$PID
  if [ "$expected" = x ]; then
    wait_for 10 on_x || fail "$name: no window on X ($(why_no_window))"
    ! spoke_wayland || fail "$name: the program spoke to the Wayland compositor"
    ! grep -qi wayland "$E2E_DIR/app.log" || fail "$name: a word about Wayland at start"
  else
    wait_for 10 on_wayland || fail "$name: no window on the Wayland compositor"
    ! on_x || fail "$name: a window on X"
  fi
  kill "$APP_PID"
  wait "$APP_PID" || true
  APP_PID=""
done <<CASES
x-answers X wl - x
x-answers-no-compositor X - - x
no-display - wl - wayland
x-server-gone DEAD wl - wayland
user-names-wayland X wl wayland wayland
CASES
echo "PASS"
