#include "main/base64.hpp"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KAVET_BASE64_AVX2 1
#endif

namespace kavet {

namespace {

// Symbol values; the rest mark bytes that are skipped, that end the input, or that are invalid.
constexpr std::uint8_t kSkip = 0x40, kEnd = 0x41, kBad = 0x80;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = std::uint8_t(i);
    t['a' + i] = std::uint8_t(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = std::uint8_t(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  t['\t'] = t['\n'] = t['\r'] = t[' '] = kSkip;
  t['='] = kEnd;
  return t;
}
constexpr auto kTable = make_table();

#ifdef KAVET_BASE64_AVX2
// Whether all 32 bytes of `v` are symbols; `hi_nibbles` are its bytes shifted down by four and
// masked with 0x2f, as the decoding step needs them too.
__attribute__((target("avx2"), always_inline)) inline bool all_symbols(__m256i v, __m256i hi_nibbles) {
  const __m256i lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                          0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                          0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lo = _mm256_shuffle_epi8(lut_lo, _mm256_and_si256(v, _mm256_set1_epi8(0x2f)));
  const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
  return _mm256_testz_si256(lo, hi);
}

// 32 symbols to 24 bytes at once (the nibble-table method of Muła and Lemire). The store is 32
// bytes wide, so `out` needs 8 bytes of room beyond the 24. False, and nothing written, when
// any of the 32 bytes is not a symbol.
__attribute__((target("avx2"))) bool block32(const std::uint8_t* in, std::uint8_t* out) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                            -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2f);
  const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), mask_2f);
  if (!all_symbols(v, hi_nibbles)) return false;
  const __m256i eq_2f = _mm256_cmpeq_epi8(v, mask_2f);
  const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(eq_2f, hi_nibbles));
  const __m256i values = _mm256_add_epi8(v, roll);
  const __m256i ab_bc = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  __m256i packed = _mm256_madd_epi16(ab_bc, _mm256_set1_epi32(0x00011000));
  packed = _mm256_shuffle_epi8(packed, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1,
                                                        0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  packed = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
  return true;
}

// Whether all 32 bytes are symbols.
__attribute__((target("avx2"))) bool symbols32(const std::uint8_t* in) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  return all_symbols(v, _mm256_and_si256(_mm256_srli_epi32(v, 4), _mm256_set1_epi8(0x2f)));
}

bool have_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}
#endif

// Decodes from p to end into w, carrying bits/pending. Stops at end, at the first "=" or at a
// bad byte (`bad` set). The whole-group paths need pending == 0 and room for 8 more bytes than
// they emit; (symbols left) × 3 / 4 + 32 bytes of room after w always suffice.
std::uint8_t* decode_run(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* w, std::uint32_t& bits,
                         int& pending, bool& bad) {
  for (;;) {
    if (pending == 0) {
#ifdef KAVET_BASE64_AVX2
      if (have_avx2()) {
        while (end - p >= 32 && block32(p, w)) {
          w += 24;
          p += 32;
        }
      }
#endif
      while (end - p >= 8) {
        std::uint32_t a = kTable[p[0]], b = kTable[p[1]], c = kTable[p[2]], d = kTable[p[3]];
        std::uint32_t e = kTable[p[4]], f = kTable[p[5]], g = kTable[p[6]], h = kTable[p[7]];
        if (((a | b | c | d | e | f | g | h) & 0xC0) != 0) break;
        std::uint32_t v1 = (a << 18) | (b << 12) | (c << 6) | d;
        std::uint32_t v2 = (e << 18) | (f << 12) | (g << 6) | h;
        w[0] = std::uint8_t(v1 >> 16);
        w[1] = std::uint8_t(v1 >> 8);
        w[2] = std::uint8_t(v1);
        w[3] = std::uint8_t(v2 >> 16);
        w[4] = std::uint8_t(v2 >> 8);
        w[5] = std::uint8_t(v2);
        w += 6;
        p += 8;
      }
    }
    if (p == end) return w;
    std::uint8_t v = kTable[*p++];
    if (v < 64) {
      bits = (bits << 6) | v;
      pending += 6;
      if (pending >= 8) {
        pending -= 8;
        *w++ = std::uint8_t(bits >> pending);
        bits &= (1u << pending) - 1;
      }
    } else if (v == kSkip) {
      continue;
    } else {
      bad = v != kEnd;
      return w;
    }
  }
}

}  // namespace

bool decode_base64(std::string_view text, std::string& out) {
  out.clear();
  const std::size_t bound = (text.size() / 4) * 3 + 3;
  bool bad = false;
  // The wide stores may reach past the bound; the slack is cut off again below.
  out.resize_and_overwrite(bound + 32, [&](char* buffer, std::size_t) -> std::size_t {
    auto* w0 = reinterpret_cast<std::uint8_t*>(buffer);
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    std::uint32_t bits = 0;
    int pending = 0;
    std::uint8_t* w = decode_run(p, p + text.size(), w0, bits, pending, bad);
    return bad ? 0 : std::size_t(w - w0);
  });
  if (bad) out.clear();
  return !bad;
}

std::optional<std::string_view> base64_extent(std::string_view text) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* p = begin;
  const auto* end = p + text.size();
  for (;;) {
#ifdef KAVET_BASE64_AVX2
    if (have_avx2()) {
      while (end - p >= 32 && symbols32(p)) p += 32;
    }
#endif
    // One block (or what is left) byte by byte, then the wide check again.
    const auto* stop = end - p > 32 ? p + 32 : end;
    for (; p < stop; ++p) {
      std::uint8_t v = kTable[*p];
      if (v < 64 || v == kSkip) continue;
      if (v == kEnd) return text.substr(0, std::size_t(p - begin));
      return std::nullopt;
    }
    if (p == end) return text;
  }
}

std::size_t Base64Pieces::decode(std::string_view piece, std::uint8_t* out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(piece.data());
  bool bad = false;
  return std::size_t(decode_run(p, p + piece.size(), out, bits_, pending_, bad) - out);
}

}  // namespace kavet
