# What a program's --help says it does: its first paragraph other than the usage line,
# joined into one line, without a leading "PROGRAM: " (-v program=NAME) or a final period.
/^Usage:/ { next }
/^$/ { if (text != "") exit; next }
{ text = text (text == "" ? "" : " ") $0 }
END {
  if (index(text, program ": ") == 1) text = substr(text, length(program) + 3)
  sub(/\.$/, "", text)
  print text
}
