# Writes the range tables of uniprops_table.cpp from UnicodeData.txt (general category),
# PropList.txt (White_Space) and DerivedCoreProperties.txt (Grapheme_Extend), given in that
# order. Unlisted code points are Cn and have neither property.
function flush_cat() {
  if (cat_open) printf "    {0x%X, 0x%X, GeneralCategory::%s},\n", cat_first, cat_last, cat_name
  cat_open = 0
}
function add_cat(first, last, name) {
  if (cat_open && name == cat_name && first == cat_last + 1) { cat_last = last; return }
  flush_cat()
  cat_open = 1; cat_first = first; cat_last = last; cat_name = name
}
function hex(s,    i, v, d) {
  v = 0
  s = toupper(s)
  for (i = 1; i <= length(s); i++) {
    d = index("0123456789ABCDEF", substr(s, i, 1)) - 1
    v = v * 16 + d
  }
  return v
}
function add_prop(which, field,    parts, n, first, last) {
  n = split(field, parts, /\.\./)
  first = hex(parts[1]); last = (n > 1) ? hex(parts[2]) : first
  if (prop_open[which] && first == prop_last[which] + 1) { prop_last[which] = last; return }
  if (prop_open[which]) prop_text[which] = prop_text[which] sprintf("    {0x%X, 0x%X},\n", prop_first[which], prop_last[which])
  prop_open[which] = 1; prop_first[which] = first; prop_last[which] = last
}
BEGIN {
  FS = ";"
  print "// Generated at build time from the Unicode Character Database. Do not edit."
  print "namespace kavet::uni {"
  print "namespace {"
  print "struct CategoryRange { std::uint32_t first, last; GeneralCategory category; };"
  print "struct PropRange { std::uint32_t first, last; };"
  print "constexpr CategoryRange kCategories[] = {"
}
FILENAME == ARGV[1] {
  code = hex($1)
  if ($2 ~ /, First>$/) { range_first = code; next }
  if ($2 ~ /, Last>$/) { add_cat(range_first, code, $3); next }
  add_cat(code, code, $3)
  next
}
{
  line = $0
  sub(/#.*/, "", line)
  if (line ~ /^[ \t]*$/) next
  n = split(line, f, /[ \t]*;[ \t]*/)
  gsub(/[ \t]/, "", f[1]); gsub(/[ \t]/, "", f[2])
  if (FILENAME == ARGV[2] && f[2] == "White_Space") add_prop("ws", f[1])
  if (FILENAME == ARGV[3] && f[2] == "Grapheme_Extend") add_prop("ge", f[1])
}
END {
  flush_cat()
  print "};"
  for (w = 1; w <= 2; w++) {
    which = (w == 1) ? "ws" : "ge"
    if (prop_open[which]) prop_text[which] = prop_text[which] sprintf("    {0x%X, 0x%X},\n", prop_first[which], prop_last[which])
    printf "constexpr PropRange %s[] = {\n%s};\n", (w == 1) ? "kWhiteSpace" : "kGraphemeExtend", prop_text[which]
  }
  print "}  // namespace"
  print "}  // namespace kavet::uni"
}
