# The session ends the program the normal way: SIGTERM at logout while a song plays, SIGINT
# and SIGHUP at the notice, each end within 0.5 s with status 0 through the termination step
# (under the sanitized build, with no leak report). Without a session bus the program runs as
# ever and says nothing. A start right after finds the player's name on the bus free.
source "$(dirname "$0")/lib.sh"
e2e_start

# No session bus at all: the player starts, plays and ends as ever, silently.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_DIR/no-bus"
e2e_launch "$1"
open_main
play_tone
wait_for 10 heard || fail "nothing plays without a session bus"

# SIGTERM while playing: the engine stops and the program ends with status 0.
kill -TERM "$APP_PID"
exit_within "$END_WITHIN_MS" || fail "SIGTERM did not end the program within $END_WITHIN_MS ms"
echo "SIGTERM while playing: ended in ${ENDED_MS} ms"
[ "$EXIT_STATUS" = 0 ] || fail "SIGTERM while playing: exit status $EXIT_STATUS"
no_leak_report || fail "a leak report after SIGTERM"
[ ! -s "$E2E_DIR/app.log" ] || fail "the program said something: $(cat "$E2E_DIR/app.log")"
silent() { [ "$(record_level 1)" = "-inf" ]; }
wait_for 5 silent || fail "sound after the program ended"

# SIGINT and SIGHUP at the notice, with a session bus this time.
bus_start
# owned_by PID: the player's name on the bus belongs to that process.
owned_by() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.mpris.MediaPlayer2.zevplayer \
    | grep -q "uint32 $1\$"
}
for signal in INT HUP; do
  e2e_launch "$1"
  wait_for 5 owned_by "$APP_PID" || fail "the player's name on the bus is not the new program's"
  kill "-$signal" "$APP_PID"
  exit_within "$END_WITHIN_MS" || fail "SIG$signal did not end the program within $END_WITHIN_MS ms"
  echo "SIG$signal at the notice: ended in ${ENDED_MS} ms"
  [ "$EXIT_STATUS" = 0 ] || fail "SIG$signal at the notice: exit status $EXIT_STATUS"
  no_leak_report || fail "a leak report after SIG$signal"
done
echo PASS
