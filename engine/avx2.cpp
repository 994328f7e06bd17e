// The AVX2 kernel: block masks from two 32-byte compares, units listed before
// they are converted (gathers of the table entries were measured slower than
// one load per unit). Built for x86 with GCC or Clang; chosen at run time
// only on processors that have AVX2, BMI1/2 and POPCNT.
#include "engine/processor.h"
#ifdef VARNU_X86
// Everything the kernel includes is read before the target switch, so only
// the functions of this file are built for AVX2.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/grid.h"
#include "engine/kernel_entries.h"
#include "engine/mode5_parts.h"
#include "engine/unit_scan.h"
#include "tables/pair_tables.h"

VARNU_TARGET_BEGIN("avx2,bmi,bmi2,popcnt")

#define VARNU_KERNEL_NS avx2
#include "engine/kernel_impl.h"
#include "engine/list_kernel.h"

namespace varnu {
namespace avx2 {

namespace {

struct Avx2Masks {
  static std::uint64_t Bits(__m256i a, __m256i b) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32;
  }
  static __m256i Half(const std::uint8_t* block, int k) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * k));
  }
  static std::uint64_t High(const std::uint8_t* block) { return Bits(Half(block, 0), Half(block, 1)); }
  // As GbkLeadsSse2: a block holds no terminator.
  static std::uint64_t GbkLeads(const std::uint8_t* block) {
    const __m256i one = _mm256_set1_epi8(1);
    return Bits(_mm256_sub_epi8(Half(block, 0), one), _mm256_sub_epi8(Half(block, 1), one));
  }
  static std::uint64_t Singles(const std::uint8_t* block) {
    const __m256i single = _mm256_set1_epi8(static_cast<char>(kGbkSingle));
    return Bits(_mm256_cmpeq_epi8(Half(block, 0), single), _mm256_cmpeq_epi8(Half(block, 1), single));
  }

  // The ranges as in the SSE2 kernel.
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
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * k));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * k + 1));
      const int shift = 32 * k;
      high |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(x))) << shift;
      candidates |= static_cast<std::uint64_t>(
                        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(Leads(x), Trails(next)))))
                    << shift;
    }
  }

  static unsigned Count(unsigned byte) { return static_cast<unsigned>(__builtin_popcount(byte)); }
};

}  // namespace

void Run(std::uint8_t* text, int mode) { ListMode<Avx2Masks>(text, mode); }

}  // namespace avx2
}  // namespace varnu

VARNU_TARGET_END
#endif
