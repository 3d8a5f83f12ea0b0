# Sourced by the packaging tests: failures are counted and reported together at the end,
# and the sections of a help text are read the same way everywhere.

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Exits 1 when anything failed, else prints what held.
finish() {
  if ((failures)); then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$*"
}

# The entries of one section ("Options:", "Arguments:", "Examples:") of a help text on
# stdin, one a line, without the lines that continue an entry.
section_entries() {
  awk -v section="$1:" '
    $0 == section { inside = 1; next }
    inside && /^  [^ ]/ { print; next }
    inside && !/^   / { exit }'
}

# The options of a help text on stdin, each spelling on a line ("-h,--help" gives two),
# except those named in the arguments.
options_of() {
  section_entries Options | awk '{ print $1 }' | grep -vxF -e "${1-}" | tr ',' '\n'
}
