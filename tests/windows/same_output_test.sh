#!/usr/bin/env bash
# same_output_test.sh LINUX_CLI WINDOWS_EXE: the Linux corvane-cli and corvane-cli.exe
# (under wine) take a firmware whose folder and file names hold non-ASCII letters through
# split, extract (two threads), pack --like, ls, build and diff, each in a folder of its
# own, and must give the same bytes: every file written and everything printed that names
# no host path. Exit 77 (a skip) when the Linux program has not been built.
set -euo pipefail

linux=$1 windows=$2
if [ ! -x "$linux" ]; then
  echo "skipped: no Linux build of corvane-cli at $linux (make test builds it)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "same_output_test: FAILED: $*" >&2
  exit 1
}

# The firmware: a CRAMFS code group packed from a tree of non-ASCII names, and an RDL image.
src=$work/source
mkdir -p "$src/目录/子目录" "$src/Grüße" "$src/empty"
printf 'hello\n' >"$src/readme.txt"
printf 'Füße und Größe\n' >"$src/Grüße/straße.txt"
head -c 200000 /dev/urandom >"$src/目录/数据.bin"
seq 1 30000 >"$src/目录/子目录/文件 with spaces.txt"
cp "$src/readme.txt" "$src/目录/same as readme.txt"
ln -s "../readme.txt" "$src/目录/链接"
: >"$src/empty/zero"
chmod 0750 "$src/目录"
chmod 0600 "$src/Grüße/straße.txt"
fw=$work/fw
mkdir -p "$fw"
"$linux" -q pack "$src" "$fw/CG5_0x00100000.smg" >/dev/null
head -c 5000 /dev/urandom >"$fw/RDL1_0x00020000.smg"
(cd "$fw" && SOURCE_DATE_EPOCH=1700000000 "$linux" -q build "固件 ü.sbf" CG5_0x00100000.smg RDL1_0x00020000.smg)

# One run of every verb with the program given: its output files and what it printed.
run_all() {
  local side=$1
  shift
  local dir="$work/$side/固件 ü"
  mkdir -p "$dir"
  cp "$fw/固件 ü.sbf" "$dir/"
  (
    cd "$dir"
    "$@" -q split "固件 ü.sbf" >/dev/null
    "$@" -q extract SMG/CG5_0x00100000.smg 5 --threads 2 >/dev/null
    "$@" -q pack SMG/rootCG5 "CG5_0x00100000 ü.smg" --like SMG/CG5_0x00100000.smg >/dev/null
    "$@" ls "CG5_0x00100000 ü.smg" >ls.txt
    "$@" ls --json "CG5_0x00100000 ü.smg" >ls.json
    SOURCE_DATE_EPOCH=1700000000 "$@" -q build "neu ü.sbf" "CG5_0x00100000 ü.smg" SMG/RDL1_0x00020000.smg
    set +e
    "$@" diff "固件 ü.sbf" "neu ü.sbf" >diff.txt
    echo "diff exit $?" >>diff.txt
    "$@" info "neu ü.sbf" >info.txt
    echo "info exit $?" >>info.txt
    set -e
    rm "固件 ü.sbf"
  )
}

run_all linux "$linux" || fail "the Linux run"
run_all windows env WINEDEBUG=-all wine "$windows" || fail "the run under wine"

# Names and bytes of every file, links as what they point to (extraction writes none).
listing() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }
diff <(listing "$work/linux") <(listing "$work/windows") || fail "the two runs wrote different files"
while IFS= read -r f; do
  [ -d "$work/linux/$f" ] && continue
  cmp -s "$work/linux/$f" "$work/windows/$f" || fail "$f differs"
done < <(listing "$work/linux")
grep -q '文件 with spaces.txt' "$work/linux/固件 ü/ls.txt" || fail "ls did not list the non-ASCII names"
[ -s "$work/linux/固件 ü/SMG/rootCG5/目录/数据.bin" ] || fail "the extraction wrote no 数据.bin"
echo "same_output_test: $(listing "$work/linux" | wc -l) files and outputs alike"
