// The SSE2 kernel: block masks from 16-byte vectors, units listed before
// they are converted. The baseline of x86-64; on 32-bit x86 it is built for
// SSE2 and chosen at run time, on processors that have it.
#include "engine/processor.h"
#ifdef VARNU_X86
// Everything the kernel includes is read before the target switch, so only
// the functions of this file are built for SSE2.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/grid.h"
#include "engine/kernel_entries.h"
#include "engine/mode5_parts.h"
#include "engine/unit_scan.h"
#include "tables/pair_tables.h"

VARNU_TARGET_BEGIN("sse2")

#define VARNU_KERNEL_NS sse2
#include "engine/kernel_impl.h"
#include "engine/list_kernel.h"

namespace varnu {
namespace sse2 {

namespace {

struct Sse2Masks {
  static std::uint64_t High(const std::uint8_t* block) { return HighBytesSse2(block); }
  static std::uint64_t GbkLeads(const std::uint8_t* block) { return GbkLeadsSse2(block); }
  static std::uint64_t Singles(const std::uint8_t* block) { return SinglesSse2(block); }

  // Signed compares after an add that makes each range one interval from
  // -128: x ^ 0xA0 + 0x5F takes the leads 0x81..0x9F and 0xE0..0xFC to
  // -128..-69, x + 0x40 the trail range 0x40..0xFC to -128..60.
  static __m128i Leads(__m128i x) {
    const __m128i v = _mm_add_epi8(_mm_xor_si128(x, _mm_set1_epi8(static_cast<char>(0xA0))), _mm_set1_epi8(0x5F));
    return _mm_cmpgt_epi8(_mm_set1_epi8(-68), v);
  }
  static __m128i Trails(__m128i x) {
    const __m128i in_range = _mm_cmpgt_epi8(_mm_set1_epi8(61), _mm_add_epi8(x, _mm_set1_epi8(0x40)));
    return _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)), in_range);
  }

  static void SjisCandidates(const std::uint8_t* block, std::uint64_t& high, std::uint64_t& candidates) {
    high = candidates = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k + 1));
      const int shift = 16 * k;
      high |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(x))) << shift;
      candidates |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(Leads(x), Trails(next)))))
                    << shift;
    }
  }

  static unsigned Count(unsigned byte) { return kListRows.count[byte]; }
};

}  // namespace

void Run(std::uint8_t* text, int mode) { ListMode<Sse2Masks>(text, mode); }

}  // namespace sse2
}  // namespace varnu

VARNU_TARGET_END
#endif
