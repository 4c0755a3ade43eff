# Doxygen's input filter for libkelvor's public headers (INPUT_FILTER in Doxyfile.in). The headers
# are written with plain // comments, as every Kelvor source is; this turns them into the comments
# Doxygen reads, line for line, so that the headers stay as their readers see them:
#   - the comment above "#pragma once" describes the file (@file);
#   - a comment on lines of its own describes the declaration below it (///);
#   - a comment after code on the same line describes that member or enumerator (///<), and lines
#     of comment below it starting in the same column continue it;
#   - comment lines indented by two spaces or more are code examples (@code ... @endcode);
#   - a "// ---- title ----" line is a divider only and stays a plain comment;
#   - a member declared with its enumeration ("enum class Kind { ... } kind = Kind::kUtm;") and no
#     comment of its own is described as holding a value of that enumeration.
# POSIX awk only (Debian's default is mawk).

function flush_code() {
  if (in_code) {
    print indent "/// @endcode"
    in_code = 0
  }
}

# A pure comment line: leading blanks, then //.
function comment_line(line, text, is_code) {
  if (in_head && !head_open) {
    print "/// @file"
    head_open = 1
  }
  is_code = (text ~ /^   /)
  if (is_code && !in_code) {
    print indent "/// @code"
    in_code = 1
  } else if (!is_code && in_code) {
    flush_code()
  }
  print indent "///" text
}

BEGIN { in_head = 1; head_open = 0; in_code = 0; trailing_col = 0 }

{
  line = $0
  # Pure comment line
  if (match(line, /^[ \t]*\/\//)) {
    col = RLENGTH - 1
    indent = substr(line, 1, col - 1)
    text = substr(line, RLENGTH + 1)
    if (text ~ /^ ----/) {
      flush_code()
      trailing_col = 0
      print line
      next
    }
    if (trailing_col && col == trailing_col) {
      print indent "///<" text
      next
    }
    trailing_col = 0
    comment_line(line, text)
    next
  }
  flush_code()
  if (line ~ /^#pragma once/) in_head = 0
  if (match(line, /enum class [A-Za-z_][A-Za-z0-9_]*/)) enum_name = substr(line, RSTART + 11, RLENGTH - 11)
  if (enum_name != "" && line !~ /\/\// && match(line, /}[ \t]*[A-Za-z_][A-Za-z0-9_]*([ \t]*=[^;]*)?;[ \t]*$/)) {
    print line "  ///< One of " enum_name "'s values."
    enum_name = ""
    trailing_col = 0
    next
  }
  # Code, blanks, then a // comment: a member's or an enumerator's own comment. A closing brace
  # ("}  // namespace kelvor::geomag") keeps its plain comment.
  if (match(line, /[^ \t][ \t]+\/\/ /) && line !~ /^[ \t]*}/) {
    code = substr(line, 1, RSTART)
    rest = substr(line, RSTART + 1)
    match(rest, /\/\/ /)
    trailing_col = RSTART + length(code) + 0
    print code substr(rest, 1, RSTART - 1) "///<" substr(rest, RSTART + 2)
    next
  }
  trailing_col = 0
  print line
}

END { flush_code() }
