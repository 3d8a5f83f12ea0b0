# bash completion for corvane-cli: its verbs, their options, and for each argument the
# file names it takes (*.sbf for an SBF file, *.smg for a code-group image, folders).

# What each verb takes, one word per positional argument; "..." repeats the last one.
#   sbf: an SBF file   smg: a code-group image   image: either of them   dir: a folder
#   cg: a code-group number, or a row of an SBF file   row: a row   verb: a verb
_corvane_cli_arguments() {
  case $1 in
    split | info) echo sbf ;;
    diff) echo sbf sbf ;;
    build) echo sbf smg... ;;
    repack) echo sbf sbf ;;
    extract) echo image cg ;;
    pack) echo dir smg ;;
    ls) echo image row ;;
    help) echo verb ;;
    *) return 1 ;;
  esac
}

_corvane_cli_options() {
  case $1 in
    split) echo --into --json ;;
    info | ls | diff | build) echo --json ;;
    repack) echo --add --remove --replace --pack --best --no-reuse --json ;;
    extract) echo --into --threads --json ;;
    pack) echo --like --name --best --no-reuse --json ;;
  esac
}

# The value an option takes, in the words above or "text" (nothing to offer); none for a flag.
_corvane_cli_option_value() {
  case $1 in
    --add | --like) echo smg ;;
    --into) echo dir ;;
    --replace) echo number=smg ;;
    --pack) echo number=dir ;;
    --remove | --threads) echo number ;;
    --name) echo text ;;
    *) return 1 ;;
  esac
}

_corvane_cli_verbs="build diff extract help info ls pack repack split"
_corvane_cli_global_options="-h --help --version -q --quiet"

# Offers the words of a list that start with the current word.
_corvane_cli_offer() {
  mapfile -t COMPREPLY < <(compgen -W "$1" -- "$cur")
}

# Files ending in one of the extensions given (any case) and folders to walk into; only
# folders without one.
_corvane_cli_files() {
  local ext
  compopt -o filenames 2>/dev/null
  if declare -F _filedir >/dev/null; then
    # bash-completion's own walker deals with quotes, ~ and spaces in the typed word.
    if (($#)); then _filedir "$(IFS='|' && echo "$*")"; else _filedir -d; fi
    return
  fi
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  for ext; do
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X "!*.$(_corvane_cli_any_case "$ext")" -- "$cur")
  done
}

# "sbf" as the glob "[sS][bB][fF]".
_corvane_cli_any_case() {
  local word=$1 glob="" c i
  for ((i = 0; i < ${#word}; i++)); do
    c=${word:i:1}
    glob+="[${c,}${c^}]"
  done
  echo "$glob"
}

# Completes the current word as a value of the given kind; numbers and texts get no offer.
_corvane_cli_complete_kind() {
  local kind=$1 image=${2-}
  case $kind in
    sbf | smg) _corvane_cli_files "$kind" ;;
    image) _corvane_cli_files smg sbf ;;
    dir) _corvane_cli_files ;;
    # extract's code-group number: the one the image's name carries (CG34_0x... -> 34);
    # after an SBF file it is a row, as for ls, which has nothing to offer.
    cg) [[ ${image##*/} =~ ^[Cc][Gg]([0-9]+)_ ]] && _corvane_cli_offer "${BASH_REMATCH[1]}" ;;
    verb) _corvane_cli_offer "$_corvane_cli_verbs" ;;
  esac
}

_corvane_cli() {
  COMPREPLY=()
  local cword=$COMP_CWORD cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[cword - 1]}

  # bash splits "--add=IMAGE" and "N=IMAGE" at the '=' (COMP_WORDBREAKS): the current
  # word is then "=" itself or the part behind it.
  local left=-1
  if [[ $cur == "=" ]]; then
    cur="" left=$((cword - 1))
  elif [[ $prev == "=" ]]; then
    left=$((cword - 2))
  fi
  if ((left > 0)); then
    local kind
    if kind=$(_corvane_cli_option_value "${COMP_WORDS[left]}"); then
      _corvane_cli_complete_kind "$kind"
    elif [[ ${COMP_WORDS[left - 1]} == --replace ]]; then
      _corvane_cli_complete_kind smg
    elif [[ ${COMP_WORDS[left - 1]} == --pack ]]; then
      _corvane_cli_complete_kind dir
    fi
    return 0
  fi

  # Walk the words before the current one: the verb, then its positional arguments;
  # option values (also "--opt=value" and "N=IMAGE") are stepped over.
  local verb="" word i=1
  local -a positionals=()
  while ((i < cword)); do
    word=${COMP_WORDS[i]}
    if [[ $word == "=" ]]; then
      i=$((i + 2))
    elif [[ $word == -* ]]; then
      if [[ -n $verb ]] && _corvane_cli_option_value "$word" >/dev/null &&
        [[ ${COMP_WORDS[i + 1]} != "=" ]]; then
        i=$((i + 2))
      else
        i=$((i + 1))
      fi
    else
      if [[ -z $verb ]]; then verb=$word; else positionals+=("$word"); fi
      i=$((i + 1))
    fi
  done

  if [[ -z $verb ]]; then
    if [[ $cur == -* ]]; then
      _corvane_cli_offer "$_corvane_cli_global_options"
    else
      _corvane_cli_offer "$_corvane_cli_verbs"
    fi
    return 0
  fi

  local argument_kinds options
  argument_kinds=$(_corvane_cli_arguments "$verb") || return 0
  local -a arguments
  read -ra arguments <<<"$argument_kinds"
  options="$(_corvane_cli_options "$verb") -h --help -q --quiet"

  # The value of an option before the current word.
  local kind
  if [[ $prev == -* ]] && kind=$(_corvane_cli_option_value "$prev"); then
    _corvane_cli_complete_kind "$kind"
    return 0
  fi

  if [[ $cur == -* ]]; then
    _corvane_cli_offer "$options"
    return 0
  fi

  # Past the last argument only a repeating one takes more; otherwise offer the options.
  local n=${#positionals[@]} last=$((${#arguments[@]} - 1))
  if ((n > last)); then
    if [[ ${arguments[last]} != *... ]]; then
      _corvane_cli_offer "$options"
      return 0
    fi
    n=$last
  fi
  _corvane_cli_complete_kind "${arguments[n]%...}" "${positionals[0]-}"
  return 0
} &&
  complete -F _corvane_cli corvane-cli
