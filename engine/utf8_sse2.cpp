// The x86-64 baseline UTF-8 kernel: lead masks from 16-byte vectors.
#include "engine/processor.h"
#ifdef VARNU_X86_64
#include <emmintrin.h>

#include <cstdint>

#include "engine/kernel_entries.h"

// Supplies the two vector steps of the shared block loop: Leads finds the three-byte leads of 64
// bytes, and Xor applies the masks RunBlocks has looked up for them. The last bytes go through the
// byte loop.
#define VARNU_UTF8_NS utf8_sse2
#include "engine/utf8_kernel_impl.h"

namespace varnu {
namespace utf8_sse2 {

namespace {

struct Sse2Masks {
  static std::uint64_t Leads(const std::uint8_t* block) {
    const __m128i high_nibble = _mm_set1_epi8(static_cast<char>(0xF0));
    const __m128i lead = _mm_set1_epi8(static_cast<char>(0xE0));
    std::uint64_t leads = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
      const __m128i is_lead = _mm_cmpeq_epi8(_mm_and_si128(x, high_nibble), lead);
      // Vector k fills bits 16k to 16k + 15: a lead at byte 5 of vector 2 sets bit 37.
      leads |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(is_lead))) << (16 * k);
    }
    return leads;
  }

  static void Xor(std::uint8_t* block, const std::uint8_t* masks) {
    for (int k = 0; k < 64; k += 16) {
      // The aligned load relies on the caller's 64-byte aligned array; the text may start
      // anywhere, so it is loaded unaligned.
      const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(masks + k));
      __m128i* at = reinterpret_cast<__m128i*>(block + k);
      _mm_storeu_si128(at, _mm_xor_si128(_mm_loadu_si128(at), m));
    }
  }
};

}  // namespace

void Run(std::uint8_t* text, int mode) { RunBlocks<Sse2Masks>(text, mode); }

}  // namespace utf8_sse2
}  // namespace varnu
#endif
