#!/usr/bin/env bash
# completion_test.sh COMPLETION CORVANE-CLI
# corvane-cli's bash completion, called the way bash calls it (COMP_WORDS and COMP_CWORD
# set, the function run, COMPREPLY read): once on its own and once on top of
# bash-completion, whose file walker it then uses. Then the verbs, options and arguments
# that corvane-cli --help lists are checked against what the completion knows.
set -uo pipefail

completion=$(realpath "$1")
cli=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
verbs_awk=$here/../../packaging/help-verbs.awk
source "$here/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch phone.sbf OLD.SBF notes.txt CG34_0x00400000.smg RDL1_0x00020000.smg image.SMG
mkdir fw "my dir" rootCG34
touch fw/inner.sbf fw/CG5_0x00100000.smg

# What the completion offers for the words given ("_" is an empty word at the cursor),
# sorted, one a line.
offer() {
  local -a words=("$@")
  [[ ${words[-1]} == _ ]] && words[-1]=""
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMP_LINE="${words[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _corvane_cli
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u
}

# words to complete | what must be offered, comma-separated (nothing: no offer).
cases=(
  "corvane-cli sp | split"
  "corvane-cli _ | build,diff,extract,help,info,ls,pack,repack,split"
  "corvane-cli d | diff"
  "corvane-cli -q sp | split"
  "corvane-cli --quiet re | repack"
  "corvane-cli - | --help,--quiet,--version,-h,-q"
  "corvane-cli frob _ | "
  # help takes a verb.
  "corvane-cli help _ | build,diff,extract,help,info,ls,pack,repack,split"
  "corvane-cli help re | repack"
  "corvane-cli help repack _ | --help,--quiet,-h,-q"
  # An SBF argument takes *.sbf in any case, and folders to walk into.
  "corvane-cli split _ | OLD.SBF,fw,my dir,phone.sbf,rootCG34"
  "corvane-cli info p | phone.sbf"
  "corvane-cli split fw/ | fw/inner.sbf"
  "corvane-cli split --json _ | OLD.SBF,fw,my dir,phone.sbf,rootCG34"
  "corvane-cli split phone.sbf _ | --help,--into,--json,--quiet,-h,-q"
  # --into takes a folder, for split and extract alike.
  "corvane-cli split phone.sbf --into _ | fw,my dir,rootCG34"
  "corvane-cli extract --into r | rootCG34"
  "corvane-cli split --into fw _ | OLD.SBF,fw,my dir,phone.sbf,rootCG34"
  "corvane-cli split --j | --json"
  # diff: two SBF files, then its one option.
  "corvane-cli diff _ | OLD.SBF,fw,my dir,phone.sbf,rootCG34"
  "corvane-cli diff phone.sbf _ | OLD.SBF,fw,my dir,phone.sbf,rootCG34"
  "corvane-cli diff --json phone.sbf O | OLD.SBF"
  "corvane-cli diff phone.sbf OLD.SBF _ | --help,--json,--quiet,-h,-q"
  # Images are *.smg; build takes any number of them after the SBF file it writes.
  "corvane-cli build _ | OLD.SBF,fw,my dir,phone.sbf,rootCG34"
  "corvane-cli build out.sbf _ | CG34_0x00400000.smg,RDL1_0x00020000.smg,fw,image.SMG,my dir,rootCG34"
  "corvane-cli build out.sbf a.smg b.smg R | RDL1_0x00020000.smg"
  "corvane-cli build out.sbf a.smg --j | --json"
  # ls and extract take an image, or an SBF file and one of its rows.
  "corvane-cli ls _ | CG34_0x00400000.smg,OLD.SBF,RDL1_0x00020000.smg,fw,image.SMG,my dir,phone.sbf,rootCG34"
  "corvane-cli ls fw/ | fw/CG5_0x00100000.smg,fw/inner.sbf"
  "corvane-cli ls phone.sbf _ | "
  "corvane-cli ls phone.sbf 5 _ | --help,--json,--quiet,-h,-q"
  # pack: a folder, then the image to write; --like names the original image.
  "corvane-cli pack _ | fw,my dir,rootCG34"
  "corvane-cli pack r | rootCG34"
  "corvane-cli pack rootCG34 _ | CG34_0x00400000.smg,RDL1_0x00020000.smg,fw,image.SMG,my dir,rootCG34"
  "corvane-cli pack rootCG34 new.smg --like C | CG34_0x00400000.smg"
  "corvane-cli pack --like CG34_0x00400000.smg _ | fw,my dir,rootCG34"
  "corvane-cli pack rootCG34 new.smg --name _ | "
  "corvane-cli pack --name = _ | "
  "corvane-cli pack --name firmware r | rootCG34"
  "corvane-cli pack rootCG34 new.smg --na | --name"
  "corvane-cli pack --b | --best"
  "corvane-cli pack --j | --json"
  "corvane-cli pack --best r | rootCG34"
  "corvane-cli pack rootCG34 new.smg --like CG34_0x00400000.smg --no | --no-reuse"
  # extract: the image, then the code-group number its name carries.
  "corvane-cli extract _ | CG34_0x00400000.smg,OLD.SBF,RDL1_0x00020000.smg,fw,image.SMG,my dir,phone.sbf,rootCG34"
  "corvane-cli extract phone.sbf _ | "
  "corvane-cli extract phone.sbf 5 _ | --help,--into,--json,--quiet,--threads,-h,-q"
  "corvane-cli extract CG34_0x00400000.smg _ | 34"
  "corvane-cli extract fw/CG5_0x00100000.smg _ | 5"
  "corvane-cli extract RDL1_0x00020000.smg _ | "
  "corvane-cli extract --threads 2 CG34_0x00400000.smg _ | 34"
  "corvane-cli extract --threads _ | "
  # repack: two SBF files; the values of --add and --replace N=IMAGE are images, also
  # when bash has split the word at its '='.
  "corvane-cli repack phone.sbf _ | OLD.SBF,fw,my dir,phone.sbf,rootCG34"
  "corvane-cli repack phone.sbf new.sbf --add C | CG34_0x00400000.smg"
  "corvane-cli repack phone.sbf new.sbf --add = C | CG34_0x00400000.smg"
  "corvane-cli repack phone.sbf new.sbf --add = | CG34_0x00400000.smg,RDL1_0x00020000.smg,fw,image.SMG,my dir,rootCG34"
  "corvane-cli repack phone.sbf new.sbf --replace 3 = R | RDL1_0x00020000.smg"
  "corvane-cli repack phone.sbf new.sbf --replace 3 = | CG34_0x00400000.smg,RDL1_0x00020000.smg,fw,image.SMG,my dir,rootCG34"
  "corvane-cli repack phone.sbf new.sbf --remove _ | "
  "corvane-cli repack --add x.smg --replace 1 = y.smg phone.sbf _ | OLD.SBF,fw,my dir,phone.sbf,rootCG34"
  "corvane-cli repack --add = x.smg p | phone.sbf"
  "corvane-cli repack -- | --add,--best,--help,--json,--no-reuse,--pack,--quiet,--remove,--replace"
  # --pack N=FOLDER takes a folder behind its '='.
  "corvane-cli repack phone.sbf new.sbf --pack 2 = r | rootCG34"
  "corvane-cli repack phone.sbf new.sbf --pack 2 = | fw,my dir,rootCG34"
  "corvane-cli repack --best p | phone.sbf"
)

run_cases() {
  local mode=$1 line words expected got
  for line in "${cases[@]}"; do
    read -ra words <<<"${line%%|*}"
    expected=$(tr ',' '\n' <<<"${line#*| }" | sed '/^$/d')
    got=$(offer "${words[@]}")
    [[ $got == "$expected" ]] ||
      fail "$mode: '${words[*]}' offers [${got//$'\n'/,}], expected [${expected//$'\n'/,}]"
  done
}

(
  failures=0
  # shellcheck source=/dev/null
  source "$completion"
  complete -p corvane-cli >/dev/null || fail "the script does not register itself for corvane-cli"
  run_cases "alone"
  exit "$failures"
)
failures=$?

bash_completion=/usr/share/bash-completion/bash_completion
if [[ -r $bash_completion ]]; then
  (
    failures=0
    # shellcheck source=/dev/null
    source "$bash_completion"
    # shellcheck source=/dev/null
    source "$completion"
    run_cases "with bash-completion"
    exit "$failures"
  )
  failures=$((failures + $?))
else
  echo "note: $bash_completion not installed; checked without it only"
fi

# What corvane-cli --help lists must be known to the completion: every verb, every option
# of every verb, and as many positional arguments as the verb takes.
source "$completion"
help_verbs=$("$cli" --help | awk -f "$verbs_awk")
[[ -n $help_verbs ]] || fail "corvane-cli --help lists no verbs"
known_verbs=$(offer corvane-cli _)

for option in $("$cli" --help | options_of); do
  grep -qxF -- "$option" <<<"$(offer corvane-cli -)" || fail "global option $option is not completed"
done

for verb in $help_verbs; do
  if ! grep -qxF -- "$verb" <<<"$known_verbs"; then
    fail "corvane-cli --help lists the verb '$verb', unknown to the completion"
    continue
  fi
  verb_help=$("$cli" "$verb" --help)
  for option in $(options_of <<<"$verb_help"); do
    grep -qxF -- "$option" <<<"$(offer corvane-cli "$verb" -)" ||
      fail "option $option of '$verb' is not completed"
  done
  # An argument that repeats reads "IMAGE ..." in the help.
  help_arguments=$(section_entries Arguments <<<"$verb_help" | awk '{ print (/ \.\.\. / ? "many" : "one") }')
  known_arguments=$(for kind in $(_corvane_cli_arguments "$verb"); do
    [[ $kind == *... ]] && echo many || echo one
  done)
  [[ $help_arguments == "$known_arguments" ]] ||
    fail "'$verb' takes [${help_arguments//$'\n'/ }] by its help, the completion knows [${known_arguments//$'\n'/ }]"
done

finish "completion: all cases hold, and it knows every verb, option and argument of the help"
