// The AVX2 UTF-8 kernel: lead masks from two 32-byte compares, BMI for the
// bit loop. Chosen at run time only on processors that have AVX2 and BMI1.
#include "engine/processor.h"
#ifdef VARNU_X86_64
// Everything the kernel includes is read before the target switch, so only
// the functions of this file are built for AVX2.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/kernel_entries.h"
#include "tables/utf8_tables.h"

VARNU_TARGET_BEGIN("avx2,bmi")

#define VARNU_UTF8_NS utf8_avx2
#include "engine/utf8_kernel_impl.h"

namespace varnu {
namespace utf8_avx2 {

namespace {

struct Avx2Masks {
  static std::uint64_t Leads(const std::uint8_t* block) {
    const __m256i high_nibble = _mm256_set1_epi8(static_cast<char>(0xF0));
    const __m256i lead = _mm256_set1_epi8(static_cast<char>(0xE0));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    const __m256i la = _mm256_cmpeq_epi8(_mm256_and_si256(a, high_nibble), lead);
    const __m256i lb = _mm256_cmpeq_epi8(_mm256_and_si256(b, high_nibble), lead);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(la)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lb))) << 32;
  }

  static void Xor(std::uint8_t* block, const std::uint8_t* masks) {
    for (int k = 0; k < 64; k += 32) {
      const __m256i m = _mm256_load_si256(reinterpret_cast<const __m256i*>(masks + k));
      __m256i* at = reinterpret_cast<__m256i*>(block + k);
      _mm256_storeu_si256(at, _mm256_xor_si256(_mm256_loadu_si256(at), m));
    }
  }
};

}  // namespace

void Run(std::uint8_t* text, int mode) { RunBlocks<Avx2Masks>(text, mode); }

}  // namespace utf8_avx2
}  // namespace varnu

VARNU_TARGET_END
#endif
