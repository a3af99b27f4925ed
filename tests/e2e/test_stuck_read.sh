# Closing the program while a file it tries to play sits on storage whose reads never return:
# the windows go at once and the program ends within 0.5 s with status 0, leaving the engine
# process stuck in the read behind, which ends by itself once the read is let go.
source "$(dirname "$0")/lib.sh"

MOUNT="$E2E_DIR/slow-mount"
FS_PID=""

# A read the file system never answers holds the program even against SIGKILL: whatever
# happens, the connection is cut before anything else is stopped.
abort_reads() {
  local minor
  mountpoint -q "$MOUNT" 2>/dev/null || return 0
  minor=$(awk -v p="$MOUNT" '$5 == p { split($3, d, ":"); print d[2] }' /proc/self/mountinfo)
  [ -d /sys/fs/fuse/connections/"$minor" ] || mount -t fusectl none /sys/fs/fuse/connections 2>/dev/null || true
  echo 1 >"/sys/fs/fuse/connections/$minor/abort" 2>/dev/null || true
}
stuck_cleanup() {
  abort_reads
  fusermount -u -z "$MOUNT" 2>/dev/null || true
  # Cut off, the file system stays in its loop and takes no SIGTERM: nothing of it is kept.
  [ -z "$FS_PID" ] || { kill -9 "$FS_PID" 2>/dev/null; wait "$FS_PID" 2>/dev/null; } || true
  e2e_cleanup
}
trap stuck_cleanup EXIT

e2e_start
mkdir -p "$E2E_DIR/slow-source" "$MOUNT"
make_tone "$E2E_DIR/slow-source/dead-tone.mp3" 5
/usr/bin/python3 "$(dirname "$0")/../support/slow_fs.py" "$E2E_DIR/slow-source" "$MOUNT" \
  >"$E2E_DIR/fs.log" 2>&1 &
FS_PID=$!
wait_for 10 mountpoint -q "$MOUNT" || fail "the test file system did not mount: $(cat "$E2E_DIR/fs.log")"

e2e_launch "$1"
open_main
play_tone
wait_for 10 heard || fail "the first file is not heard"

# ">" on the file whose reads never return; the program waits for its verdict.
choose_file "$MOUNT/dead-tone.mp3"
click_main 20 120
sleep 1
has_windows Player -eq 0 || fail "a verdict came for a file that cannot have been read"

# reader: the engine process that holds the file whose reads never return.
reader() {
  local child fd
  for child in $(cat /proc/"$APP_PID"/task/*/children); do
    for fd in /proc/"$child"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "$MOUNT/dead-tone.mp3" ] && { echo "$child"; return 0; }
    done
  done
  return 1
}
wait_for 10 reader || fail "no engine process reads the file"
READER=$(reader)
# Until the file system takes the read, the kernel may still cancel it for a killed reader; a
# read-ahead the kernel asks for on its own holds no one.
reader_held() {
  local tid
  for tid in $(awk '$1 == "held" && $2 == "dead-tone.mp3" { print $3 }' "$E2E_DIR/fs.log"); do
    [ -d "/proc/$READER/task/$tid" ] && return 0
  done
  return 1
}
wait_for 10 reader_held || fail "the file system was not asked to read by the engine process"

wmctrl -i -c "$MAIN"
exit_within "$END_WITHIN_MS" || fail "the program did not end within $END_WITHIN_MS ms of its last window closing"
echo "ended ${ENDED_MS} ms after the close was asked"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
kill -0 "$READER" 2>/dev/null || fail "the engine process ended while its read was held: nothing was stuck"

abort_reads
gone() { ! kill -0 "$READER" 2>/dev/null || grep -q '^State:.*zombie' "/proc/$READER/status"; }
wait_for 2 gone || fail "the engine process did not end within 2 s of the read let go"
echo "PASS"
