// VarnuBuffer's block walk over many texts (buffer_blocks.h) from 32-byte
// vectors, for the AVX2 kernel.
#include "engine/processor.h"
#ifdef VARNU_X86
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/grid.h"
#include "engine/buffer.h"
#include "engine/mode5_parts.h"
#include "engine/unit_scan.h"
#include "tables/pair_tables.h"

// The standard, intrinsics and table headers come before this switch, so it covers only what
// follows, and the three engine headers below build their functions for these features inside this
// file's own namespace.
VARNU_TARGET_BEGIN("avx2,bmi,bmi2,popcnt")

#define VARNU_KERNEL_NS buffer_avx2
#include "engine/kernel_impl.h"
#include "engine/list_kernel.h"
#include "engine/buffer_blocks.h"

namespace varnu {
namespace buffer_avx2 {

namespace {

struct Avx2BufferMasks {
  static __m256i Half(const std::uint8_t* block, int k) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * k));
  }
  static std::uint64_t Bits(__m256i a, __m256i b) {
    // A movemask is an int, negative when byte 31 is set, so each goes through a 32-bit unsigned
    // first: 0x80000000 widened directly would set bits 32 to 63 as well.
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32;
  }
  static std::uint64_t Zeros(const std::uint8_t* block) {
    const __m256i zero = _mm256_setzero_si256();
    return Bits(_mm256_cmpeq_epi8(Half(block, 0), zero), _mm256_cmpeq_epi8(Half(block, 1), zero));
  }
  // The movemask takes each byte's top bit, so no compare is needed; 0x80 itself counts here,
  // though not in GbkLeads.
  static std::uint64_t High(const std::uint8_t* block) { return Bits(Half(block, 0), Half(block, 1)); }
  // Above 0x80 unsigned is above 0 signed once the top bit is flipped.
  static __m256i AboveSingle(__m256i x) {
    return _mm256_cmpgt_epi8(_mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80))), _mm256_setzero_si256());
  }
  static std::uint64_t GbkLeads(const std::uint8_t* block) {
    return Bits(AboveSingle(Half(block, 0)), AboveSingle(Half(block, 1)));
  }
  static std::uint64_t Singles(const std::uint8_t* block) {
    const __m256i single = _mm256_set1_epi8(static_cast<char>(kGbkSingle));
    return Bits(_mm256_cmpeq_epi8(Half(block, 0), single), _mm256_cmpeq_epi8(Half(block, 1), single));
  }

  // The ranges as in the SSE2 walk.
  static __m256i Leads(__m256i x) {
    const __m256i v =
        _mm256_add_epi8(_mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0xA0))), _mm256_set1_epi8(0x5F));
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(-68), v);
  }
  static __m256i Trails(__m256i x) {
    const __m256i in_range = _mm256_cmpgt_epi8(_mm256_set1_epi8(61), _mm256_add_epi8(x, _mm256_set1_epi8(0x40)));
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(0x7F)), in_range);
  }
  static void SjisCandidates(const std::uint8_t* block, std::uint64_t& high, std::uint64_t& candidates) {
    high = candidates = 0;
    for (int k = 0; k < 2; ++k) {
      const __m256i x = Half(block, k);
      // For k = 1 this reads bytes 33 to 64, one past the block, so it relies on BufferBlocks
      // keeping a byte of the buffer after each block.
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * k + 1));
      const int shift = 32 * k;
      high |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(x))) << shift;
      // A candidate may still be the trail of the unit before it: in 0x81 0x81 0x81 0x40 the first
      // three bytes all qualify, and UnitStarts keeps the first and the third.
      candidates |= static_cast<std::uint64_t>(
                        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(Leads(x), Trails(next)))))
                    << shift;
    }
  }

  static unsigned Count(unsigned byte) { return static_cast<unsigned>(__builtin_popcount(byte)); }
};

}  // namespace

// Returns p itself when fewer than 65 bytes are left, which ConvertBuffer takes as the sign to go
// on with the byte loop.
std::uint8_t* Blocks(const std::uint16_t* table, std::uint8_t* p, const std::uint8_t* stop, int mode) {
  return BufferBlocks<Avx2BufferMasks>(table, p, stop, mode);
}

}  // namespace buffer_avx2
}  // namespace varnu

VARNU_TARGET_END
#endif
