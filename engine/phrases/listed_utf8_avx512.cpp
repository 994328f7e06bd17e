// The AVX-512 body of the listed UTF-8 path's sift (F, BW, VL), chosen at
// run time by listed_utf8_impl.h on processors that have it: 16 ambiguous
// characters at a time, the bytes around them and the decisive filter's
// words gathered, the kept ones compressed.
#include "engine/processor.h"
#ifdef VARNU_X86_64
// Everything this file includes is read before the target switch, so only
// its own functions are built for AVX-512.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "engine/phrases/listed_utf8.h"
#include "tables/phrase_tables.h"

namespace varnu {
namespace phrase {

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
VARNU_TARGET_BEGIN("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt")
std::size_t SiftThreesAvx512(const PhraseTable& table, Utf8Chunk& chunk) {
  // Phase 2 has already converted the text at `chunk.p`, so the characters and their neighbours
  // are read from the copy; pairs are looked up by their original codes.
  const std::uint8_t* const original = chunk.original;
  const __m512i zero = _mm512_setzero_si512();
  const __m512i six_bits = _mm512_set1_epi32(0x3F), four_bits = _mm512_set1_epi32(0x0F);
  // The highest byte of a lane is ignored. Bytes E4 B8 AD give 0x4000 | 0xE00 | 0x2D = 0x4E2D.
  auto code_of = [&](__m512i w) {  // the three bytes from the lowest
    return _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(w, four_bits), 12),
                                           _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(w, 8), six_bits), 6)),
                           _mm512_and_si512(_mm512_srli_epi32(w, 16), six_bits));
  };
  const int shift = 32 - table.decisive_bits;
  const int* const decisive = reinterpret_cast<const int*>(table.decisive);
  const __m512i k1 = _mm512_set1_epi32(int(0x9E3779B1u)), k2 = _mm512_set1_epi32(int(0x85EBCA77u));
  const __m512i thirty_one = _mm512_set1_epi32(31), one = _mm512_set1_epi32(1), low_byte = _mm512_set1_epi32(0xFF);
  std::size_t deciding = 0;
  // `deciding` never exceeds `a`, so a store of 16 entries ends within those already loaded, and
  // sifting in place loses none still to be read.
  for (std::size_t a = 0; a < chunk.ambiguous; a += 16) {
    // With 5 characters left the mask is 0x1F; the lanes past them load zeros and gather nothing.
    const __mmask16 valid =
        chunk.ambiguous - a >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (chunk.ambiguous - a)) - 1);
    const __m512i at = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(valid, chunk.ambiguous_at + a));
    const __m512i here = _mm512_mask_i32gather_epi32(zero, valid, at, original, 1);
    // For a character at 0 this reads the zeros kept before the copy, and a last character's next
    // byte is a zero after it.
    const __m512i back = _mm512_mask_i32gather_epi32(zero, valid, at, original - 4, 1);
    const __m512i ahead = _mm512_mask_i32gather_epi32(zero, valid, at, original + 3, 1);
    const __m512i code = code_of(here);
    // A neighbour byte below 0x80 is its own code. Otherwise the character before fills the upper
    // three bytes of `back`, so a shift by 8 drops the unrelated lowest one.
    const __m512i last = _mm512_srli_epi32(back, 24), next = _mm512_and_si512(ahead, low_byte);
    const __m512i before = _mm512_mask_blend_epi32(_mm512_cmpge_epu32_mask(last, _mm512_set1_epi32(0x80)), last,
                                                   code_of(_mm512_srli_epi32(back, 8)));
    const __m512i after = _mm512_mask_blend_epi32(_mm512_cmpge_epu32_mask(next, _mm512_set1_epi32(0x80)), next,
                                                  code_of(ahead));
    const __m512i code1 = _mm512_mullo_epi32(code, k1), code2 = _mm512_mullo_epi32(code, k2);
    // The first of a pair is multiplied by k1 and the second by k2, so the order of the two
    // counts.
    const __m512i hash_before = _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(before, k1), code2), shift);
    const __m512i hash_after = _mm512_srli_epi32(_mm512_add_epi32(code1, _mm512_mullo_epi32(after, k2)), shift);
    // Hash 77 is bit 13 of word 2.
    const __m512i bits_before = _mm512_srlv_epi32(
        _mm512_mask_i32gather_epi32(zero, valid, _mm512_srli_epi32(hash_before, 5), decisive, 4),
        _mm512_and_si512(hash_before, thirty_one));
    const __m512i bits_after = _mm512_srlv_epi32(
        _mm512_mask_i32gather_epi32(zero, valid, _mm512_srli_epi32(hash_after, 5), decisive, 4),
        _mm512_and_si512(hash_after, thirty_one));
    // Either pair is enough, and only bit 0 of a shifted word belongs to it.
    const __mmask16 hit = _mm512_mask_test_epi32_mask(valid, _mm512_or_si512(bits_before, bits_after), one);
    // Compressing keeps the places ascending, as Run needs when it skips those before `done`.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.ambiguous_at + deciding),
                        _mm512_cvtepi32_epi16(_mm512_maskz_compress_epi32(hit, at)));
    deciding += std::size_t(_mm_popcnt_u32(hit));
  }
  return deciding;
}
VARNU_TARGET_END
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace phrase
}  // namespace varnu
#endif
