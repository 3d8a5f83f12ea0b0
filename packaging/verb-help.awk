# One verb's --help, as corvane-cli prints it, made into a subsection of the manual page: its
# usage line, what it does, and a tagged paragraph for each argument and option. The
# verb's own -h,--help is left out: the page lists it once, with the global options.

function esc(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  return s
}

# A word of the usage line: the upper-case ones (OUT, IMAGE...) stand for arguments.
function usage_word(w,    pre, post) {
  pre = ""; post = ""
  if (w ~ /^\[/) { pre = "["; w = substr(w, 2) }
  if (w ~ /\]$/) { post = "]"; w = substr(w, 1, length(w) - 1) }
  if (w ~ /^[A-Z][A-Z0-9_=.]*$/) return pre "\\fI" esc(w) "\\fR" post
  return pre esc(w) post
}

# "IMAGE ..." or "--add IMAGE ...": the name, its value, then whether it repeats.
function term(t,    n, w, i, s, option) {
  n = split(t, w, " ")
  option = w[1] ~ /^-/
  s = option ? "\\fB" esc(w[1]) "\\fR" : "\\fI" esc(w[1]) "\\fR"
  for (i = 2; i <= n; i++)
    s = s " " ((option && i == 2 && w[i] ~ /^[A-Z]/) ? "\\fI" esc(w[i]) "\\fR" : esc(w[i]))
  return s
}

function flush() {
  if (entry != "" && entry != "-h,--help") {
    print ".TP"
    print term(entry)
    print esc(text)
  }
  entry = ""; text = ""
}

BEGIN { body = 0 }

!body && /^Usage: / {
  n = split(substr($0, 8), w, " ")
  print ".SS " verb
  line = "\\fB" esc(w[1]) " " esc(w[2]) "\\fR"
  for (i = 3; i <= n; i++) line = line " " usage_word(w[i])
  print line
  print ".br"
  print esc(description)
  body = 1
  next
}
!body { description = description (description == "" ? "" : " ") $0; next }

/^[^ ].*:$/ { flush(); next }
/^  [^ ]/ {
  flush()
  line = substr($0, 3)
  if (match(line, /  +/)) {
    entry = substr(line, 1, RSTART - 1)
    text = substr(line, RSTART + RLENGTH)
  } else {
    entry = line
  }
  next
}
/^   +[^ ]/ { sub(/^ +/, ""); text = text (text == "" ? "" : " ") $0; next }

END {
  flush()
  if (!body) { print "verb-help.awk: no usage line in the help of " verb > "/dev/stderr"; exit 1 }
}
