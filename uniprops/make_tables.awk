# Writes the range tables of uniprops_table.cpp from UnicodeData.txt (general category),
# PropList.txt (White_Space), DerivedCoreProperties.txt (Grapheme_Extend) and
# extracted/DerivedBidiClass.txt (bidi class), given in that order. Unlisted code points are Cn,
# have neither property and the bidi class L.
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
function add_bidi(field, name,    parts, n, first, last) {
  n = split(field, parts, /\.\./)
  first = hex(parts[1]); last = (n > 1) ? hex(parts[2]) : first
  bidi_first[bidi_count] = first; bidi_last[bidi_count] = last; bidi_name[bidi_count] = name
  bidi_count++
}
BEGIN {
  bidi_count = 0
  FS = ";"
  print "// Generated at build time from the Unicode Character Database. Do not edit."
  print "namespace kavet::uni {"
  print "namespace {"
  print "struct CategoryRange { std::uint32_t first, last; GeneralCategory category; };"
  print "struct PropRange { std::uint32_t first, last; };"
  print "struct BidiRange { std::uint32_t first, last; BidiClass bidi; };"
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
  if (FILENAME == ARGV[4]) add_bidi(f[1], f[2])
}
END {
  flush_cat()
  print "};"
  for (w = 1; w <= 2; w++) {
    which = (w == 1) ? "ws" : "ge"
    if (prop_open[which]) prop_text[which] = prop_text[which] sprintf("    {0x%X, 0x%X},\n", prop_first[which], prop_last[which])
    printf "constexpr PropRange %s[] = {\n%s};\n", (w == 1) ? "kWhiteSpace" : "kGraphemeExtend", prop_text[which]
  }
  # The file is ordered by class, not by code point: sort the ranges (insertion sort on a
  # nearly sorted few thousand), then merge neighbours of one class.
  for (i = 1; i < bidi_count; i++) {
    f0 = bidi_first[i]; l0 = bidi_last[i]; n0 = bidi_name[i]
    for (j = i - 1; j >= 0 && bidi_first[j] > f0; j--) {
      bidi_first[j + 1] = bidi_first[j]; bidi_last[j + 1] = bidi_last[j]; bidi_name[j + 1] = bidi_name[j]
    }
    bidi_first[j + 1] = f0; bidi_last[j + 1] = l0; bidi_name[j + 1] = n0
  }
  print "constexpr BidiRange kBidi[] = {"
  for (i = 0; i < bidi_count; i++) {
    f0 = bidi_first[i]; l0 = bidi_last[i]
    while (i + 1 < bidi_count && bidi_name[i + 1] == bidi_name[i] && bidi_first[i + 1] == l0 + 1) { i++; l0 = bidi_last[i] }
    printf "    {0x%X, 0x%X, BidiClass::%s},\n", f0, l0, bidi_name[i]
  }
  print "};"
  print "}  // namespace"
  print "}  // namespace kavet::uni"
}
