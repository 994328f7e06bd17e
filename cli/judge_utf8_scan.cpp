#include "cli/judge_utf8_scan.h"

#include <cstring>

#include "engine/processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 and AVX-512 where the processor has them; not in Windows builds,
// whose compiler does not align the stack for spilled 32-byte registers.
#if defined(__SSE2__) && defined(VARNU_X86) && !defined(_WIN32)
#include <immintrin.h>
#define VARNU_UTF8_SCAN_AVX2 1
#endif

namespace varnu::cli {

namespace {

// What a block of 64 bytes holds, a bit a byte.
struct BlockMasks {
  std::uint64_t errors = 0;    // UTF-8 is ill-formed at this byte (or the lead before it stands cut)
  std::uint64_t feeds = 0;
  std::uint64_t high = 0;
  std::uint64_t controls = 0;  // as the judgement counts them: binary
  std::uint64_t zeros = 0;
  std::uint64_t pasted = 0;    // E2 80 or F0 9F: may start a pasted sign
};

inline std::uint64_t Below(int n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

inline bool IsPastedSign(const std::uint8_t* q, std::size_t left) {
  if (left >= 3 && q[0] == 0xE2 && q[1] == 0x80) {
    const std::uint8_t c = q[2];
    return c == 0x93 || c == 0x94 || c == 0x98 || c == 0x99 || c == 0x9C || c == 0x9D;
  }
  return left >= 4 && q[0] == 0xF0 && q[1] == 0x9F && q[2] >= 0x8C && q[2] <= 0xAB && q[3] >= 0x80 && q[3] <= 0xBF;
}

#if defined(__SSE2__)
// The checks, by comparisons alone (SSE2 has no byte shuffle): a byte must
// continue a character when a lead stands 1, 2 or 3 bytes before it with
// bytes of 0x80 or more between; where that and being a continuation
// differ, or the byte is C0, C1 or F5..FF, or it is the second byte of an
// overlong form, a surrogate or a code above U+10FFFF, UTF-8 is
// ill-formed. The first such bit never stands after the line feed that
// ends the line holding the ill-formed sequence.
inline __m128i Splat(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
inline __m128i AtLeast(__m128i v, int low) { return _mm_cmpeq_epi8(_mm_max_epu8(v, Splat(low)), v); }
inline std::uint64_t Mask16(__m128i v) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)) & 0xFFFF); }

// q[-3] to q[64] must be readable.
BlockMasks Block(const std::uint8_t* q, bool want_pasted) {
  BlockMasks m;
  for (int k = 0; k < 4; ++k) {
    const std::uint8_t* r = q + 16 * k;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - 1));
    const __m128i zero = _mm_setzero_si128();
    const __m128i high = _mm_cmplt_epi8(v, zero);
    __m128i errors = zero;
    const __m128i p1_high = _mm_cmplt_epi8(p1, zero);
    if (Mask16(_mm_or_si128(high, p1_high)) != 0) {
      const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - 2));
      const __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - 3));
      const __m128i continuation = _mm_cmplt_epi8(v, Splat(0xC0));  // 0x80..0xBF, signed
      const __m128i two = AtLeast(p1, 0xC0);
      const __m128i three = _mm_and_si128(AtLeast(p2, 0xE0), p1_high);
      const __m128i four = _mm_and_si128(_mm_and_si128(AtLeast(p3, 0xF0), _mm_cmplt_epi8(p2, zero)), p1_high);
      const __m128i must = _mm_or_si128(_mm_or_si128(two, three), four);
      const __m128i never = _mm_or_si128(AtLeast(v, 0xF5), _mm_or_si128(_mm_cmpeq_epi8(v, Splat(0xC0)),
                                                                          _mm_cmpeq_epi8(v, Splat(0xC1))));
      // E0 80..9F, ED A0..BF, F0 80..8F, F4 90..BF.
      const __m128i low_second = _mm_or_si128(
          _mm_and_si128(_mm_cmpeq_epi8(p1, Splat(0xE0)), _mm_cmplt_epi8(v, Splat(0xA0))),
          _mm_and_si128(_mm_cmpeq_epi8(p1, Splat(0xF0)), _mm_cmplt_epi8(v, Splat(0x90))));
      const __m128i high_second = _mm_and_si128(
          continuation, _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(p1, Splat(0xED)), _mm_cmpgt_epi8(v, Splat(0x9F))),
                                     _mm_and_si128(_mm_cmpeq_epi8(p1, Splat(0xF4)), _mm_cmpgt_epi8(v, Splat(0x8F)))));
      errors = _mm_or_si128(_mm_or_si128(_mm_xor_si128(must, continuation), never),
                            _mm_or_si128(_mm_and_si128(low_second, high), high_second));
    }
    if (want_pasted) {
      const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 1));
      const __m128i pasted = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(v, Splat(0xE2)), _mm_cmpeq_epi8(after, Splat(0x80))),
                                          _mm_and_si128(_mm_cmpeq_epi8(v, Splat(0xF0)), _mm_cmpeq_epi8(after, Splat(0x9F))));
      m.pasted |= Mask16(pasted) << (16 * k);
    }
    // Below 0x20 or 0x7F, but for tab, line feed, form feed, return and
    // escape; NUL apart.
    const __m128i low = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, Splat(0x1F)), v), _mm_cmpeq_epi8(v, Splat(0x7F)));
    const int shift = 16 * k;
    if (Mask16(low) != 0) {
      const __m128i feed = _mm_cmpeq_epi8(v, Splat('\n'));
      const __m128i nul = _mm_cmpeq_epi8(v, zero);
      const __m128i text = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, Splat(4)), Splat('\r')), feed),  // tab, return, line feed
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, Splat('\f')), _mm_cmpeq_epi8(v, Splat(0x1B))), nul));
      m.feeds |= Mask16(feed) << shift;
      m.zeros |= Mask16(nul) << shift;
      m.controls |= Mask16(_mm_andnot_si128(text, low)) << shift;
    }
    m.high |= Mask16(high) << shift;
    m.errors |= Mask16(errors) << shift;
  }
  return m;
}

// With AVX2 and AVX-512 the same verdict comes of three look-ups of
// nibbles (byte shuffles). What may be wrong with a byte after the one
// before it is a set of bits, one a kind; a kind holds where the high
// nibble of the byte before, its low nibble and the high nibble of the byte
// all allow it. Besides, F5..FF are never UTF-8.
constexpr char kCut = 1;        // a lead, then no continuation
constexpr char kStray = 2;      // ASCII, then a continuation
constexpr char kOverlong3 = 4;  // E0 80..9F
constexpr char kSurrogate = 8;  // ED A0..BF
constexpr char kOverlong2 = 16;  // C0 or C1, then a continuation
constexpr char kTooLarge = 32;  // F4 90..BF
constexpr char kOverlong4 = 64;  // F0 80..8F
constexpr char kTwoConts = static_cast<char>(0x80);  // a continuation after one: right for a third or fourth byte alone
constexpr char kAny = kCut | kStray | kTwoConts;
// The tables of the three nibbles.
constexpr char kBeforeHigh[16] = {kStray, kStray, kStray, kStray, kStray, kStray, kStray, kStray, kTwoConts,
                                  kTwoConts, kTwoConts, kTwoConts, kCut | kOverlong2, kCut,
                                  kCut | kOverlong3 | kSurrogate, kCut | kTooLarge | kOverlong4};
constexpr char kBeforeLow[16] = {kAny | kOverlong3 | kOverlong2 | kOverlong4, kAny | kOverlong2, kAny, kAny,
                                 kAny | kTooLarge, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny,
                                 kAny | kSurrogate, kAny, kAny};
constexpr char kContinuation = kStray | kTwoConts | kOverlong2;
constexpr char kByteHigh[16] = {kCut, kCut, kCut, kCut, kCut, kCut, kCut, kCut,
                                kContinuation | kOverlong3 | kOverlong4, kContinuation | kOverlong3 | kTooLarge,
                                kContinuation | kSurrogate | kTooLarge, kContinuation | kSurrogate | kTooLarge,
                                kCut, kCut, kCut, kCut};

#if defined(VARNU_UTF8_SCAN_AVX2)
VARNU_TARGET_BEGIN("avx2")
// Block with AVX2: the same masks, 32 bytes a step.
inline __m256i Splat32(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
inline __m256i AtLeast32(__m256i v, int low) { return _mm256_cmpeq_epi8(_mm256_max_epu8(v, Splat32(low)), v); }
inline std::uint64_t Mask32(__m256i v) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v))); }

inline __m256i Table32(const char* n) {
  const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n));
  return _mm256_set_m128i(lane, lane);
}

BlockMasks BlockAvx2(const std::uint8_t* q, bool want_pasted) {
  BlockMasks m;
  const __m256i before_high = Table32(kBeforeHigh);
  const __m256i before_low = Table32(kBeforeLow);
  const __m256i byte_high = Table32(kByteHigh);
  const __m256i nibble = Splat32(0x0F);
  for (int k = 0; k < 2; ++k) {
    const std::uint8_t* r = q + 32 * k;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r));
    const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r - 1));
    const int shift = 32 * k;
    const std::uint64_t high = Mask32(v);
    m.high |= high << shift;
    if ((high | Mask32(p1)) != 0) {
      const __m256i kinds = _mm256_and_si256(
          _mm256_and_si256(_mm256_shuffle_epi8(before_high, _mm256_and_si256(_mm256_srli_epi16(p1, 4), nibble)),
                           _mm256_shuffle_epi8(before_low, _mm256_and_si256(p1, nibble))),
          _mm256_shuffle_epi8(byte_high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
      const __m256i third =
          _mm256_or_si256(AtLeast32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r - 2)), 0xE0),
                          AtLeast32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r - 3)), 0xF0));
      const __m256i wrong = _mm256_cmpeq_epi8(_mm256_and_si256(kinds, Splat32(0x7F)), _mm256_setzero_si256());
      const std::uint64_t errors = (~Mask32(wrong) & 0xFFFFFFFFu) | ((Mask32(kinds) ^ Mask32(third))) |
                                   Mask32(AtLeast32(v, 0xF5));
      m.errors |= errors << shift;
      if (want_pasted) {
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 1));
        const __m256i pasted =
            _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(v, Splat32(0xE2)), _mm256_cmpeq_epi8(after, Splat32(0x80))),
                            _mm256_and_si256(_mm256_cmpeq_epi8(v, Splat32(0xF0)), _mm256_cmpeq_epi8(after, Splat32(0x9F))));
        m.pasted |= Mask32(pasted) << shift;
      }
    }
    const __m256i feed = _mm256_cmpeq_epi8(v, Splat32('\n'));
    m.feeds |= Mask32(feed) << shift;
    const __m256i low = _mm256_or_si256(_mm256_andnot_si256(feed, _mm256_cmpeq_epi8(_mm256_min_epu8(v, Splat32(0x1F)), v)),
                                        _mm256_cmpeq_epi8(v, Splat32(0x7F)));
    if (Mask32(low) != 0) {
      const __m256i nul = _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
      const __m256i text = _mm256_or_si256(
          _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v, Splat32(4)), Splat32('\r')), nul),
          _mm256_or_si256(_mm256_cmpeq_epi8(v, Splat32('\f')), _mm256_cmpeq_epi8(v, Splat32(0x1B))));
      m.zeros |= Mask32(nul) << shift;
      m.controls |= Mask32(_mm256_andnot_si256(text, low)) << shift;
    }
  }
  return m;
}
VARNU_TARGET_END

VARNU_TARGET_BEGIN("avx512f,avx512bw,popcnt")
// Block with AVX-512: the same verdict by three look-ups of nibbles, as BlockAvx2.
inline __m512i Splat64(int b) { return _mm512_set1_epi8(static_cast<char>(b)); }

inline __m512i Table(const char* n) {
  const auto word = [n](int at) {
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint8_t>(n[at])) |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(n[at + 1])) << 8 |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(n[at + 2])) << 16 |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(n[at + 3])) << 24);
  };
  return _mm512_set4_epi32(word(12), word(8), word(4), word(0));
}

BlockMasks BlockAvx512(const std::uint8_t* q, bool want_pasted) {
  BlockMasks m;
  const __m512i v = _mm512_loadu_si512(q);
  const __m512i p1 = _mm512_loadu_si512(q - 1);
  m.high = _mm512_movepi8_mask(v);
  if ((m.high | _mm512_movepi8_mask(p1)) != 0) {
    const __m512i nibble = Splat64(0x0F);
    const __m512i before_high = Table(kBeforeHigh);
    const __m512i before_low = Table(kBeforeLow);
    const __m512i byte_high = Table(kByteHigh);
    const __m512i kinds = _mm512_and_si512(
        _mm512_and_si512(_mm512_shuffle_epi8(before_high, _mm512_and_si512(_mm512_srli_epi16(p1, 4), nibble)),
                         _mm512_shuffle_epi8(before_low, _mm512_and_si512(p1, nibble))),
        _mm512_shuffle_epi8(byte_high, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble)));
    // A third or fourth byte: a lead of three bytes or more two before, of four three before.
    const std::uint64_t third = _mm512_cmpge_epu8_mask(_mm512_loadu_si512(q - 2), Splat64(0xE0)) |
                                _mm512_cmpge_epu8_mask(_mm512_loadu_si512(q - 3), Splat64(0xF0));
    m.errors = _mm512_test_epi8_mask(kinds, Splat64(0x7F)) | (_mm512_movepi8_mask(kinds) ^ third) |
               _mm512_cmpge_epu8_mask(v, Splat64(0xF5));
    if (want_pasted) {
      const __m512i after = _mm512_loadu_si512(q + 1);
      m.pasted = (_mm512_cmpeq_epi8_mask(v, Splat64(0xE2)) & _mm512_cmpeq_epi8_mask(after, Splat64(0x80))) |
                 (_mm512_cmpeq_epi8_mask(v, Splat64(0xF0)) & _mm512_cmpeq_epi8_mask(after, Splat64(0x9F)));
    }
  }
  // Below 0x20 or 0x7F: beside line feeds, most blocks hold none.
  m.feeds = _mm512_cmpeq_epi8_mask(v, Splat64('\n'));
  const std::uint64_t low =
      (_mm512_cmple_epu8_mask(v, Splat64(0x1F)) & ~m.feeds) | _mm512_cmpeq_epi8_mask(v, Splat64(0x7F));
  if (low != 0) {
    m.zeros = _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512());
    const std::uint64_t text = m.zeros | _mm512_cmpeq_epi8_mask(v, Splat64('\t')) |
                               _mm512_cmpeq_epi8_mask(v, Splat64('\r')) | _mm512_cmpeq_epi8_mask(v, Splat64('\f')) |
                               _mm512_cmpeq_epi8_mask(v, Splat64(0x1B));
    m.controls = low & ~text;
  }
  return m;
}
VARNU_TARGET_END
#endif
#endif

inline std::uint64_t Count(std::uint64_t bits) { return static_cast<std::uint64_t>(__builtin_popcountll(bits)); }

#if defined(__SSE2__)
using BlockFunction = BlockMasks (*)(const std::uint8_t*, bool);

// Inlined into a function for each set of extensions, so that its counts
// use the instructions they have.
[[gnu::always_inline]] inline Utf8Lines Scan(BlockFunction block, const std::uint8_t* p, std::size_t size,
                                             bool want_pasted) {
  Utf8Lines r;
  constexpr std::uint64_t kEven = 0x5555555555555555ull;
  // Totals over the bytes checked so far; r holds them at the last line feed.
  Utf8Lines total;
  // The first block is read from a copy, with three bytes of ASCII before it.
  std::uint8_t first[3 + 64 + 1] = {};
  for (std::size_t i = 0; size - i > 64; i += 64) {
    const std::uint8_t* q = p + i;
    if (i == 0) {
      std::memcpy(first + 3, p, 65);
      q = first + 3;
    }
    const bool look = want_pasted && total.pasted == 0;
    const BlockMasks m = block(q, look);
    std::uint64_t valid = ~std::uint64_t{0};
    if (m.errors != 0) {
      const int at = __builtin_ctzll(m.errors);
      r.ill_formed = i + static_cast<std::size_t>(at);
      valid = Below(at);
    }
    const std::uint64_t feeds = m.feeds & valid;
    if (look) {
      for (std::uint64_t c = m.pasted & valid; c != 0; c &= c - 1) {
        const int at = __builtin_ctzll(c);
        if (IsPastedSign(p + i + at, size - i - static_cast<std::size_t>(at))) {
          total.pasted = i + static_cast<std::size_t>(at) + 1;
          total.pasted_feeds = total.feeds + Count(feeds & Below(at));
          break;
        }
      }
    }
    const std::uint64_t odd = m.controls | m.zeros;
    if (feeds != 0) {
      const int last = 63 - __builtin_clzll(feeds);
      const std::uint64_t upto = Below(last + 1);
      r.size = i + static_cast<std::size_t>(last) + 1;
      r.feeds = total.feeds + Count(feeds);
      r.high_bytes = total.high_bytes + Count(m.high & upto);
      r.controls = total.controls;
      r.zeros[0] = total.zeros[0];
      r.zeros[1] = total.zeros[1];
      if (odd != 0) {
        r.controls += Count(m.controls & upto);
        r.zeros[0] += Count(m.zeros & upto & kEven);
        r.zeros[1] += Count(m.zeros & upto & ~kEven);
      }
      if (total.pasted != 0 && total.pasted <= r.size) {
        r.pasted = total.pasted;
        r.pasted_feeds = total.pasted_feeds;
      }
    }
    total.feeds += Count(feeds);
    total.high_bytes += Count(m.high & valid);
    if (odd != 0) {
      total.controls += Count(m.controls & valid);
      total.zeros[0] += Count(m.zeros & valid & kEven);
      total.zeros[1] += Count(m.zeros & valid & ~kEven);
    }
    if (m.errors != 0) break;
  }
  return r;
}

Utf8Lines ScanSse2(const std::uint8_t* p, std::size_t size, bool want_pasted) {
  return Scan(Block, p, size, want_pasted);
}

#if defined(VARNU_UTF8_SCAN_AVX2)
VARNU_TARGET_BEGIN("avx2,popcnt")
Utf8Lines ScanAvx2(const std::uint8_t* p, std::size_t size, bool want_pasted) {
  return Scan(BlockAvx2, p, size, want_pasted);
}
VARNU_TARGET_END

VARNU_TARGET_BEGIN("avx512f,avx512bw,popcnt")
Utf8Lines ScanAvx512(const std::uint8_t* p, std::size_t size, bool want_pasted) {
  return Scan(BlockAvx512, p, size, want_pasted);
}
VARNU_TARGET_END
#endif
#endif

}  // namespace

bool HasUtf8ScanKernel(Utf8ScanKernel kernel) {
#if defined(__SSE2__)
  switch (kernel) {
    case Utf8ScanKernel::kSse2: return true;
#if defined(VARNU_UTF8_SCAN_AVX2)
    case Utf8ScanKernel::kAvx2: return ProcessorHas(kAvx2Feature | kPopcntFeature);
    case Utf8ScanKernel::kAvx512: return ProcessorHas(kAvx512Feature | kPopcntFeature);
#endif
    default: return false;
  }
#else
  (void)kernel;
  return false;
#endif
}

Utf8Lines ScanUtf8LinesWith(Utf8ScanKernel kernel, const std::uint8_t* p, std::size_t size, bool want_pasted) {
#if defined(__SSE2__)
  switch (kernel) {
#if defined(VARNU_UTF8_SCAN_AVX2)
    case Utf8ScanKernel::kAvx512: return ScanAvx512(p, size, want_pasted);
    case Utf8ScanKernel::kAvx2: return ScanAvx2(p, size, want_pasted);
#endif
    default: return ScanSse2(p, size, want_pasted);
  }
#else
  (void)kernel;
  (void)p;
  (void)size;
  (void)want_pasted;
  return Utf8Lines{};
#endif
}

Utf8Lines ScanUtf8Lines(const std::uint8_t* p, std::size_t size, bool want_pasted) {
  const Utf8ScanKernel kernel = HasUtf8ScanKernel(Utf8ScanKernel::kAvx512) ? Utf8ScanKernel::kAvx512
                                : HasUtf8ScanKernel(Utf8ScanKernel::kAvx2) ? Utf8ScanKernel::kAvx2
                                                                           : Utf8ScanKernel::kSse2;
  return ScanUtf8LinesWith(kernel, p, size, want_pasted);
}

}  // namespace varnu::cli
