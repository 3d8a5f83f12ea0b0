# help2man's page of a program with verbs, moved into the sections a reader of manual
# pages looks for: the list of verbs becomes VERBS with each verb in full (read from the
# file named by -v verbs=...), "Exit status:" becomes EXIT STATUS, and the examples keep
# their lines instead of being filled into one paragraph.

function print_verbs(    line) {
  while ((getline line < verbs) > 0) print line
  close(verbs)
}

/^\.SS "Verbs:"$/ { print ".SH VERBS"; print_verbs(); skipping = 1; next }
skipping && /^\.S[SH] / { skipping = 0 }
skipping { next }

/^\.SS "Exit status:"$/ { print ".SH \"EXIT STATUS\""; next }

examples && verbatim && /^\./ { print ".fi"; print ".RE"; verbatim = 0 }
/^\.SH / { examples = ($0 == ".SH EXAMPLES") }
examples && /^\.IP$/ { print ".PP"; print ".RS"; print ".nf"; verbatim = 1; next }

{ print }

END { if (verbatim) { print ".fi"; print ".RE" } }
