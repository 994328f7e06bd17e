// VarnuBuffer's block walk over many texts (buffer_blocks.h) from 16-byte
// vectors, for the SSE2 kernel.
#include "engine/processor.h"
#ifdef VARNU_X86
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/grid.h"
#include "engine/buffer.h"
#include "engine/mode5_parts.h"
#include "engine/unit_scan.h"
#include "tables/pair_tables.h"

VARNU_TARGET_BEGIN("sse2")

#define VARNU_KERNEL_NS buffer_sse2
#include "engine/kernel_impl.h"
#include "engine/list_kernel.h"
#include "engine/buffer_blocks.h"

namespace varnu {
namespace buffer_sse2 {

namespace {

struct Sse2BufferMasks {
  static __m128i Part(const std::uint8_t* block, int k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
  }
  static std::uint64_t Bits(__m128i a, __m128i b, __m128i c, __m128i d) {
    // Each 16-bit mask turns unsigned before its shift, since byte 15 of the second part lands on
    // bit 31, the sign bit of an int; the upper pair is widened before it moves up by 32.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(static_cast<unsigned>(_mm_movemask_epi8(a)) | static_cast<unsigned>(_mm_movemask_epi8(b)) << 16)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(static_cast<unsigned>(_mm_movemask_epi8(c)) | static_cast<unsigned>(_mm_movemask_epi8(d)) << 16))
               << 32;
  }
  static std::uint64_t Zeros(const std::uint8_t* block) {
    const __m128i zero = _mm_setzero_si128();
    return Bits(_mm_cmpeq_epi8(Part(block, 0), zero), _mm_cmpeq_epi8(Part(block, 1), zero),
                _mm_cmpeq_epi8(Part(block, 2), zero), _mm_cmpeq_epi8(Part(block, 3), zero));
  }
  static std::uint64_t High(const std::uint8_t* block) { return HighBytesSse2(block); }
  // Above 0x80 unsigned is above 0 signed once the top bit is flipped.
  static __m128i AboveSingle(__m128i x) {
    // 0x81 becomes 1 and passes; 0x80 becomes 0, 0x7F becomes -1 and NUL becomes -128, so all
    // three fail.
    return _mm_cmpgt_epi8(_mm_xor_si128(x, _mm_set1_epi8(static_cast<char>(0x80))), _mm_setzero_si128());
  }
  static std::uint64_t GbkLeads(const std::uint8_t* block) {
    return Bits(AboveSingle(Part(block, 0)), AboveSingle(Part(block, 1)), AboveSingle(Part(block, 2)),
                AboveSingle(Part(block, 3)));
  }
  static std::uint64_t Singles(const std::uint8_t* block) { return SinglesSse2(block); }

  // As the SSE2 kernel's: x ^ 0xA0 + 0x5F takes the leads 0x81..0x9F and
  // 0xE0..0xFC to -128..-69, x + 0x40 the trails 0x40..0xFC to -128..60.
  static __m128i Leads(__m128i x) {
    // 0x9F lands on -98 and 0xE0 on -97, so the two ranges join and one compare serves; 0xFD lands
    // on -68 and just fails.
    const __m128i v = _mm_add_epi8(_mm_xor_si128(x, _mm_set1_epi8(static_cast<char>(0xA0))), _mm_set1_epi8(0x5F));
    return _mm_cmpgt_epi8(_mm_set1_epi8(-68), v);
  }
  static __m128i Trails(__m128i x) {
    const __m128i in_range = _mm_cmpgt_epi8(_mm_set1_epi8(61), _mm_add_epi8(x, _mm_set1_epi8(0x40)));
    // 0x7F + 0x40 is -65, inside the range, so it has to be taken out by itself.
    return _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)), in_range);
  }
  static void SjisCandidates(const std::uint8_t* block, std::uint64_t& high, std::uint64_t& candidates) {
    high = candidates = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i x = Part(block, k);
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k + 1));
      const int shift = 16 * k;
      // This keeps trails and strays alike; BufferBlocks takes away the starts, their trails and
      // the bytes before a NUL to find what to mark.
      high |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(x))) << shift;
      candidates |=
          static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(Leads(x), Trails(next)))))
          << shift;
    }
  }

  // The target here is SSE2 alone, which does not bring the popcnt instruction, so the count is
  // read from a table.
  static unsigned Count(unsigned byte) { return kListRows.count[byte]; }
};

}  // namespace

// One call walks at most a chunk, so ConvertBuffer goes on from the returned position, which lies
// one byte past the last block when a unit straddles its end.
std::uint8_t* Blocks(const std::uint16_t* table, std::uint8_t* p, const std::uint8_t* stop, int mode) {
  return BufferBlocks<Sse2BufferMasks>(table, p, stop, mode);
}

}  // namespace buffer_sse2
}  // namespace varnu

VARNU_TARGET_END
#endif
