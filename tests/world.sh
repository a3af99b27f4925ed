# A test's own world: nothing of the desktop it was started from reaches the test or what it
# starts. No session bus, sound server or display of the desktop's (a sound server of a test's
# own would find the desktop's on the inherited bus and refuse to start), none of Qt's or
# GStreamer's settings, and a home of its own.
#   bash world.sh DIR [NAME=VALUE...] COMMAND [ARGS...]  runs COMMAND there, with NAME set
#   source world.sh; own_world DIR                        moves the calling shell there
# DIR is emptied first; the home and the runtime folder are made in it.

own_world() {
  local name
  # Kept: where programs are, the language, the sanitizers' options and the build's own settings.
  # The rest stays with the calling shell (a script's own settings, RUNS=3 bench/run) but goes to
  # nothing it starts. (The folder stays in $1, which no variable of the environment can hide.)
  for name in $(compgen -e); do
    case $name in
      PATH | LANG | LANGUAGE | LC_* | TZ | TMPDIR | ASAN_OPTIONS | UBSAN_OPTIONS | LSAN_OPTIONS | ZEV_*) ;;
      *) export -n "$name" ;;
    esac
  done
  rm -rf "${1:?}"
  mkdir -p "$1/home"
  mkdir -p -m 700 "$1/run"
  export HOME="$1/home" XDG_RUNTIME_DIR="$1/run" ZEV_WORLD="$1"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  own_world "$1"
  shift
  exec env "$@"
fi
