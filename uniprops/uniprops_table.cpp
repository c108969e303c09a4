// Windows: the properties from ranges generated at build time (make_tables.awk) out of the
// Unicode Character Database files of Debian's unicode-data package, the Unicode version that
// the Linux build's ICU carries.
#include "uniprops/uniprops.hpp"

#include <algorithm>
#include <span>

#include "uniprops_tables.inc"

namespace kavet::uni {
namespace {

template <typename Range>
const Range* find_range(std::span<const Range> ranges, std::int32_t c) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), std::uint32_t(c),
                             [](std::uint32_t v, const Range& r) { return v < r.first; });
  if (it == ranges.begin()) return nullptr;
  --it;
  return std::uint32_t(c) <= it->last ? &*it : nullptr;
}

}  // namespace

bool is_white_space(std::int32_t c) {
  return c >= 0 && find_range(std::span<const PropRange>(kWhiteSpace), c) != nullptr;
}

bool is_grapheme_extend(std::int32_t c) {
  return c >= 0 && find_range(std::span<const PropRange>(kGraphemeExtend), c) != nullptr;
}

GeneralCategory general_category(std::int32_t c) {
  if (c < 0) return GeneralCategory::Cn;
  const CategoryRange* r = find_range(std::span<const CategoryRange>(kCategories), c);
  return r ? r->category : GeneralCategory::Cn;
}

BidiClass bidi_class(std::int32_t c) {
  if (c < 0) return BidiClass::L;
  const BidiRange* r = find_range(std::span<const BidiRange>(kBidi), c);
  return r ? r->bidi : BidiClass::L;
}

}  // namespace kavet::uni
