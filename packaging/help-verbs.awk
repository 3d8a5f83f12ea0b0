# The verbs that a program's --help lists under "Verbs:", one a line.
/^Verbs:$/ { inside = 1; next }
inside && /^  [^ ]/ { print $1; next }
inside { exit }
