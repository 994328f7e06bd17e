// The AVX-512 bodies of the listed GBK path's marks and sift (F, BW, VL,
// VBMI2), chosen at run time by listed_gbk.cpp on processors that have them.
#include "engine/processor.h"
#ifdef VARNU_X86_64
// Everything this file includes is read before the target switch, so only
// its own functions are built for AVX-512.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/phrases/listed_gbk.h"
#include "tables/phrase_tables.h"

namespace varnu {
namespace phrase {

// The marks and the sift of ConvertListedAlone by AVX-512: the marked units
// of a block compressed into the list by one compare and one compress; then
// 16 at a time, their bytes, the bits of the unit starts beside them, their
// cells and the words of the decisive filter gathered, and the kept ones
// compressed into `chunk.deciding`.
// GCC 12's AVX-512 intrinsics pass undefined vectors through on purpose,
// which its flow analysis takes for uninitialized ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
VARNU_TARGET_BEGIN("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt")
namespace {
// Byte k of a block: k.
__m512i BlockOffsets() {
  return _mm512_set_epi64(0x3F3E3D3C3B3A3938, 0x3736353433323130, 0x2F2E2D2C2B2A2928, 0x2726252423222120,
                          0x1F1E1D1C1B1A1918, 0x1716151413121110, 0x0F0E0D0C0B0A0908, 0x0706050403020100);
}
}  // namespace

std::size_t MarkedAvx512(ListedChunk& chunk) {
  const std::uint8_t* const p = chunk.p;
  const __m512i offsets = BlockOffsets();
  std::size_t marked = 0;
  for (std::size_t b = 0; b * 64 < chunk.blocks; ++b) {
    const __m512i x = _mm512_loadu_si512(p + 64 * b);
    const __mmask64 zeros = _mm512_cmpeq_epi8_mask(x, _mm512_setzero_si512()) & chunk.starts[b + 1];
    // Units begin two bytes apart at least: at most 32 in a block. No
    // branch on whether it holds any: the text decides it.
    const __m512i at = _mm512_maskz_compress_epi8(zeros, offsets);
    const __m512i wide = _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(at)),
                                          _mm512_set1_epi16(static_cast<short>(64 * b)));
    _mm512_storeu_si512(chunk.marked + marked, wide);
    marked += std::size_t(_mm_popcnt_u64(zeros));
  }
  return marked;
}

std::size_t SiftAvx512(const PhraseTable& table, ListedChunk& chunk, std::size_t marked, bool* normalize) {
  std::uint8_t* const p = chunk.p;
  const __m512i low_byte = _mm512_set1_epi32(0xFF);
  const __m512i pages_base = _mm512_setzero_si512();
  const int shift = 32 - table.decisive_bits;
  const int* const starts = reinterpret_cast<const int*>(chunk.starts);
  const int* const decisive = reinterpret_cast<const int*>(table.decisive);
  __m512i flags = _mm512_setzero_si512();
  __m512i lead_pages[8];  // pages[0x80 + 16 * k + lane]
  for (int k = 0; k < 8; ++k) {
    const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.pages + 0x80 + 16 * k));
    lead_pages[k] = _mm512_cvtepu16_epi32(row);
  }
  std::size_t deciding = 0;
  alignas(64) std::uint32_t targets[16];
  for (std::size_t m = 0; m < marked; m += 16) {
    const __mmask16 valid = marked - m >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (marked - m)) - 1);
    const __m512i at = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(valid, chunk.marked + m));
    // Bytes at - 2 .. at + 1 and at + 2 .. at + 5, the first lowest.
    const __m512i low = _mm512_mask_i32gather_epi32(pages_base, valid, at, chunk.bytes + 6, 1);
    const __m512i high = _mm512_mask_i32gather_epi32(pages_base, valid, at, chunk.bytes + 10, 1);
    const __m512i code = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(low, 8), _mm512_set1_epi32(0xFF00)),
                                         _mm512_srli_epi32(low, 24));
    const __m512i before_unit = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(low, low_byte), 8),
                                                _mm512_and_si512(_mm512_srli_epi32(low, 8), low_byte));
    const __m512i before_byte = _mm512_and_si512(_mm512_srli_epi32(low, 8), low_byte);
    const __m512i after_unit = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(high, low_byte), 8),
                                               _mm512_and_si512(_mm512_srli_epi32(high, 8), low_byte));
    const __m512i after_byte = _mm512_and_si512(high, low_byte);
    // The bits of the unit starts at at - 2 and at + 2 (bit at + 62 and at +
    // 66 of the words from the first, which is zero), both in the four
    // bytes from byte (at + 62) / 8.
    const __m512i j_before = _mm512_add_epi32(at, _mm512_set1_epi32(62));
    const __m512i starts_near = _mm512_srlv_epi32(
        _mm512_mask_i32gather_epi32(pages_base, valid, _mm512_srli_epi32(j_before, 3), starts, 1),
        _mm512_and_si512(j_before, _mm512_set1_epi32(7)));
    const __m512i thirty_one = _mm512_set1_epi32(31), one = _mm512_set1_epi32(1);
    const __mmask16 unit_before = _mm512_test_epi32_mask(starts_near, one);
    const __mmask16 unit_after = _mm512_test_epi32_mask(starts_near, _mm512_set1_epi32(16));
    const __m512i before = _mm512_mask_blend_epi32(unit_before, before_byte, before_unit);
    const __m512i after = _mm512_mask_blend_epi32(unit_after, after_byte, after_unit);
    // The cells: pages[code >> 8] * 256 + (code & 0xFF), the page of the
    // lead (0x81 or more) by permutes of the 128 pages from 0x80.
    const __m512i lead = _mm512_and_si512(_mm512_srli_epi32(code, 8), _mm512_set1_epi32(0x7F));
    const __mmask16 upper_half = _mm512_test_epi32_mask(lead, _mm512_set1_epi32(64));
    const __mmask16 upper_quarter = _mm512_test_epi32_mask(lead, _mm512_set1_epi32(32));
    const __m512i page = _mm512_mask_blend_epi32(
        upper_half,
        _mm512_mask_blend_epi32(upper_quarter, _mm512_permutex2var_epi32(lead_pages[0], lead, lead_pages[1]),
                                _mm512_permutex2var_epi32(lead_pages[2], lead, lead_pages[3])),
        _mm512_mask_blend_epi32(upper_quarter, _mm512_permutex2var_epi32(lead_pages[4], lead, lead_pages[5]),
                                _mm512_permutex2var_epi32(lead_pages[6], lead, lead_pages[7])));
    const __m512i cell = _mm512_mask_i32gather_epi32(
        pages_base, valid, _mm512_or_si512(_mm512_slli_epi32(page, 8), _mm512_and_si512(code, low_byte)),
        table.cells, 4);
    flags = _mm512_or_si512(flags, cell);
    const __m512i alone = _mm512_and_si512(cell, _mm512_set1_epi32(kPhraseTarget));
    const __m512i target =
        _mm512_mask_blend_epi32(_mm512_test_epi32_mask(alone, alone), code, alone);  // itself where it stays
    _mm512_store_si512(targets, target);
    // The decisive filter's bits of (before, code) and (code, after).
    const __m512i k1 = _mm512_set1_epi32(int(0x9E3779B1u)), k2 = _mm512_set1_epi32(int(0x85EBCA77u));
    const __m512i code1 = _mm512_mullo_epi32(code, k1), code2 = _mm512_mullo_epi32(code, k2);
    const __m512i hash_before = _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(before, k1), code2), shift);
    const __m512i hash_after = _mm512_srli_epi32(_mm512_add_epi32(code1, _mm512_mullo_epi32(after, k2)), shift);
    const __m512i bits_before = _mm512_srlv_epi32(
        _mm512_mask_i32gather_epi32(pages_base, valid, _mm512_srli_epi32(hash_before, 5), decisive, 4),
        _mm512_and_si512(hash_before, thirty_one));
    const __m512i bits_after = _mm512_srlv_epi32(
        _mm512_mask_i32gather_epi32(pages_base, valid, _mm512_srli_epi32(hash_after, 5), decisive, 4),
        _mm512_and_si512(hash_after, thirty_one));
    const __mmask16 hit = _mm512_test_epi32_mask(_mm512_or_si512(bits_before, bits_after), one) &
                          _mm512_test_epi32_mask(cell, _mm512_set1_epi32(kPhraseAmbiguous)) & valid;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.deciding + deciding),
                        _mm512_cvtepi32_epi16(_mm512_maskz_compress_epi32(hit, at)));
    deciding += std::size_t(_mm_popcnt_u32(hit));
    const std::size_t lanes = marked - m < 16 ? marked - m : 16;
    for (std::size_t l = 0; l < lanes; ++l) {
      const std::uint32_t t = targets[l];
      const std::uint8_t bytes[2] = {std::uint8_t(t >> 8), std::uint8_t(t)};
      std::memcpy(p + chunk.marked[m + l], bytes, 2);
    }
  }
  *normalize = (std::uint32_t(_mm512_reduce_or_epi32(flags)) & kPhraseCompatibility) != 0;
  return deciding;
}
VARNU_TARGET_END
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace phrase
}  // namespace varnu
#endif
