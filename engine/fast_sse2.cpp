// The x86-64 baseline kernel: block masks from 16-byte vectors.
#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

#include <cstdint>

// Defined before the include, which opens its namespace by this name and so puts RunMode in sse2.
#define VARNU_KERNEL_NS sse2
#include "engine/fast_kernel_impl.h"

namespace varnu {
namespace sse2 {

namespace {

struct Sse2Masks {
  static std::uint64_t High(const std::uint8_t* block) {
    std::uint64_t high = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
      // movemask gathers the top bit of each byte, set exactly when the byte is 0x80 or more;
      // vector k fills bits 16k to 16k + 15.
      high |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(x))) << (16 * k);
    }
    return high;
  }

  // Signed compares on byte - 0x80: 0x81..0x9F is 1..31, 0xE0..0xFC is
  // 96..124, 0x40..0xFC is -64..124.
  static void Sjis(const std::uint8_t* block, std::uint64_t& high, std::uint64_t& lead, std::uint64_t& trail) {
    high = lead = trail = 0;
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
      // SSE2 orders bytes only as signed; flipping the top bit turns unsigned order into signed
      // order.
      const __m128i s = _mm_xor_si128(x, bias);
      // The compares are strict, so each bound lies one outside its range: 0 and 32 admit 1..31.
      const __m128i lead_low = _mm_and_si128(_mm_cmpgt_epi8(s, _mm_set1_epi8(0)), _mm_cmpgt_epi8(_mm_set1_epi8(32), s));
      const __m128i lead_high =
          _mm_and_si128(_mm_cmpgt_epi8(s, _mm_set1_epi8(95)), _mm_cmpgt_epi8(_mm_set1_epi8(125), s));
      const __m128i trail_range =
          _mm_and_si128(_mm_cmpgt_epi8(s, _mm_set1_epi8(-65)), _mm_cmpgt_epi8(_mm_set1_epi8(125), s));
      // 0x7F falls inside the trail range and is taken out here, compared in the unbiased x.
      const __m128i trail_ok = _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)), trail_range);
      const int shift = 16 * k;
      high |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(x))) << shift;
      lead |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(lead_low, lead_high))))
              << shift;
      trail |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(trail_ok))) << shift;
    }
  }
};

}  // namespace

// Mode 7 reads its masks from Sjis, the other modes from High.
void Run(std::uint8_t* text, int mode) { RunMode<Sse2Masks>(text, mode); }

}  // namespace sse2
}  // namespace varnu
#endif
