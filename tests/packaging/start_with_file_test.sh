#!/usr/bin/env bash
# start_with_file_test.sh CORVANE CORVANE-CLI
# "corvane phone.sbf", as the desktop entry starts it, opens and lists the file as the
# open command does. On a virtual screen the real program runs twice on two copies of one
# SBF file: once given the file on its command line, once opened with Ctrl+O and the name
# typed into the file dialog. Both must split the same images, and their windows must be
# the same to the pixel (and unlike the empty window, so that two failures cannot pass).
set -euo pipefail

# Both starts, run by this script again on the screen in DISPLAY; the shots go to WORK.
if [[ ${1-} == --on-screen ]]; then
  corvane=$2 work=$3 pid=
  trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; true' EXIT

  # Polls for up to 180 s: an ASan build of a Qt program starts slowly on a busy machine.
  wait_for() {
    local end=$((SECONDS + 180))
    while ((SECONDS < end)); do
      "$@" && return 0
      sleep 0.2
    done
    echo "FAIL: gave up waiting for: $*; windows shown:" >&2
    xdotool search --onlyvisible --name . getwindowname %@ >&2 2>/dev/null || true
    return 1
  }
  # The caption alone, or with the open file's name after it ("Ravelin - phone.sbf").
  window_named() { xdotool search --onlyvisible --name "^$1( - .+)?\$" 2>/dev/null | head -n 1; }
  shown() { [[ -n $(window_named "$1") ]]; }
  gone() { [[ -z $(window_named "$1") ]]; }
  images_split() { [[ $(find "$1/SMG" -name '*.smg' 2>/dev/null | wc -l) -eq 3 ]]; }
  # The window once two looks at it, a moment apart, see the same picture.
  settled_shot() {
    local window=$1 shot=$2
    import -window "$window" "${shot%.png}-before.png"
    sleep 0.5
    import -window "$window" "$shot"
    compare -metric AE "${shot%.png}-before.png" "$shot" null: 2>/dev/null
  }
  stop() {
    kill "$pid"
    wait "$pid" || true
    pid=
  }

  "$corvane" "$work/given/phone.sbf" &
  pid=$!
  wait_for shown Ravelin
  wait_for images_split "$work/given"
  wait_for settled_shot "$(window_named Ravelin)" "$work/given.png"
  stop

  # Started in the file's folder, where the file dialog opens: the name is all there is to type.
  (cd "$work/opened" && exec "$corvane") &
  pid=$!
  wait_for shown Ravelin
  window=$(window_named Ravelin)
  wait_for settled_shot "$window" "$work/empty.png"
  xdotool windowfocus --sync "$window"
  xdotool key ctrl+o
  wait_for shown 'Open SBF file'
  dialog=$(window_named 'Open SBF file')
  wait_for settled_shot "$dialog" "$work/dialog.png"
  # Keys go to the window that has the focus; without a window manager nobody moves it.
  xdotool windowfocus --sync "$dialog"
  xdotool type --delay 20 phone.sbf
  xdotool key Return
  wait_for gone 'Open SBF file'
  wait_for images_split "$work/opened"
  wait_for settled_shot "$window" "$work/opened.png"
  stop
  exit 0
fi

corvane=$(realpath "$1")
cli=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/given" "$work/opened" "$work/images"
(
  cd "$work/images"
  head -c 4096 < <(yes "code group 0") >CG0_0x00000000.smg
  head -c 12288 < <(yes "code group 1") >CG1_0x00001000.smg
  head -c 256 < <(yes "rdl 1") >RDL1_0x00020000.smg
  "$cli" build "$work/given/phone.sbf" CG0_0x00000000.smg CG1_0x00001000.smg RDL1_0x00020000.smg
)
cp "$work/given/phone.sbf" "$work/opened/phone.sbf"

# Qt wants a private runtime folder; a bare virtual screen has none. The files opened
# last go to settings of the run's own.
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
# A private virtual screen; Xvfb picks a free display number itself and tells it. It must
# not reset when its last client goes (between the two starts): a start during the reset
# finds no display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for ((i = 0; i < 300; i++)); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; finish; }
export DISPLAY=:$(head -n 1 "$work/display")
if ! bash "$0" --on-screen "$corvane" "$work"; then
  echo "the virtual screen's log:" >&2
  cat "$work/xvfb.log" >&2
  fail "the program did not run through both starts"
fi

if [[ -f $work/given.png && -f $work/opened.png ]]; then
  diff -r "$work/given/SMG" "$work/opened/SMG" >/dev/null || fail "the two starts split different images"
  differing=$(compare -metric AE "$work/given.png" "$work/opened.png" null: 2>&1) ||
    fail "the window given the file differs from the window after the open command in $differing pixels"
  compare -metric AE "$work/given.png" "$work/empty.png" null: >/dev/null 2>&1 &&
    fail "the window given the file looks like the empty window"
fi

finish "corvane FILE: opened and listed as the open command does"
