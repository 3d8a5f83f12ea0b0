#!/usr/bin/env bash
# readme_recipes_test.sh README CORVANE-CLI MAKE-EXAMPLE
# Runs every recipe of the README's "How do I ..." section on the firmware MAKE-EXAMPLE
# writes, one after the other in one folder as a reader runs them, and checks that each
# command prints what the README shows: a console block's "$ " lines are the commands, the
# lines up to the next command what it prints (stdout and stderr as a terminal shows them).
# The README shows the example folder as /home/me/corvane/build/example and the dates of
# saves as of SOURCE_DATE_EPOCH=1767312000.
set -uo pipefail

readme=$(realpath "$1")
cli=$(realpath "$2")
make_example=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../packaging/checks.sh"

# The listing shows owners 0 and a device, which only root's example has.
if ((EUID != 0)); then
  echo "skipped: the README's recipes show the example as root makes it"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shown=/home/me/corvane/build/example
mkdir "$work/bin"
ln -s "$cli" "$work/bin/corvane-cli"

CORVANE_CLI=$cli "$make_example" "$work/example" >/dev/null || fail "make-example failed"
CORVANE_CLI=$cli "$make_example" "$work/again" >/dev/null || fail "make-example failed the second time"
cmp -s "$work/example/example.sbf" "$work/again/example.sbf" || fail "make-example wrote other bytes the second time"

# The console blocks of the section, as "C<tab>command", "O<tab>line" and "E" at a block's end.
script=$(awk '
  /^## / { inside = ($0 ~ /^## How do I/); next }
  !inside { next }
  /^```console$/ { block = 1; next }
  block && /^```$/ { print "E"; block = 0; next }
  block && /^\$ / { print "C\t" substr($0, 3); next }
  block { print "O\t" $0 }' "$readme")
[[ -n $script ]] || fail "the README has no console block under \"## How do I\""

command="" expected="" lines=0 ran=0
check() {
  [[ -n $command ]] || return 0
  local got
  got=$(cd "$work/example" && PATH="$work/bin:$PATH" SOURCE_DATE_EPOCH=1767312000 LC_ALL=C.UTF-8 \
    bash -c "$command" 2>&1)
  got=${got//"$work/example"/$shown}
  if [[ $got != "$expected" ]]; then
    fail "'$command' prints what the README does not show:"$'\n'"$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got"))"
  fi
  ran=$((ran + 1))
  command="" expected="" lines=0
}
while IFS= read -r line; do
  case ${line%%$'\t'*} in
    C)
      check
      command=${line#C$'\t'}
      ;;
    O)
      [[ -n $command ]] || fail "the README shows output before any command: '${line#O$'\t'}'"
      ((lines++)) && expected+=$'\n'
      expected+=${line#O$'\t'}
      ;;
    E) check ;;
  esac
done <<<"$script"

finish "readme: the $ran commands of its recipes print what it shows"
