#include "cli/judge_settled.h"

#include <cstring>

#include "engine/processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 where the processor has it; not in Windows builds, whose compiler
// does not align the stack for spilled 32-byte registers.
#if defined(__SSE2__) && defined(VARNU_X86) && !defined(_WIN32)
#include <immintrin.h>
#define VARNU_SCAN_AVX2 1
#endif

// Once a text has settled as GBK, BIG5 or Shift-JIS, this scan reads every
// byte of it, 64 at a time, as bit masks. UTF-8's check (a continuation
// where a lead wants one and nowhere else) finds the lines that may be
// UTF-8: those alone are scored, byte by byte, in the readings of the four
// sources from their first byte of 0x80 or more, to find a stretch of UTF-8
// lines, and a line that is not UTF-8 ends every such stretch. The rest of
// what the readings must not miss is found over every line by masks: the
// signs that pasted UTF-8 brings (quotation marks, dashes, emoji), in text
// settled as GBK the four-byte sequences of GB18030 (a lead, a digit, a
// lead, a digit), and by the walk of the page (a byte of 0x81 or more, in
// BIG5 of 0x80 or more, in Shift-JIS of 0x81..0x9F or 0xE0..0xFC, takes the
// next as its trail, which in Shift-JIS is one of 0x40..0xFC but 0x7F; in a
// run of such bytes the leads stand at even distance from the run's start)
// - in text settled as BIG5, the codes of Hong Kong's supplement (their
//   leads 0x81..0xA0, 0xC6..0xC8 and 0xF9..0xFE);
// - a UTF-8 sign of two bytes (U+00A0..U+00BF, U+00D7, U+00F7) standing
//   alone between bytes below 0x80 where the page reads a rare character
//   (GBK reads © as 漏, 1 in 40,000 characters of its text; Shift-JIS as two
//   half-width katakana): pasted UTF-8;
// - in text settled as GBK, a pair with a lead of 0xA1..0xA7 and a trail of
//   0x40..0x7E, which GBK leaves to its users and BIG5 gives its commonest
//   punctuation and characters: from there to the line's end both pages
//   read the pairs, and a stretch of such lines that BIG5 reads better by
//   24 bits turns the text to BIG5;
// - 4 KiB of the text with 256 control bytes (but backspace) or 64 NULs:
//   binary bytes, which no text of the page holds so densely.
// Line numbers are counted only where something is found.
#if defined(__GNUC__)
#define VARNU_SCAN_INLINE inline __attribute__((always_inline))
#else
#define VARNU_SCAN_INLINE inline
#endif

namespace varnu::cli {

namespace {

// The page the text settled as: what its walk is, and what else is looked for.
enum Page : int { kGbkPage, kBig5Page, kSjisPage };

inline Page PageOf(const JudgeState& s) {
  return s.settled_reading == 0 ? kGbkPage : s.settled_reading == 1 ? kBig5Page : kSjisPage;
}

constexpr std::uint64_t kEven = 0x5555555555555555ull;
constexpr std::uint32_t kChunkControls = 256;
constexpr std::uint32_t kChunkZeros = 64;
constexpr int kChunkShift = 12;
// A pair that GBK leaves to its users is itself a sign that the text has
// turned: the lines from there on need a lead of 24 bits, as UTF-8 does.
constexpr std::int64_t kRivalMargin = 24 * 4;  // quarter bits

// kLineWaits: a line that may be UTF-8 ran into the block's end; its bytes
// from its first of 0x80 or more wait for the next block, which most often
// shows it ill-formed at once.
enum LineState : std::uint8_t { kLineAscii, kLineScored, kLineBad, kLineWaits };

// The masks of the block before that the masks of a block look back on.
enum Before : int {
  kHigh,
  kFromC0,
  kFromE0,
  kFromF0,
  kLoneTrail,  // continuations that are trails
  kLoneLead,   // 0xC2, 0xC3 as leads
  kFree,       // below 0x80 and no trail
  kRivalLead,  // GBK: 0xA1..0xA7 as leads; BIG5: the leads of Hong Kong codes
  kSignStart,  // 0xE2, 0xF0
  kSignNext,   // 0x80, 0x9F
  kDigits,     // GBK: 0x30..0x39
  kWalk,       // the bytes that take the next as trail
  kBefore,
};
static_assert(kBefore == sizeof JudgeState{}.scan_before / sizeof(std::uint64_t));

struct Masks {
  std::uint64_t high = 0;      // 0x80 and more
  std::uint64_t feeds = 0;
  std::uint64_t low = 0;       // below 0x20
  std::uint64_t zeros = 0;
  std::uint64_t controls = 0;  // control bytes that text does not hold
  std::uint64_t backspaces = 0;
  std::uint64_t from_c0 = 0;   // 0xC0 and more
  std::uint64_t from_e0 = 0;
  std::uint64_t from_f0 = 0;
  std::uint64_t never = 0;     // 0xC0, 0xC1, 0xF5..0xFF: in no UTF-8
  std::uint64_t x80 = 0;
  std::uint64_t e2 = 0;
  std::uint64_t f0 = 0;
  std::uint64_t x9f = 0;
  std::uint64_t digits = 0;
  std::uint64_t c2c3 = 0;
  std::uint64_t rival = 0;        // GBK: 0xA1..0xA7; BIG5: 0x81..0xA0, 0xC6..0xC8, 0xF9..0xFE
  std::uint64_t ascii_trail = 0;  // GBK: 0x40..0x7E
  std::uint64_t sjis_lead = 0;    // Shift-JIS: 0x81..0x9F, 0xE0..0xFC
  std::uint64_t sjis_trail = 0;   // Shift-JIS: 0x40..0x7E, 0x80..0xFC
};

inline bool Between(std::uint8_t b, int low, int high) { return b >= low && b <= high; }

inline bool IsTextControl(std::uint8_t b) {
  return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == 0x1B || b == 0;
}

// The bytes below 0x20 but line feeds, one by one: rare in text.
void LowBytes(const std::uint8_t* p, Masks& m) {
  for (std::uint64_t odd = m.low & ~m.feeds; odd != 0; odd &= odd - 1) {
    const int i = __builtin_ctzll(odd);
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == 0) m.zeros |= bit;
    if (p[i] == 0x08) m.backspaces |= bit;
    else if (!IsTextControl(p[i])) m.controls |= bit;
  }
}

#if defined(__SSE2__)
inline __m128i Within(__m128i v, int low, int high) {
  const __m128i x = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
  const __m128i span = _mm_set1_epi8(static_cast<char>(high - low));
  return _mm_cmpeq_epi8(_mm_min_epu8(x, span), x);
}

inline std::uint64_t Bits16(__m128i v) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)) & 0xFFFF);
}

inline __m128i Is(__m128i v, int b) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b))); }

Masks Classify(const std::uint8_t* p, Page page) {
  const bool gbk = page == kGbkPage;
  Masks m;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const int shift = 16 * k;
    const std::uint64_t high = Bits16(v);
    m.high |= high << shift;
    m.feeds |= Bits16(Is(v, '\n')) << shift;
    m.low |= Bits16(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v)) << shift;
    m.controls |= Bits16(Is(v, 0x7F)) << shift;
    if (gbk) {
      // The last bytes of a four-byte sequence or a pair may be ASCII.
      m.digits |= Bits16(Within(v, 0x30, 0x39)) << shift;
      m.ascii_trail |= Bits16(Within(v, 0x40, 0x7E)) << shift;
    } else if (page == kSjisPage) {
      m.sjis_trail |= Bits16(_mm_or_si128(Within(v, 0x40, 0x7E), Within(v, 0x80, 0xFC))) << shift;
    }
    if (high == 0) continue;
    // Bits 6, 5 and 4 of each byte, moved to its top.
    const std::uint64_t b6 = Bits16(_mm_slli_epi16(v, 1));
    const std::uint64_t b5 = Bits16(_mm_slli_epi16(v, 2));
    const std::uint64_t b4 = Bits16(_mm_slli_epi16(v, 3));
    m.from_c0 |= (high & b6) << shift;
    m.from_e0 |= (high & b6 & b5) << shift;
    m.from_f0 |= (high & b6 & b5 & b4) << shift;
    m.never |= Bits16(_mm_or_si128(Is(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))), 0xC0),
                                   Is(_mm_adds_epu8(v, _mm_set1_epi8(10)), 0xFF))) << shift;
    m.x80 |= Bits16(Is(v, 0x80)) << shift;
    m.e2 |= Bits16(Is(v, 0xE2)) << shift;
    m.f0 |= Bits16(Is(v, 0xF0)) << shift;
    m.x9f |= Bits16(Is(v, 0x9F)) << shift;
    m.c2c3 |= Bits16(Within(v, 0xC2, 0xC3)) << shift;
    if (gbk) {
      m.rival |= Bits16(Within(v, 0xA1, 0xA7)) << shift;
    } else if (page == kSjisPage) {
      m.sjis_lead |= Bits16(_mm_or_si128(Within(v, 0x81, 0x9F), Within(v, 0xE0, 0xFC))) << shift;
    } else {
      m.rival |= Bits16(_mm_or_si128(_mm_or_si128(Within(v, 0x81, 0xA0), Within(v, 0xC6, 0xC8)),
                                     Within(v, 0xF9, 0xFE))) << shift;
    }
  }
  if ((m.low & ~m.feeds) != 0) LowBytes(p, m);
  return m;
}
#else
Masks Classify(const std::uint8_t* p, Page page) {
  const bool gbk = page == kGbkPage;
  Masks m;
  for (int i = 0; i < 64; ++i) {
    const std::uint8_t b = p[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (b >= 0x80) m.high |= bit;
    if (b == '\n') m.feeds |= bit;
    if (b < 0x20) m.low |= bit;
    if (b == 0x7F) m.controls |= bit;
    if (b >= 0xC0) m.from_c0 |= bit;
    if (b >= 0xE0) m.from_e0 |= bit;
    if (b >= 0xF0) m.from_f0 |= bit;
    if (b == 0xC0 || b == 0xC1 || b >= 0xF5) m.never |= bit;
    if (b == 0x80) m.x80 |= bit;
    if (b == 0xE2) m.e2 |= bit;
    if (b == 0xF0) m.f0 |= bit;
    if (b == 0x9F) m.x9f |= bit;
    if (Between(b, 0xC2, 0xC3)) m.c2c3 |= bit;
    if (gbk) {
      if (Between(b, 0x30, 0x39)) m.digits |= bit;
      if (Between(b, 0xA1, 0xA7)) m.rival |= bit;
      if (Between(b, 0x40, 0x7E)) m.ascii_trail |= bit;
    } else if (page == kSjisPage) {
      if (Between(b, 0x81, 0x9F) || Between(b, 0xE0, 0xFC)) m.sjis_lead |= bit;
      if (Between(b, 0x40, 0x7E) || Between(b, 0x80, 0xFC)) m.sjis_trail |= bit;
    } else if (Between(b, 0x81, 0xA0) || Between(b, 0xC6, 0xC8) || Between(b, 0xF9, 0xFE)) {
      m.rival |= bit;
    }
  }
  LowBytes(p, m);
  return m;
}
#endif

#if defined(VARNU_SCAN_AVX2)
VARNU_TARGET_BEGIN("avx2")
inline __m256i Within32(__m256i v, int low, int high) {
  const __m256i x = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(low)));
  const __m256i span = _mm256_set1_epi8(static_cast<char>(high - low));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(x, span), x);
}

inline std::uint64_t Bits32(__m256i v) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)));
}

inline __m256i Is32(__m256i v, int b) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(b))); }

// Classify with AVX2: the same masks, 32 bytes a step.
VARNU_SCAN_INLINE Masks ClassifyAvx2(const std::uint8_t* p, Page page) {
  const bool gbk = page == kGbkPage;
  Masks m;
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    const int shift = 32 * k;
    const std::uint64_t high = Bits32(v);
    m.high |= high << shift;
    m.feeds |= Bits32(Is32(v, '\n')) << shift;
    m.low |= Bits32(_mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v)) << shift;
    m.controls |= Bits32(Is32(v, 0x7F)) << shift;
    if (gbk) {
      m.digits |= Bits32(Within32(v, 0x30, 0x39)) << shift;
      m.ascii_trail |= Bits32(Within32(v, 0x40, 0x7E)) << shift;
    } else if (page == kSjisPage) {
      m.sjis_trail |= Bits32(_mm256_or_si256(Within32(v, 0x40, 0x7E), Within32(v, 0x80, 0xFC))) << shift;
    }
    if (high == 0) continue;
    const std::uint64_t b6 = Bits32(_mm256_slli_epi16(v, 1));
    const std::uint64_t b5 = Bits32(_mm256_slli_epi16(v, 2));
    const std::uint64_t b4 = Bits32(_mm256_slli_epi16(v, 3));
    m.from_c0 |= (high & b6) << shift;
    m.from_e0 |= (high & b6 & b5) << shift;
    m.from_f0 |= (high & b6 & b5 & b4) << shift;
    // 0xC0 and 0xC1 as 0xC0 without bit 0; 0xF5 and more as 0xFF plus 10.
    m.never |= Bits32(_mm256_or_si256(Is32(_mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(0xFE))), 0xC0),
                                      Is32(_mm256_adds_epu8(v, _mm256_set1_epi8(10)), 0xFF))) << shift;
    m.x80 |= Bits32(Is32(v, 0x80)) << shift;
    m.e2 |= Bits32(Is32(v, 0xE2)) << shift;
    m.f0 |= Bits32(Is32(v, 0xF0)) << shift;
    m.x9f |= Bits32(Is32(v, 0x9F)) << shift;
    m.c2c3 |= Bits32(Within32(v, 0xC2, 0xC3)) << shift;
    if (gbk) {
      m.rival |= Bits32(Within32(v, 0xA1, 0xA7)) << shift;
    } else if (page == kSjisPage) {
      m.sjis_lead |= Bits32(_mm256_or_si256(Within32(v, 0x81, 0x9F), Within32(v, 0xE0, 0xFC))) << shift;
    } else {
      m.rival |= Bits32(_mm256_or_si256(_mm256_or_si256(Within32(v, 0x81, 0xA0), Within32(v, 0xC6, 0xC8)),
                                        Within32(v, 0xF9, 0xFE))) << shift;
    }
  }
  if ((m.low & ~m.feeds) != 0) LowBytes(p, m);
  return m;
}
VARNU_TARGET_END

VARNU_TARGET_BEGIN("avx512f,avx512bw,avx512vl,avx2,popcnt,bmi")
inline __m512i Set64(int b) { return _mm512_set1_epi8(static_cast<char>(b)); }

inline std::uint64_t Within64(__m512i v, int low, int high) {
  return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, Set64(low)), Set64(high - low));
}

// Classify with AVX-512: each mask by one or two instructions.
VARNU_SCAN_INLINE Masks ClassifyAvx512(const std::uint8_t* p, Page page) {
  const bool gbk = page == kGbkPage;
  Masks m;
  const __m512i v = _mm512_loadu_si512(p);
  m.high = _mm512_movepi8_mask(v);
  m.feeds = _mm512_cmpeq_epi8_mask(v, Set64('\n'));
  m.low = _mm512_cmple_epu8_mask(v, Set64(0x1F));
  m.controls = _mm512_cmpeq_epi8_mask(v, Set64(0x7F));
  if (gbk) {
    m.digits = Within64(v, 0x30, 0x39);
    m.ascii_trail = Within64(v, 0x40, 0x7E);
  } else if (page == kSjisPage) {
    m.sjis_trail = Within64(v, 0x40, 0x7E) | Within64(v, 0x80, 0xFC);
  }
  if (m.high != 0) {
    m.from_c0 = m.high & _mm512_test_epi8_mask(v, Set64(0x40));
    m.from_e0 = m.from_c0 & _mm512_test_epi8_mask(v, Set64(0x20));
    m.from_f0 = m.from_e0 & _mm512_test_epi8_mask(v, Set64(0x10));
    m.never = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, Set64(0xFE)), Set64(0xC0)) |
              _mm512_cmpge_epu8_mask(v, Set64(0xF5));
    m.x80 = _mm512_cmpeq_epi8_mask(v, Set64(0x80));
    m.e2 = _mm512_cmpeq_epi8_mask(v, Set64(0xE2));
    m.f0 = _mm512_cmpeq_epi8_mask(v, Set64(0xF0));
    m.x9f = _mm512_cmpeq_epi8_mask(v, Set64(0x9F));
    m.c2c3 = Within64(v, 0xC2, 0xC3);
    if (page == kSjisPage)
      m.sjis_lead = Within64(v, 0x81, 0x9F) | Within64(v, 0xE0, 0xFC);
    else
      m.rival = gbk ? Within64(v, 0xA1, 0xA7) : Within64(v, 0x81, 0xA0) | Within64(v, 0xC6, 0xC8) | Within64(v, 0xF9, 0xFE);
  }
  if ((m.low & ~m.feeds) != 0) LowBytes(p, m);
  return m;
}
VARNU_TARGET_END
#endif

inline std::uint64_t Back(std::uint64_t now, std::uint64_t before, int n) {
  return (now << n) | (before >> (64 - n));
}

inline std::uint64_t Below(int n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

inline int Lowest(std::uint64_t m) { return m != 0 ? __builtin_ctzll(m) : 64; }

// The leads of the walk in a block: `walk` holds the bytes that take the
// next as trail; `open` says that the block's first byte is a trail.
std::uint64_t Leads(std::uint64_t walk, bool open) {
  const std::uint64_t starts = walk & ~(walk << 1);
  std::uint64_t even = starts & kEven;
  // A run going on from the block before: its parity is that of `open`.
  if ((walk & 1) != 0) {
    even &= ~std::uint64_t{1};
    if (!open) even |= 1;
  }
  const std::uint64_t even_runs = walk & ~(walk + even);
  return (even_runs & kEven) | (walk & ~even_runs & ~kEven);
}

struct Block {
  const std::uint8_t* p;
  std::uint64_t at;  // the offset of p[0]
  Masks m;
  std::uint64_t leads = 0;
  std::uint64_t trails = 0;
  std::uint64_t errors = 0;  // bytes where UTF-8 is ill-formed
  // Byte i of the text from the block's start, i >= -3.
  std::uint8_t Byte(const JudgeState& s, int i) const { return i >= 0 ? p[i] : s.scan_last[3 + i]; }
  std::uint64_t LineOf(const JudgeState& s, int i) const {
    return s.scan_lines + static_cast<std::uint64_t>(__builtin_popcountll(m.feeds & Below(i < 0 ? 0 : i))) + 1;
  }
};

// The second and first bytes of a UTF-8 sign of two bytes as the walk reads
// them: a trail after its lead, or in Shift-JIS a byte alone after one.
inline std::uint64_t LoneTrails(const Masks& m, const Block& b, Page page) {
  const std::uint64_t cont = m.high & ~m.from_c0;
  return page == kSjisPage ? cont & ~m.sjis_lead & ~b.trails : cont & b.trails;
}

inline std::uint64_t LoneLeads(const Masks& m, const Block& b, Page page) {
  return page == kSjisPage ? m.c2c3 & ~b.trails : m.c2c3 & b.leads;
}

void NoteHkscs(JudgeState& s, std::uint64_t at) {
  if (s.hkscs < 4) s.first_hkscs[s.hkscs] = at;
  ++s.hkscs;
}

void NotePasted(JudgeState& s, const Block& b, int first) {
  if (s.pasted != 0) return;
  s.pasted = b.at + static_cast<std::uint64_t>(first) + 1;
  s.pasted_line = b.LineOf(s, first);
}

// The sign `code` in UTF-8 stands alone; the page reads its two bytes as
// one character.
bool PastedAlone(const JudgeState& s, std::uint8_t lead, std::uint8_t trail) {
  const std::uint32_t code = (std::uint32_t{lead & 0x1Fu} << 6) | (trail & 0x3Fu);
  if (!((code >= 0xA0 && code <= 0xBF) || code == 0xD7 || code == 0xF7)) return false;
  const Page settled = PageOf(s);
  const std::int64_t page = settled == kGbkPage    ? judge_costs::GbkPair(lead, trail)
                            : settled == kBig5Page ? judge_costs::Big5Pair(lead, trail)
                                                   : judge_costs::SjisSingles(lead, trail);
  return page >= judge_costs::Bits(15) && page >= judge_costs::Unicode(code);
}

// What the readings must not miss, in the order of the text: the signs of
// pasted UTF-8, four-byte sequences, Hong Kong codes.
void Sightings(JudgeState& s, const Block& b, Page page) {
  const Masks& m = b.m;
  const std::uint64_t* before = s.scan_before;
  // Quotation marks and dashes (E2 80 93..9D), emoji (F0 9F 8C..AB 80..BF),
  // found at their last byte.
  std::uint64_t signs = (Back(m.e2, before[kSignStart], 2) & Back(m.x80, before[kSignNext], 1)) |
                        (Back(m.f0, before[kSignStart], 3) & Back(m.x9f, before[kSignNext], 2));
  for (; signs != 0 && s.pasted == 0; signs &= signs - 1) {
    const int i = __builtin_ctzll(signs);
    const std::uint8_t c = b.Byte(s, i);
    if (b.Byte(s, i - 2) == 0xE2 && b.Byte(s, i - 1) == 0x80) {
      if (c == 0x93 || c == 0x94 || c == 0x98 || c == 0x99 || c == 0x9C || c == 0x9D) NotePasted(s, b, i - 2);
    } else if (b.Byte(s, i - 3) == 0xF0 && Between(b.Byte(s, i - 1), 0x8C, 0xAB) && Between(c, 0x80, 0xBF)) {
      NotePasted(s, b, i - 3);
    }
  }
  // A UTF-8 sign alone, found at the byte after it: the two before it a lead
  // of 0xC2 or 0xC3 and a continuation (in the page a lead and its trail; in
  // Shift-JIS two bytes alone), the one before those below 0x80 and no trail.
  const std::uint64_t free = ~m.high & ~b.trails;
  std::uint64_t alone = ~m.high & Back(LoneTrails(m, b, page), before[kLoneTrail], 1) &
                        Back(LoneLeads(m, b, page), before[kLoneLead], 2) & Back(free, before[kFree], 3);
  for (; alone != 0; alone &= alone - 1) {
    const int i = __builtin_ctzll(alone);
    const std::uint64_t start = b.at + static_cast<std::uint64_t>(i) - 2;
    if (PastedAlone(s, b.Byte(s, i - 2), b.Byte(s, i - 1)) && (s.pasted == 0 || start + 1 < s.pasted)) {
      s.pasted = start + 1;
      s.pasted_line = b.LineOf(s, i - 2);
    }
  }
  if (page == kGbkPage) {
    // A lead, a digit, a lead, a digit: found at the second digit.
    const std::uint64_t walk = m.high & ~m.x80;
    std::uint64_t four = m.digits & Back(m.digits, before[kDigits], 2) & Back(walk, before[kWalk], 1) &
                         Back(walk, before[kWalk], 3);
    if (four != 0) {
      for (; four != 0; four &= four - 1) {
        const int i = __builtin_ctzll(four);
        if (b.Byte(s, i - 1) == 0xFF || b.Byte(s, i - 3) == 0xFF) continue;
        if (s.four_byte++ == 0) s.first_four_byte = b.at + static_cast<std::uint64_t>(i) - 3;
      }
    }
  } else if (page == kBig5Page) {
    // Hong Kong codes, at their trails.
    for (std::uint64_t t = Back(m.rival & b.leads, before[kRivalLead], 1) & b.trails; t != 0; t &= t - 1) {
      const int i = __builtin_ctzll(t);
      if (judge_costs::HkscsOnly(b.Byte(s, i - 1), b.Byte(s, i))) NoteHkscs(s, b.at + static_cast<std::uint64_t>(i) - 1);
    }
  }
}

void EndRivalLine(JudgeState& s) {
  s.rival_line = false;
  s.rival_lead_waits = false;
  const std::int64_t gain = s.rival_gain;
  if (gain < s.rival_low) {
    s.rival_low = gain;
    s.rival_pending = true;
  } else if (!s.rival_pending && gain - s.rival_low > kRivalMargin && s.turned[0] == 0) {
    s.turned[0] = 1 + 1;  // BIG5's reading, plus 1
    s.turned_at[0] = s.rival_start;
    s.turned_line[0] = s.rival_start_line;
  }
}

inline std::int64_t RivalPair(std::uint8_t lead, std::uint8_t trail) {
  return judge_costs::GbkPair(lead, trail) - judge_costs::Big5Pair(lead, trail);
}

// The pairs of this line from bit `from` on, up to its line feed (or the
// block's end), in GBK and in BIG5. Returns the bit after the line feed, or 64.
int ReadRival(JudgeState& s, const Block& b, int from) {
  const std::uint64_t rest = ~Below(from);
  const int end = Lowest(b.m.feeds & rest);
  for (std::uint64_t m = b.leads & rest & Below(end); m != 0; m &= m - 1) {
    const int i = __builtin_ctzll(m);
    if (i == 63) {
      s.rival_lead_waits = true;
      break;
    }
    s.rival_gain += RivalPair(b.p[i], b.p[i + 1]);
  }
  if (end == 64) return 64;
  EndRivalLine(s);
  return end + 1;
}

// BIG5 in text settled as GBK.
void ReadBig5(JudgeState& s, const Block& b) {
  int from = 0;
  if (s.rival_line) {
    if (s.rival_lead_waits) {
      s.rival_gain += RivalPair(s.scan_last[2], b.p[0]);
      s.rival_lead_waits = false;
    }
    from = ReadRival(s, b, 0);
  }
  const std::uint64_t triggers = Back(b.m.rival & b.leads, s.scan_before[kRivalLead], 1) & b.trails & b.m.ascii_trail;
  while (from < 64) {
    const std::uint64_t next = triggers & ~Below(from);
    if (next == 0) break;
    const int i = __builtin_ctzll(next) - 1;  // the lead
    // A line that is UTF-8 is no BIG5: its bytes may pair so by chance. The
    // part of the line in the block must hold an ill-formed byte.
    const int t = i + 1;
    const std::uint64_t feeds = b.m.feeds;
    const std::uint64_t before_feeds = feeds & Below(t);
    const int start = before_feeds != 0 ? 64 - __builtin_clzll(before_feeds) : 0;
    const std::uint64_t line = ~Below(start) & Below(Lowest(feeds & ~Below(t)));
    if ((b.errors & line) == 0 && !(start == 0 && s.scan_line == kLineBad)) {
      from = t + 1;
      continue;
    }
    s.rival_line = true;
    if (s.rival_pending) {
      s.rival_pending = false;
      s.rival_start = b.at + static_cast<std::uint64_t>(i);
      s.rival_start_line = b.LineOf(s, i);
    }
    if (i < 0) {
      s.rival_gain += RivalPair(s.scan_last[2], b.p[0]);
      from = ReadRival(s, b, 1);
    } else {
      from = ReadRival(s, b, i);
    }
  }
}

// The counts that the scan keeps itself, kept as they are while a line is
// scored byte by byte.
struct Counts {
  std::uint64_t lines, high_bytes, controls, zero_units, zeros[2], four_byte, first_four_byte, hkscs,
      first_hkscs[4], pasted, pasted_line;
};

Counts Keep(const JudgeState& s) {
  return {s.lines,      s.high_bytes,       s.controls, s.zero_units, {s.zeros[0], s.zeros[1]},
          s.four_byte,  s.first_four_byte,  s.hkscs,
          {s.first_hkscs[0], s.first_hkscs[1], s.first_hkscs[2], s.first_hkscs[3]},
          s.pasted,     s.pasted_line};
}

void Restore(JudgeState& s, const Counts& c) {
  s.lines = c.lines;
  s.high_bytes = c.high_bytes;
  s.controls = c.controls;
  s.zero_units = c.zero_units;
  s.zeros[0] = c.zeros[0];
  s.zeros[1] = c.zeros[1];
  s.four_byte = c.four_byte;
  s.first_four_byte = c.first_four_byte;
  s.hkscs = c.hkscs;
  for (int i = 0; i < 4; ++i) s.first_hkscs[i] = c.first_hkscs[i];
  s.pasted = c.pasted;
  s.pasted_line = c.pasted_line;
}

// Scores the line from bit `from` to its line feed, the block's end or
// `limit`, byte by byte; returns where it stopped (after the line feed).
int ScoreLine(JudgeState& s, const std::uint8_t* p, std::uint64_t at, std::uint64_t lines, int from, int limit) {
  const Counts kept = Keep(s);
  const std::uint64_t offset = s.offset;
  s.offset = at + static_cast<std::uint64_t>(from);
  s.lines = lines;
  s.scan_scored = true;
  int i = from;
  while (i < limit) {
    const std::uint8_t c = p[i++];
    judge_lines::Score(s, c);
    if (s.line_bad) {
      // Not UTF-8: what it cost is given back, and the rest passed over.
      std::memcpy(s.cost, s.line_cost, sizeof s.line_cost);
      s.line_bad = false;
      s.scan_line = c == '\n' ? kLineAscii : kLineBad;
      break;
    }
    if (c == '\n') {
      s.scan_line = kLineAscii;
      break;
    }
  }
  Restore(s, kept);
  s.offset = offset;
  return i;
}

// A line that was not UTF-8 ended: every stretch starts afresh, once for
// any number of such lines.
void EndBadLine(JudgeState& s) {
  if (!s.scan_scored) return;
  s.scan_scored = false;
  judge_lines::EndStretches(s);
}

// Most blocks hold no line that may be UTF-8: each of their lines is ASCII
// or has a byte where UTF-8 is ill-formed. Then the lines need no more than
// the state of the last one, and a fresh start of the stretches if one that
// was not UTF-8 ended. False when a line must be read.
// The first of `marks` (or the line feed) in each line that starts at a bit
// of `starts`: a borrow from each start stops at the first mark or line feed
// at or above it, which lies in its line.
inline std::uint64_t FirstInLine(std::uint64_t marks, std::uint64_t feeds, std::uint64_t starts) {
  const std::uint64_t t = marks | feeds;
  return t & ~(t - starts);
}

bool QuietLines(JudgeState& s, const Masks& m, std::uint64_t errors, int limit) {
  const std::uint64_t text = Below(limit);
  const std::uint64_t feeds = m.feeds;
  const std::uint64_t first = Below(Lowest(feeds) + 1) & text;  // the line the block starts in
  // A line that was not UTF-8 before the block goes on so.
  const bool first_bad = (errors & first) != 0 || s.scan_line == kLineBad;
  if ((m.high & first) != 0 && !first_bad) return false;
  if (feeds == 0) {
    s.scan_line = first_bad ? kLineBad : kLineAscii;
    return true;
  }
  // The lines after it: those that end in the block hold an ill-formed
  // byte where they hold a byte of 0x80 or more (the first of either in
  // the line is not its line feed); the last, cut by the block's end, too.
  const std::uint64_t rest = text & ~first;
  const std::uint64_t starts = (feeds << 1) & rest;
  const std::uint64_t clean = FirstInLine(errors & rest, feeds, starts);
  const std::uint64_t plain = FirstInLine(m.high & rest, feeds, starts);
  const int last_feed = 63 - __builtin_clzll(feeds);
  const std::uint64_t last = text & ~Below(last_feed + 1);
  if ((feeds & rest & clean & ~plain) != 0) return false;
  if ((m.high & last) != 0 && (errors & last) == 0) return false;
  if (first_bad || (errors & rest & Below(last_feed)) != 0) EndBadLine(s);
  s.scan_line = (m.high & last) != 0 ? kLineBad : kLineAscii;
  return true;
}

// The lines as UTF-8; `limit` is where the text ends in the block (64 but
// at the end).
int ScoreLine(JudgeState& s, const Block& b, int from, int limit) {
  return ScoreLine(s, b.p, b.at, b.LineOf(s, from) - 1, from, limit);
}

void ReadLines(JudgeState& s, const Block& b, int limit) {
  const Masks& m = b.m;
  const std::uint64_t errors = b.errors;
  if (s.scan_line == kLineWaits) {
    const std::uint64_t first = Below(Lowest(m.feeds) + 1) & Below(limit);
    if ((errors & first) != 0) {
      s.scan_line = kLineBad;  // never scored
    } else {
      // UTF-8 on into this block: the bytes that waited are scored first.
      judge_lines::StartAfter(s, s.scan_wait_before);
      std::memcpy(s.line_cost, s.cost, sizeof s.line_cost);
      s.scan_line = kLineScored;
      ScoreLine(s, s.scan_wait, s.scan_wait_at, s.scan_wait_lines, 0, s.scan_wait_size);
    }
  }
  if (s.scan_line != kLineScored && QuietLines(s, m, errors, limit)) return;
  int i = 0;
  while (i < limit) {
    if (s.scan_line == kLineScored) {
      i = ScoreLine(s, b, i, limit);
      continue;
    }
    const int feed = Lowest(m.feeds & ~Below(i));
    if (s.scan_line == kLineBad) {
      if (feed >= limit) return;
      EndBadLine(s);
      s.scan_line = kLineAscii;
      i = feed + 1;
      continue;
    }
    // ASCII so far: from its first byte of 0x80 or more, a line with an
    // ill-formed byte is passed over; one without is scored.
    const std::uint64_t line = ~Below(i) & Below(feed < limit ? feed : limit);
    const std::uint64_t high = m.high & line;
    if (high == 0) {
      if (feed >= limit) return;
      i = feed + 1;
      continue;
    }
    if ((errors & line) != 0) {
      if (feed >= limit) {
        s.scan_line = kLineBad;
        return;
      }
      EndBadLine(s);
      i = feed + 1;
      continue;
    }
    const int first = __builtin_ctzll(high);
    const std::uint8_t before = b.Byte(s, first - 1) == '\n' ? ' ' : b.Byte(s, first - 1);
    if (feed >= 64 && limit == 64) {
      s.scan_line = kLineWaits;
      s.scan_wait_before = before;
      s.scan_wait_at = b.at + static_cast<std::uint64_t>(first);
      s.scan_wait_lines = b.LineOf(s, first) - 1;
      s.scan_wait_size = static_cast<std::uint8_t>(64 - first);
      std::memcpy(s.scan_wait, b.p + first, s.scan_wait_size);
      return;
    }
    judge_lines::StartAfter(s, before);
    std::memcpy(s.line_cost, s.cost, sizeof s.line_cost);
    s.scan_line = kLineScored;
    i = ScoreLine(s, b, first, limit);
  }
}

// The block's masks at hand: what the scan does with them, inlined into a
// function for each kind of processor (with AVX2 its counts of bits are an
// instruction each).
VARNU_SCAN_INLINE void ScanMasks(JudgeState& s, const std::uint8_t* p, int limit, const Masks& masks) {
  const Page page = PageOf(s);
  const bool gbk = page == kGbkPage;
  Block b{p, s.scan_offset, masks};
  Masks& m = b.m;
  const std::uint64_t text = Below(limit);
  m.feeds &= text;
  m.high &= text;
  // The counts of the whole text, and binary bytes counted by the 4 KiB.
  const std::uint64_t zeros = m.zeros & text;
  s.high_bytes += static_cast<std::uint64_t>(__builtin_popcountll(m.high));
  if ((m.controls | m.backspaces | zeros) != 0) {
    s.controls += static_cast<std::uint64_t>(__builtin_popcountll((m.controls | m.backspaces) & text));
    s.zeros[0] += static_cast<std::uint64_t>(__builtin_popcountll(zeros & kEven));
    s.zeros[1] += static_cast<std::uint64_t>(__builtin_popcountll(zeros & ~kEven));
    s.zero_units += static_cast<std::uint64_t>(__builtin_popcountll(zeros & (zeros << 1) & ~kEven));
  }
  if ((b.at & ((1u << kChunkShift) - 1)) == 0) s.chunk_controls = s.chunk_zeros = 0;
  if ((m.controls | zeros) != 0) {
    s.chunk_controls += static_cast<std::uint32_t>(__builtin_popcountll(m.controls & text));
    s.chunk_zeros += static_cast<std::uint32_t>(__builtin_popcountll(zeros));
    if (s.binary_from == 0 && (s.chunk_controls >= kChunkControls || s.chunk_zeros >= kChunkZeros))
      s.binary_from = (b.at >> kChunkShift << kChunkShift) + 1;
  }
  const std::uint64_t walk = gbk ? m.high & ~m.x80 : page == kBig5Page ? m.high : m.sjis_lead;
  if (walk != 0 || s.scan_open) {
    b.leads = Leads(walk, s.scan_open);
    b.trails = (b.leads << 1) | (s.scan_open ? 1 : 0);
    // A Shift-JIS lead whose next byte is no trail stands alone; that byte
    // is no lead either, so the leads after it stand as they are.
    if (page == kSjisPage) b.trails &= m.sjis_trail;
  }
  {
    // Where UTF-8 wants a continuation and where it has one differ: the line
    // is not UTF-8 (a lead cut by its line feed leaves it UTF-8 before it).
    const std::uint64_t* before = s.scan_before;
    const std::uint64_t high_before = Back(m.high, before[kHigh], 1);
    const std::uint64_t must = Back(m.from_c0, before[kFromC0], 1) |
                               (Back(m.from_e0, before[kFromE0], 2) & high_before) |
                               (Back(m.from_f0, before[kFromF0], 3) & Back(m.high, before[kHigh], 2) & high_before);
    b.errors = (((m.high & ~m.from_c0) ^ must) | m.never) & ~m.feeds & text;
  }
  Sightings(s, b, page);
  if (gbk && (s.rival_line ||
              (Back(m.rival & b.leads, s.scan_before[kRivalLead], 1) & b.trails & m.ascii_trail) != 0))
    ReadBig5(s, b);
  ReadLines(s, b, limit);
  std::uint64_t* before = s.scan_before;
  before[kHigh] = m.high;
  before[kFromC0] = m.from_c0;
  before[kFromE0] = m.from_e0;
  before[kFromF0] = m.from_f0;
  before[kLoneTrail] = LoneTrails(m, b, page);
  before[kLoneLead] = LoneLeads(m, b, page);
  before[kFree] = ~m.high & ~b.trails;
  before[kRivalLead] = m.rival & b.leads;
  before[kSignStart] = m.e2 | m.f0;
  before[kSignNext] = m.x80 | m.x9f;
  before[kDigits] = m.digits;
  before[kWalk] = walk;
  s.scan_open = (b.leads >> 63) != 0;
  std::memcpy(s.scan_last, p + 61, 3);
  s.scan_lines += static_cast<std::uint64_t>(__builtin_popcountll(m.feeds));
  s.scan_offset = b.at + 64;
}

void ScanBlockSse2(JudgeState& s, const std::uint8_t* p, int limit) {
  ScanMasks(s, p, limit, Classify(p, PageOf(s)));
}

#if defined(VARNU_SCAN_AVX2)
VARNU_TARGET_BEGIN("avx2,popcnt,bmi")
void ScanBlockAvx2(JudgeState& s, const std::uint8_t* p, int limit) {
  ScanMasks(s, p, limit, ClassifyAvx2(p, PageOf(s)));
}
VARNU_TARGET_END

VARNU_TARGET_BEGIN("avx512f,avx512bw,avx512vl,avx2,popcnt,bmi")
void ScanBlockAvx512(JudgeState& s, const std::uint8_t* p, int limit) {
  ScanMasks(s, p, limit, ClassifyAvx512(p, PageOf(s)));
}
VARNU_TARGET_END
#endif

unsigned g_scan_kernels = ~0u;  // the kernels the scan may use (the tests try each)

void ScanBlock(JudgeState& s, const std::uint8_t* p, int limit) {
#if defined(VARNU_SCAN_AVX2)
  const unsigned has = ProcessorFeatures() & g_scan_kernels;
  constexpr unsigned kAvx2 = kAvx2Feature | kPopcntFeature | kBmi1Feature;
  if ((has & (kAvx2 | kAvx512Feature)) == (kAvx2 | kAvx512Feature)) {
    ScanBlockAvx512(s, p, limit);
    return;
  }
  if ((has & kAvx2) == kAvx2) {
    ScanBlockAvx2(s, p, limit);
    return;
  }
#endif
  ScanBlockSse2(s, p, limit);
}

std::uint64_t FeedsIn(const std::uint8_t* p, std::size_t n) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < n; ++i) count += p[i] == '\n';
  return count;
}

}  // namespace

void ScanSettled(JudgeState& s, const std::uint8_t* data, std::size_t size) {
  if (!s.scan_on || size == 0) return;
  // The bytes of this piece not scanned or held yet.
  const std::uint64_t piece = s.offset - size;
  const std::uint64_t next = s.scan_offset + s.scan_held_size;
  if (next >= s.offset) return;
  const std::uint8_t* p = data + (next > piece ? next - piece : 0);
  const std::uint8_t* const end = data + size;
  if (s.scan_held_size != 0) {
    const std::size_t want = 64 - s.scan_held_size;
    const std::size_t n = static_cast<std::size_t>(end - p) < want ? static_cast<std::size_t>(end - p) : want;
    std::memcpy(s.scan_held + s.scan_held_size, p, n);
    s.scan_held_size = static_cast<std::uint8_t>(s.scan_held_size + n);
    p += n;
    if (s.scan_held_size == 64) {
      ScanBlock(s, s.scan_held, 64);
      s.scan_held_size = 0;
    }
  }
  for (; end - p >= 64; p += 64) ScanBlock(s, p, 64);
  if (p < end) {
    std::memcpy(s.scan_held, p, static_cast<std::size_t>(end - p));
    s.scan_held_size = static_cast<std::uint8_t>(end - p);
  }
  s.lines = s.scan_lines + FeedsIn(s.scan_held, s.scan_held_size);
}

void LimitSettledScan(unsigned features) { g_scan_kernels = features; }

void FinishSettledScan(JudgeState& s) {
  if (!s.scan_on) return;
  std::uint8_t block[64];
  std::memset(block, '\n', sizeof block);
  std::memcpy(block, s.scan_held, s.scan_held_size);
  const int limit = s.scan_held_size;
  // The bytes after the text are line feeds to the signs, and no bytes to
  // the lines, whose last Judge() ends.
  ScanBlock(s, block, limit);
  if (s.rival_line) EndRivalLine(s);
  s.lines = s.scan_lines;
  s.scan_held_size = 0;
}

}  // namespace varnu::cli
