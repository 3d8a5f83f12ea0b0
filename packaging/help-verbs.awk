# The verbs that a program's --help lists under "Subcommands:" (CLI11's layout), one a line.
/^Subcommands:$/ { inside = 1; next }
inside && /^  [^ ]/ { print $1; next }
inside { exit }
