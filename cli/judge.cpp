#include "cli/judge.h"

#include "cli/inspect.h"
#include "cli/judge_settled.h"
#include "cli/judge_utf8_scan.h"

#include <algorithm>
#include <cstring>

#include "base/grid.h"
#include "engine/unit_scan.h"
#include "tables/judge_frequency_table.h"
#include "tables/judge_reading_tables.h"

#include "engine/processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 where the processor has it; not in Windows builds, whose compiler
// does not align the stack for spilled 32-byte registers.
#if defined(__SSE2__) && defined(VARNU_X86) && !defined(_WIN32)
#include <immintrin.h>
#define VARNU_JUDGE_AVX2 1
#endif

// The judgement reads a text fifteen ways (GBK with GB18030's four-byte
// sequences, BIG5 with the codes of Hong Kong's supplement, Shift-JIS,
// UTF-8, EUC-KR/CP949, EUC-JP, seven single-byte pages, UTF-16LE and
// UTF-16BE) and adds up, for each reading, the cost of each of its
// characters: -log2 of the character's frequency in real text of that
// encoding (tables/judge_frequency_table.h, tables/judge_reading_tables.h),
// a flat penalty for a sequence the encoding does not allow, for UTF-8 the
// cost of the change of script from one character to the next (accented
// letters inside words are cheap, a lone Cyrillic letter after a Greek one
// is not), and for a single-byte page the cost of each letter after the one
// before it (a Russian word is cheap in KOI8-R, a run of GBK's bytes read
// as Cyrillic is not). ASCII costs the same in every byte reading, so only
// the bytes of 0x80 and more, NULs and the characters beside them tell the
// readings apart. The mode's page is refused when another reading costs
// clearly less, over the whole text or over a stretch of it.
namespace varnu::cli {

namespace {

enum Reading {
  kGbkReading,
  kBig5Reading,
  kSjisReading,
  kUtf8Reading,
  kEucKrReading,
  kEucJpReading,
  kSingleByteReading,  // the first of kJudgeSingleBytePages, in the order of the tables
  kIso8859_2Reading = kSingleByteReading + 1,
  kCp1250Reading = kSingleByteReading + 2,
  kCp1251Reading = kSingleByteReading + 3,
  kCp1254Reading = kSingleByteReading + 6,
  kUtf16LeReading = kSingleByteReading + kJudgeSingleBytePages,
  kUtf16BeReading,
};
static_assert(kUtf16BeReading + 1 == kJudgeReadings && kUtf16LeReading == kJudgeByteReadings);

constexpr Encoding kEncodingOf[kJudgeReadings] = {
    Encoding::kGbk,       Encoding::kBig5,   Encoding::kSjis,   Encoding::kUtf8,      Encoding::kEucKr,
    Encoding::kEucJp,     Encoding::kCp1252, Encoding::kIso8859_2, Encoding::kCp1250, Encoding::kCp1251,
    Encoding::kKoi8,      Encoding::kIso8859_7, Encoding::kCp1254, Encoding::kUtf16Le, Encoding::kUtf16Be};

enum Phase : std::uint8_t {
  kWindow,   // every byte scored, in every reading
  kSources,  // settled: the readings of the sources alone
  kDone,     // a byte order mark decided
};

// Costs in quarter bits.
constexpr std::int64_t Bits(double bits) { return static_cast<std::int64_t>(bits * 4 + (bits < 0 ? -0.5 : 0.5)); }
constexpr std::int64_t kIllFormed = Bits(24);      // a sequence the reading does not allow
constexpr std::int64_t kAsciiCharacter = Bits(5);  // a printable ASCII character, tab, line feed, return
constexpr std::int64_t kControl = Bits(14);        // another control character: rare in text
constexpr std::int64_t kNul = Bits(9);              // NUL: strings end with one, UTF-16 text has one a letter
constexpr std::int64_t kAsciiPair = Bits(12);       // UTF-16: a unit of two ASCII bytes, unscored
constexpr std::int64_t kSupplementary = Bits(22);  // a character above U+FFFF
constexpr std::int64_t kUtf16Prior = Bits(8);      // UTF-16 without a byte order mark is rare
// UTF-16 without a byte order mark and without the zero bytes of ASCII
// must lead by this much: two bytes of CJK in UTF-16 are also a legacy
// character, so short lists of names read both ways.
constexpr std::int64_t kUtf16BareLead = Bits(32);
constexpr std::int64_t kFourByte = Bits(16);       // GB18030: a four-byte sequence (rare characters)
constexpr std::int64_t kHkscsCode = Bits(20);      // BIG5: a code of Hong Kong's supplement (rare but for Cantonese)
constexpr std::int64_t kJisX0212 = Bits(20);       // EUC-JP: a three-byte code of the supplementary kanji
constexpr std::int64_t kLoneEuro = Bits(16);       // GBK: 0x80 alone, the euro sign of code page 936
constexpr std::int64_t kLatinPrior = Bits(4);      // the likely reading: a Latin page other than CP1252
constexpr std::int64_t kIso8859_2Prior = Bits(3);  // and ISO-8859-2 beyond that
constexpr std::int64_t kShortEucPrior = Bits(6);
constexpr std::int64_t kShortSingleBytePrior = Bits(4);
constexpr std::int64_t kLoneBytePrior = Bits(8);
constexpr std::int64_t kGbkJapanesePrior = Bits(2);

// The verdict: the mode's page is refused when a Unicode reading costs
// kUnicodeMargin less, another of the three legacy pages kLegacyMargin less
// (they share their grids, so short text is often plausible in two),
// EUC-KR or EUC-JP kEucMargin less, or a single-byte page kSingleByteMargin
// less (see Margin for short texts). A stretch of the text refuses the page when UTF-8 reads it
// kStretchUnicodeMargin better, or another legacy page kStretchLegacyMargin
// better (a stretch may hold nothing but a table of symbols, which the
// pages share least). A text settles early when its best reading leads the
// next by kClearLead.
constexpr std::int64_t kUnicodeMargin = Bits(0);
constexpr std::int64_t kLoneLetterMargin = Bits(2);
constexpr std::int64_t kLegacyMargin = Bits(24);
constexpr std::int64_t kEucMargin = Bits(13);
constexpr std::int64_t kEucJpMargin = Bits(6);
constexpr std::int64_t kSingleByteMargin = Bits(4);
constexpr std::int64_t kInnerMargin = Bits(8);
constexpr std::int64_t kUtf8SourceMargin = Bits(24);
constexpr std::int64_t kStretchUnicodeMargin = Bits(24);
constexpr std::int64_t kStretchLegacyMargin = Bits(96);
constexpr std::int64_t kClearLead = Bits(256);

constexpr std::int64_t ClassCost(int c) {
  return c == kJudgeNotACharacter ? kIllFormed : Bits(kJudgeCostBase + kJudgeCostStep * c);
}

struct ClassCosts {
  std::int64_t of[16];
};
constexpr ClassCosts MakeClassCosts() {
  ClassCosts out{};
  for (int c = 0; c < 16; ++c) out.of[c] = ClassCost(c);
  return out;
}
constexpr ClassCosts kClassCost = MakeClassCosts();

constexpr ClassCosts MakePairCosts() {
  ClassCosts out{};
  for (int c = 0; c < 16; ++c) out.of[c] = c == kJudgeNotACharacter ? kIllFormed : Bits(kJudgePairStep * c);
  return out;
}
constexpr ClassCosts kPairCost = MakePairCosts();

inline int ClassAt(const std::uint8_t* table, int cell) { return (table[cell >> 1] >> ((cell & 1) * 4)) & 15; }

inline std::int64_t CellCost(const std::uint8_t* table, int cell) {
  return cell == kNoCell ? kIllFormed : kClassCost.of[ClassAt(table, cell)];
}

// Plain ASCII: the bytes that runs of ASCII are skipped over.
inline bool IsPlainAscii(std::uint32_t b) { return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r'; }

// A control byte that text does not hold: not tab, line feed, form feed,
// return or escape.
inline bool IsBinaryControl(std::uint8_t b) {
  return (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r' && b != 0x1B && b != 0) || b == 0x7F;
}

inline std::int64_t AsciiCost(std::uint32_t b) { return b == 0 ? kNul : IsPlainAscii(b) ? kAsciiCharacter : kControl; }

inline std::int64_t UnicodeCost(std::uint32_t code) {
  // Above U+FFFF: the planes of ideographs and of tags; the rest is
  // unassigned or private.
  if (code >= 0x10000) return code < 0x40000 || (code >= 0xE0000 && code < 0xE0200) ? kSupplementary : kIllFormed;
  if (code < 0x80) return AsciiCost(code);
  return kClassCost.of[ClassAt(JudgeUnicodeClasses, static_cast<int>(code))];
}

// A Shift-JIS byte that starts no double-byte code: half-width katakana, or
// ill-formed.
inline std::int64_t SjisStrayCost(std::uint8_t b) {
  if (b >= 0xA1 && b <= 0xDF) return kClassCost.of[ClassAt(JudgeSjisKatakanaClasses, b - 0xA1)];
  return kIllFormed;
}

// The scripts between which the UTF-8 reading pays for a change.
enum Script : std::uint8_t { kSpace, kAsciiLetter, kLatin, kGreek, kCyrillic, kCjk, kSign, kOther, kScripts };

inline Script AsciiScript(std::uint32_t b) {
  return ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') ? kAsciiLetter : kSpace;
}

Script ScriptOf(std::uint32_t c) {
  if (c < 0x80) return AsciiScript(c);
  if (c < 0xC0) return kSign;
  if (c < 0x250) return (c == 0xD7 || c == 0xF7) ? kSign : kLatin;
  if (c < 0x370) return kOther;
  if (c < 0x400) return kGreek;
  if (c < 0x530) return kCyrillic;
  if (c >= 0x1E00 && c < 0x1F00) return kLatin;
  if (c >= 0x1F00 && c < 0x2000) return kGreek;
  if (c >= 0x2000 && c < 0x2C00) return kSign;
  if ((c >= 0x2E80 && c < 0xA000) || (c >= 0xAC00 && c < 0xD7B0) || (c >= 0xF900 && c < 0xFB00) ||
      (c >= 0xFE30 && c < 0xFE50) || (c >= 0xFF00 && c < 0xFFF0) || c >= 0x20000)
    return kCjk;
  return kOther;
}

// The cost of a character of script `to` after one of script `from`, in
// bits: letters of one script form words (a Greek or Cyrillic letter after
// another of its script, or an ASCII letter after an accented one, earns
// back part of what the first one paid, so that a lone letter costs more
// than a word), ASCII and spaces go with all.
constexpr double kChangeBits[kScripts][kScripts] = {
    //  space  ascii  latin  greek  cyril  cjk  sign  other
    {0, 0, 3.5, 4.5, 4.5, 1, 1, 5},  // after a space, a digit or punctuation (and at the start)
    {0, 0, 0.5, 6, 6, 4, 2, 6},  // after an ASCII letter
    {0, -1, 0, 8, 8, 4, 2, 6},  // after an accented Latin letter
    {0, 3, 8, -2.5, 8, 4, 2, 6},  // after a Greek letter
    {0, 3, 8, 8, -2.5, 4, 2, 6},  // after a Cyrillic letter
    {0, 4, 5, 6, 6, 0, 1, 6},  // after CJK
    {0, 0, 3.5, 4.5, 4.5, 1, 1, 5},  // after a sign
    {0, 1, 4, 4, 4, 3, 3, 2},  // after another script
};

struct ChangeCosts {
  std::int64_t of[kScripts][kScripts];
};
constexpr ChangeCosts MakeChangeCosts() {
  ChangeCosts out{};
  for (int a = 0; a < kScripts; ++a)
    for (int b = 0; b < kScripts; ++b) out.of[a][b] = Bits(kChangeBits[a][b]);
  return out;
}
constexpr ChangeCosts kChange = MakeChangeCosts();

// The legacy readings pay for a double-byte character next to an ASCII
// letter: in the Chinese and Japanese text counted, a letter is followed by
// a hanzi 16 times less often than a space or punctuation is, and the other
// way round likewise. Korean puts its particles right after Latin words,
// so EUC-KR does not pay it.
constexpr std::int64_t kLetterBeside = Bits(4);

// kSideGap: a single space after a double-byte character. Chinese and
// Japanese put one between two such characters about once in 1,000
// characters; Cyrillic or Greek words, or Korean, read as double-byte
// characters do it often.
enum Side : std::uint8_t { kSideSpace, kSideLetter, kSideDouble, kSideGap };
constexpr std::int64_t kSpaceBetween = Bits(6);
enum SideOf : int { kGbkSide, kBig5Side, kSjisSide, kEucKrSide, kEucJpSide };

inline Side AsciiSide(std::uint32_t b) { return AsciiScript(b) == kAsciiLetter ? kSideLetter : kSideSpace; }

inline std::int64_t SideChange(std::uint8_t from, std::uint8_t to) {
  if (to == kSideDouble) return from == kSideLetter ? kLetterBeside : from == kSideGap ? kSpaceBetween : 0;
  return from == kSideDouble && to == kSideLetter ? kLetterBeside : 0;
}

// An ASCII byte (or control, or NUL) in a double-byte reading.
inline void ScoreAsciiIn(JudgeState& s, int side, int reading, std::uint8_t b, std::int64_t* cost) {
  cost[reading] += AsciiCost(b) + (side == kEucKrSide ? 0 : SideChange(s.side[side], AsciiSide(b)));
  s.side[side] = b == ' ' && s.side[side] == kSideDouble ? kSideGap : AsciiSide(b);
}

inline void ScoreDoubleIn(JudgeState& s, int side, int reading, std::int64_t c, std::int64_t* cost) {
  cost[reading] += c + (side == kEucKrSide ? 0 : SideChange(s.side[side], kSideDouble));
  s.side[side] = kSideDouble;
  if (c == kIllFormed && reading < kUtf8Reading) s.ill_formed |= static_cast<std::uint8_t>(1u << reading);
}

// GBK by the walk of modes 1 to 6 (a byte of 0x81 or more takes the next as
// trail), with GB18030's four-byte sequences (81..FE 30..39 81..FE 30..39)
// and 0x80 alone.
inline void ScoreGbk(JudgeState& s, std::uint8_t b, std::int64_t* cost) {
  if (s.gbk_four != 0) {
    const bool fits = s.gbk_four == 2 ? (b >= 0x81 && b <= 0xFE) : (b >= 0x30 && b <= 0x39);
    if (fits) {
      if (++s.gbk_four < 4) return;
      s.gbk_four = 0;
      if (s.four_byte++ == 0) s.first_four_byte = s.offset - 3;
      ScoreDoubleIn(s, kGbkSide, kGbkReading, kFourByte, cost);
      return;
    }
    s.gbk_four = 0;
    cost[kGbkReading] += kIllFormed;
    s.ill_formed |= 1u << kGbkReading;
    s.side[kGbkSide] = kSideSpace;
  }
  if (s.gbk_lead != 0) {
    const std::uint8_t lead = s.gbk_lead;
    s.gbk_lead = 0;
    if (b >= 0x30 && b <= 0x39) {
      s.gbk_four = 2;
      return;
    }
    const int cell = GbkCell(lead, b);
    const std::int64_t c = CellCost(JudgeGbkClasses, cell);
    if (s.phase == kWindow) s.gbk_japanese += CellCost(JudgeGbkJapaneseClasses, cell) - c;
    ScoreDoubleIn(s, kGbkSide, kGbkReading, c, cost);
  } else if (b >= 0x81) {
    s.gbk_lead = b;
  } else if (b == 0x80) {
    ScoreDoubleIn(s, kGbkSide, kGbkReading, kLoneEuro, cost);
  } else {
    ScoreAsciiIn(s, kGbkSide, kGbkReading, b, cost);
  }
}

// The cell of a code in the grid of JudgeHkscsBits, or kNoCell.
inline int HkscsCell(std::uint8_t lead, std::uint8_t trail) {
  if (lead < 0x81 || lead > 0xFE) return kNoCell;
  if (trail >= 0x40 && trail <= 0x7E) return (lead - 0x81) * 157 + trail - 0x40;
  if (trail >= 0xA1 && trail <= 0xFE) return (lead - 0x81) * 157 + trail - 0x62;
  return kNoCell;
}

inline bool IsHkscsCode(std::uint8_t lead, std::uint8_t trail) {
  const int cell = HkscsCell(lead, trail);
  return cell != kNoCell && ((JudgeHkscsBits[cell >> 3] >> (cell & 7)) & 1) != 0;
}

// BIG5 by the walk of modes 2 and 5, with the codes that big5hkscs holds
// and code page 950 lacks.
inline void ScoreBig5(JudgeState& s, std::uint8_t b, std::int64_t* cost) {
  if (s.big5_lead != 0) {
    const std::uint8_t lead = s.big5_lead;
    s.big5_lead = 0;
    const int cell = Big5Cell(lead, b);
    std::int64_t c = CellCost(JudgeBig5Classes, cell);
    if (c == kIllFormed && IsHkscsCode(lead, b)) {
      if (s.hkscs < 4) s.first_hkscs[s.hkscs] = s.offset - 1;
      ++s.hkscs;
      c = kHkscsCode;
    }
    ScoreDoubleIn(s, kBig5Side, kBig5Reading, c, cost);
  } else if (IsLeadByte(b)) {
    s.big5_lead = b;
  } else {
    ScoreAsciiIn(s, kBig5Side, kBig5Reading, b, cost);
  }
}

// Shift-JIS by the walk of mode 7: a lead that forms no code with the next
// byte stands alone.
inline void ScoreSjis(JudgeState& s, std::uint8_t b, std::int64_t* cost) {
  if (s.sjis_lead != 0) {
    const std::uint8_t lead = s.sjis_lead;
    s.sjis_lead = 0;
    if (LeadStep(true, lead, b) == 2) {
      ScoreDoubleIn(s, kSjisSide, kSjisReading, CellCost(JudgeSjisClasses, SjisIndex(lead, b)), cost);
      return;
    }
    ScoreDoubleIn(s, kSjisSide, kSjisReading, SjisStrayCost(lead), cost);
  }
  if (IsLeadByte(b))
    s.sjis_lead = b;
  else
    ScoreAsciiIn(s, kSjisSide, kSjisReading, b, cost);
}

// EUC-KR and code page 949: a lead 0x81..0xFE and a trail in the table;
// an ASCII byte after a lead is ill-formed and read again as ASCII.
// A syllable at the end of a word (before a byte below 0x80) pays what its
// word-final class says.
inline std::int64_t EucKrFinal(const JudgeState& s) {
  return s.euc_kr_last < 0 ? 0 : Bits(ClassAt(JudgeEucKrFinalClasses, s.euc_kr_last) - kJudgeFinalShift);
}

inline void ScoreEucKr(JudgeState& s, std::uint8_t b, std::int64_t* cost) {
  if (s.euc_kr_lead != 0) {
    const std::uint8_t lead = s.euc_kr_lead;
    s.euc_kr_lead = 0;
    const int cell = GbkCell(lead, b);
    if (cell != kNoCell) {
      ScoreDoubleIn(s, kEucKrSide, kEucKrReading, CellCost(JudgeEucKrClasses, cell), cost);
      s.euc_kr_last = static_cast<std::int16_t>(cell);
      return;
    }
    cost[kEucKrReading] += kIllFormed;
  }
  if (b < 0x80) cost[kEucKrReading] += EucKrFinal(s);
  s.euc_kr_last = -1;
  if (b >= 0x81 && b <= 0xFE)
    s.euc_kr_lead = b;
  else if (b >= 0x80)
    ScoreDoubleIn(s, kEucKrSide, kEucKrReading, kIllFormed, cost);
  else
    ScoreAsciiIn(s, kEucKrSide, kEucKrReading, b, cost);
}

// EUC-JP: JIS X 0208 as two bytes of 0xA1..0xFE, read in Shift-JIS's table
// (both in JIS order), half-width katakana after 0x8E, the supplementary
// kanji of JIS X 0212 as three bytes after 0x8F.
inline std::int64_t EucJpCost(std::uint8_t lead, std::uint8_t trail) {
  if (lead == 0x8E) return trail >= 0xA1 && trail <= 0xDF ? SjisStrayCost(trail) : kIllFormed;
  if (lead < 0xA1 || lead > 0xFE || trail < 0xA1 || trail > 0xFE) return kIllFormed;
  const int row = lead - 0xA0;  // 1..94
  const int column = trail - 0xA0;
  const int s1 = ((row + 0x21) >> 1) + (row + 0x20 <= 0x5E ? 0x70 : 0xB0);
  const int s2 = column + ((row & 1) != 0 ? (column < 64 ? 0x3F : 0x40) : 0x9E);
  if (s1 > 0xFC) return kIllFormed;
  return CellCost(JudgeSjisClasses, SjisIndex(static_cast<std::uint8_t>(s1), static_cast<std::uint8_t>(s2)));
}

inline void ScoreEucJp(JudgeState& s, std::uint8_t b, std::int64_t* cost) {
  if (s.euc_jp_three != 0) {
    if (b >= 0xA1 && b <= 0xFE) {
      if (++s.euc_jp_three < 3) return;
      s.euc_jp_three = 0;
      ScoreDoubleIn(s, kEucJpSide, kEucJpReading, kJisX0212, cost);
      return;
    }
    s.euc_jp_three = 0;
    cost[kEucJpReading] += kIllFormed;
  }
  if (s.euc_jp_lead != 0) {
    const std::uint8_t lead = s.euc_jp_lead;
    s.euc_jp_lead = 0;
    if (b >= 0x80) {
      ScoreDoubleIn(s, kEucJpSide, kEucJpReading, EucJpCost(lead, b), cost);
      return;
    }
    cost[kEucJpReading] += kIllFormed;
  }
  if (b == 0x8F)
    s.euc_jp_three = 1;
  else if (b == 0x8E || (b >= 0xA1 && b <= 0xFE))
    s.euc_jp_lead = b;
  else if (b >= 0x80)
    ScoreDoubleIn(s, kEucJpSide, kEucJpReading, kIllFormed, cost);
  else
    ScoreAsciiIn(s, kEucJpSide, kEucJpReading, b, cost);
}

// The single-byte pages: a byte of 0x80 or more by its pair with the byte
// before; an ASCII byte after one by what it adds.
inline int PairRow(std::uint8_t before) {
  return before >= 0x80 ? before - 0x80 : AsciiScript(before) == kAsciiLetter ? 128 : 129;
}

inline bool IsAsciiLetter(std::uint8_t b) { return AsciiScript(b) == kAsciiLetter; }

// A lower-case letter after two capitals: in the Russian, Ukrainian and
// Greek text counted (tables/gen/count_characters.py's training part) 24 of
// 12,322, 64 of 16,177 and 6 of 1,998 letters after two capitals are lower
// case (Bulgarian 457 of 12,796), where the pairs alone, led by capitalised
// words, give a lower-case letter after a capital four times in five. Bytes
// of another script read as letters mix the cases at random.
constexpr std::int64_t kCaseAfterCapitals = Bits(7);

inline void ScoreSingleBytes(JudgeState& s, std::uint8_t b, std::int64_t* cost) {
  const std::uint8_t before = s.last;
  const std::uint8_t two_before = s.before_last;
  if (before >= 0x80 && IsAsciiLetter(b) && IsAsciiLetter(s.before_last)) ++s.inner_high;
  if ((before >= 0x80 && IsAsciiLetter(b)) || (b >= 0x80 && IsAsciiLetter(before))) ++s.beside_letter;
  s.before_last = before;
  s.last = b;
  if (b >= 0x80) {
    const int cell = (s.offset == 0 ? kJudgePairStartRow : PairRow(before)) * 128 + (b - 0x80);
    for (int page = 0; page < kJudgeSingleBytePages; ++page)
      cost[kSingleByteReading + page] += kPairCost.of[ClassAt(JudgePairClasses[page], cell)];
    if (before >= 0x80 && two_before >= 0x80 && s.offset >= 2) {
      for (int page = 0; page < kJudgeSingleBytePages; ++page) {
        const std::uint8_t* letter_case = JudgeLetterCase[page];
        if (letter_case[b - 0x80] == 1 && letter_case[before - 0x80] == 2 && letter_case[two_before - 0x80] == 2)
          cost[kSingleByteReading + page] += kCaseAfterCapitals;
      }
    }
    return;
  }
  const std::int64_t c = AsciiCost(b);
  if (before < 0x80) {
    for (int page = 0; page < kJudgeSingleBytePages; ++page) cost[kSingleByteReading + page] += c;
    return;
  }
  const int cell = kJudgePairAsciiAfter + (before - 0x80) * 2 + (AsciiScript(b) == kAsciiLetter ? 0 : 1);
  for (int page = 0; page < kJudgeSingleBytePages; ++page)
    cost[kSingleByteReading + page] += c + kPairCost.of[ClassAt(JudgePairClasses[page], cell)];
}

// A sign that UTF-8 text pasted into legacy text brings: quotation marks,
// dashes, an emoji. As legacy bytes each is a rare character and a cut in
// the walk, so the cost alone misses one of them among hanzi.
inline bool IsPastedSign(std::uint32_t code) {
  return code == 0x2013 || code == 0x2014 || code == 0x2018 || code == 0x2019 || code == 0x201C ||
         code == 0x201D || (code >= 0x1F300 && code <= 0x1FAFF);
}

inline void ScoreUtf8Character(JudgeState& s, std::uint32_t code, std::int64_t* cost) {
  if (code >= 0x2000 && s.pasted == 0 && IsPastedSign(code)) {
    s.pasted = s.offset - (code >= 0x10000 ? 3 : 2) + 1;  // its first byte, plus 1
    s.pasted_line = s.lines + 1;
  }
  const Script script = ScriptOf(code);
  cost[kUtf8Reading] += UnicodeCost(code) + kChange.of[s.utf8_script][script];
  s.utf8_script = script;
}

// Ill-formed sequences count one each, as a decoder puts one U+FFFD for the
// longest start of a character that the next byte does not continue.
inline void ScoreUtf8(JudgeState& s, std::uint8_t b, std::int64_t* cost) {
  if (s.utf8_need != 0) {
    if (b >= s.utf8_low && b <= s.utf8_high) {
      s.utf8_code = (s.utf8_code << 6) | (b & 0x3F);
      s.utf8_low = 0x80;
      s.utf8_high = 0xBF;
      if (--s.utf8_need == 0) ScoreUtf8Character(s, s.utf8_code, cost);
      return;
    }
    s.utf8_need = 0;
    cost[kUtf8Reading] += kIllFormed;
    s.utf8_script = kSpace;
    s.line_bad = true;
    s.ill_formed |= 1u << kUtf8Reading;
  }
  if (b < 0x80) {
    ScoreUtf8Character(s, b, cost);
    return;
  }
  const int length = Utf8SequenceLength(b, &s.utf8_low, &s.utf8_high);
  if (length == 0) {
    cost[kUtf8Reading] += kIllFormed;
    s.utf8_script = kSpace;
    s.line_bad = true;
    s.ill_formed |= 1u << kUtf8Reading;
    return;
  }
  s.utf8_need = static_cast<std::uint8_t>(length - 1);
  s.utf8_code = b & (0x7Fu >> length);
}

// `odd` counts the units that text does not hold: surrogates out of place,
// private use, unassigned code points.
inline void ScoreUtf16Unit(std::uint16_t& high, std::int64_t& cost, std::uint32_t& odd, std::uint32_t unit) {
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (high != 0) {
      cost += kIllFormed;
      ++odd;
    }
    high = static_cast<std::uint16_t>(unit);
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    cost += high != 0 ? kSupplementary : kIllFormed;
    odd += high != 0 ? 0 : 1;
    high = 0;
    return;
  }
  if (high != 0) {
    cost += kIllFormed;
    ++odd;
    high = 0;
  }
  const std::int64_t c = UnicodeCost(unit);
  if (c >= kIllFormed || (unit >= 0xE000 && unit <= 0xF8FF)) ++odd;
  cost += c;
}

// A unit of two plain ASCII bytes costs kAsciiPair in both byte orders
// without a look-up, so that runs of ASCII can be skipped.
inline void ScoreUtf16(JudgeState& s, std::uint8_t first, std::uint8_t second) {
  if (IsPlainAscii(first) && IsPlainAscii(second)) {
    for (int order = 0; order < 2; ++order) {
      if (s.utf16_high[order] != 0) {
        s.cost[kUtf16LeReading + order] += kIllFormed;
        s.utf16_high[order] = 0;
      }
      s.cost[kUtf16LeReading + order] += kAsciiPair;
    }
    return;
  }
  ++s.utf16_units;
  ScoreUtf16Unit(s.utf16_high[0], s.cost[kUtf16LeReading], s.utf16_odd[0], (std::uint32_t{second} << 8) | first);
  ScoreUtf16Unit(s.utf16_high[1], s.cost[kUtf16BeReading], s.utf16_odd[1], (std::uint32_t{first} << 8) | second);
}

// How many bytes from p on are plain ASCII.
std::size_t PlainAsciiRun(const std::uint8_t* p, std::size_t size) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // v + 1 is above 0x20, signed, for 0x20..0x7E alone; v | 4 is 0x0D for a
  // tab or a return.
  const __m128i one = _mm_set1_epi8(1);
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i four = _mm_set1_epi8(4);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  auto plain = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i printable = _mm_cmpgt_epi8(_mm_add_epi8(v, one), space);
    const __m128i white = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, four), cr), _mm_cmpeq_epi8(v, lf));
    return _mm_or_si128(printable, white);
  };
  for (; i + 64 <= size; i += 64) {
    const __m128i all = _mm_and_si128(_mm_and_si128(plain(i), plain(i + 16)), _mm_and_si128(plain(i + 32), plain(i + 48)));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
  }
  for (; i + 16 <= size; i += 16) {
    const int mask = _mm_movemask_epi8(plain(i)) ^ 0xFFFF;
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#else
  // Words with no byte below 0x20, of 0x7F or of 0x80 and more; a word
  // with a tab or a line end goes to the byte loop.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t below_space = (w - 0x20 * kOnes) & ~w;
    const std::uint64_t d = w ^ (0x7F * kOnes);
    const std::uint64_t del = (d - kOnes) & ~d;
    if (((w | below_space | del) & kHighs) != 0) break;
  }
#endif
  while (i < size && IsPlainAscii(p[i])) ++i;
  return i;
}


void NoteHead(JudgeState& s) {
  const std::uint8_t* h = s.head;
  if (s.offset >= 2 && h[0] == 0xFF && h[1] == 0xFE) s.bom = static_cast<std::uint8_t>(Encoding::kUtf16Le);
  if (s.offset >= 2 && h[0] == 0xFE && h[1] == 0xFF) s.bom = static_cast<std::uint8_t>(Encoding::kUtf16Be);
  if (s.offset >= 3 && h[0] == 0xEF && h[1] == 0xBB && h[2] == 0xBF) s.bom = static_cast<std::uint8_t>(Encoding::kUtf8);
  if (s.bom != 0) {
    s.phase = kDone;
    s.settled = true;
  }
}

bool Starts(const std::uint8_t* head, std::uint64_t size, const char* magic, std::size_t length,
            std::size_t at = 0) {
  return size >= at + length && std::memcmp(head + at, magic, length) == 0;
}

// The shapes of binary files, by their first bytes.
bool BinaryShape(const JudgeState& s) {
  const std::uint8_t* h = s.head;
  const std::uint64_t n = s.offset < kJudgeHead ? s.offset : kJudgeHead;
  const auto is = [&](const char* magic, std::size_t length, std::size_t at = 0) {
    return Starts(h, n, magic, length, at);
  };
  // Compiled Python: a 16-bit magic number, "\r\n", then 32 bits of flags.
  if (n >= 8 && h[2] == '\r' && h[3] == '\n' && h[5] == 0 && h[6] == 0 && h[7] == 0 && h[4] <= 3) return true;
  return is("\xDE\x12\x04\x95", 4) || is("\x95\x04\x12\xDE", 4)  // gettext catalogues
         || is("PK\x03\x04", 4) || is("PK\x05\x06", 4) || is("PK\x07\x08", 4)  // zip
         || is("\x1F\x8B", 2)                                                    // gzip
         || is("\xFD" "7zXZ\0", 6) || is("BZh", 3) || is("\x28\xB5\x2F\xFD", 4)  // xz, bzip2, zstd
         || is("7z\xBC\xAF\x27\x1C", 6) || is("ustar", 5, 257)                  // 7z, tar
         || is("\x89PNG\r\n\x1A\n", 8) || is("\xFF\xD8\xFF", 3) || is("GIF87a", 6) || is("GIF89a", 6)
         || (is("RIFF", 4) && (is("WEBP", 4, 8) || is("WAVE", 4, 8) || is("AVI ", 4, 8)))
         || is("II*\0", 4) || is("MM\0*", 4) || is("\0\0\1\0", 4)  // TIFF, icons
         || is("\x7F" "ELF", 4) || (is("MZ", 2) && n >= 64 && std::memchr(h, 0, 64) != nullptr)  // executables
         || is("\xCA\xFE\xBA\xBE", 4) || is("\xCF\xFA\xED\xFE", 4) || is("SQLite format 3\0", 16)
         || is("!<arch>\n", 8) || is("\0asm", 4);
}

// Binary: a shape of a binary file, units of two zero bytes (UTF-16 text
// has none), or control bytes that text does not hold, one in 16 bytes and
// more, where no UTF-16 reading explains them (Hangul in UTF-16 has them).
bool BinaryCounts(const JudgeState& s, bool utf16_best) {
  if (s.zero_units >= 4 && s.zero_units * 256 >= s.offset / 2) return true;
  return !utf16_best && s.controls >= 8 && s.controls * 16 >= s.offset;
}

void Settle(JudgeState& s) {
  s.settled = true;
  s.phase = kSources;
  std::memcpy(s.verdict_cost, s.cost, sizeof s.cost);
  s.verdict_gbk_japanese = s.gbk_japanese;
  std::memcpy(s.line_cost, s.cost, sizeof s.line_cost);
  int best = 0;
  for (int r = 1; r < kJudgeReadings; ++r)
    if (s.cost[r] < s.cost[best]) best = r;
  s.after_utf8 = best == kUtf8Reading;
  s.settled_reading = static_cast<std::uint8_t>(best);
  // From here on only the stretches that can refuse a text of that kind:
  // UTF-8 in a legacy text, a legacy page in UTF-8 text. The others' verdict
  // is the text's as a whole.
  s.track_mask = s.after_utf8 ? 0x7000 : 0x0888;
  s.pending_mask &= s.track_mask;
  s.scan_on = best == kGbkReading || best == kBig5Reading || best == kSjisReading;
  s.scan_line = s.line_bad ? 2 : 1;
  s.line_bad = false;
  s.scan_scored = true;  // the window scored the lines so far
  // The walk may stand between a lead and its trail; the scan's masks look
  // back on the bytes before.
  // (Shift-JIS's reading waits on any byte of 0x80 or more, but one that is
  // no lead stands alone whatever follows.)
  s.scan_open = best == kGbkReading    ? s.gbk_lead != 0 || s.gbk_four == 3
                : best == kBig5Reading ? s.big5_lead != 0
                                       : IsSjisLead(s.sjis_lead);
  s.scan_last[1] = s.before_last;
  s.scan_last[2] = s.last;
  s.scan_offset = s.offset;
  s.scan_lines = s.lines;
}

// At each checkpoint of the window: settled when the window is over, when
// the text is clearly binary, or when the best reading leads the next by
// kClearLead.
void AtCheckpoint(JudgeState& s) {
  if (!s.started) return;
  if (s.offset - s.window_start >= kJudgeWindow || BinaryShape(s) || BinaryCounts(s, false)) {
    Settle(s);
    return;
  }
  std::int64_t best = s.cost[0];
  std::int64_t second = INT64_MAX;
  for (int r = 1; r < kJudgeReadings; ++r) {
    if (s.cost[r] < best) {
      second = best;
      best = s.cost[r];
    } else if (s.cost[r] < second) {
      second = s.cost[r];
    }
  }
  if (second - best >= kClearLead) Settle(s);
}

// The margin by which a rival must beat a source over the whole text. A
// text of one double-byte character of EUC-KR or EUC-JP, or of two to
// three of the source (under kFewHighBytes bytes of 0x80 or more), reads as
// a few letters of another page about as well: the pages that no mode reads
// need kLegacyMargin there. A Cyrillic or Greek page needs it only under
// kFewLetters bytes: four letters of its words are already told from two
// hanzi by their pairs (measured on windows of real text by
// bench/judge_eval.py: of the GBK, BIG5 and Shift-JIS texts of two
// characters 1 in 1,000 reads better as such a page by more than
// kSingleByteMargin, and 1 in 100 of the Cyrillic and Greek words of four
// letters by less). A Latin page, whose accented letters stand among ASCII
// ones, needs one of them inside a word for that (`inner`). Short of
// kFewLetters, or of that, a byte of 0x80 or more between two
// ASCII letters (`inner`), as accented letters stand in words and
// double-byte characters seldom do, or an ill-formed sequence in the source
// (a lone accented letter before a space is one in GBK), brings the margin
// down to kInnerMargin.
constexpr std::uint64_t kFewHighBytes = 8;
constexpr std::uint64_t kFewLetters = 4;

std::int64_t Margin(int source, int rival, std::uint64_t high_bytes, std::uint64_t inner, bool beside) {
  if (source == kUtf8Reading) return rival >= kUtf16LeReading ? kUnicodeMargin : kUtf8SourceMargin;
  // One two-byte character with no ASCII letter beside it: a lone
  // accented, Greek or Cyrillic letter is no likelier a text than a hanzi,
  // so UTF-8 must read it clearly better.
  if (rival == kUtf8Reading && high_bytes <= 2 && !beside) return kLoneLetterMargin;
  if (rival == kUtf8Reading || rival >= kUtf16LeReading) return kUnicodeMargin;
  if (rival < kUtf8Reading) return kLegacyMargin;
  if (rival < kSingleByteReading)
    return high_bytes < kFewHighBytes ? kLegacyMargin : rival == kEucJpReading ? kEucJpMargin : kEucMargin;
  const bool latin = rival < kCp1251Reading || rival == kCp1254Reading;
  if (high_bytes >= kFewHighBytes || (high_bytes >= kFewLetters && (!latin || inner != 0))) return kSingleByteMargin;
  return inner == 0 ? kLegacyMargin : kInnerMargin;
}

std::int64_t StretchMargin(int source, int rival) {
  return source == kUtf8Reading || rival == kUtf8Reading ? kStretchUnicodeMargin : kStretchLegacyMargin;
}

// The stretches: for each source and rival, the lowest lead of the source
// so far; a rise of the rival's lead over it by the stretch margin is a
// stretch that reads as the rival. The first found for a source is kept.
// Compared at the end of each line (and of the text), where a line feed
// has closed every reading's characters; a reading that still waits for
// the rest of a sequence has not paid for it, so it is left out then.
void TrackStretches(JudgeState& s) {
  const unsigned open = (s.gbk_lead != 0 || s.gbk_four != 0 ? 1u : 0u) | (s.big5_lead != 0 ? 2u : 0u) |
                        (s.sjis_lead != 0 ? 4u : 0u) | (s.utf8_need != 0 ? 8u : 0u);
  int found[kJudgeSources] = {-1, -1, -1, -1};
  std::int64_t most[kJudgeSources] = {};
  for (std::uint16_t m = s.track_mask; m != 0; m &= static_cast<std::uint16_t>(m - 1)) {
    const int bit = __builtin_ctz(m);
    const int src = bit / 4;
    const int rival = bit % 4;
    if (s.turned[src] != 0 || ((open >> src) & 1) != 0 || ((open >> rival) & 1) != 0) continue;
    JudgeStretch& t = s.stretch[src][rival];
    const std::int64_t gain = s.cost[src] - s.cost[rival];  // what the rival saved so far
    if (gain < t.low) {
      t.low = gain;
      if (!t.pending) {
        t.pending = true;
        s.pending_mask |= static_cast<std::uint16_t>(1u << bit);
      }
    } else if (gain - t.low > StretchMargin(src, rival) && !t.pending && gain - t.low > most[src]) {
      found[src] = rival;  // the rival that reads the stretch best
      most[src] = gain - t.low;
    }
  }
  for (int src = 0; src < kJudgeSources; ++src) {
    if (found[src] < 0) continue;
    s.turned[src] = static_cast<std::uint8_t>(found[src] + 1);
    s.turned_at[src] = s.stretch[src][found[src]].start;
    s.turned_line[src] = s.stretch[src][found[src]].start_line;
  }
}

// A byte of 0x80 or more: the stretches that wait for their start begin here.
inline void StartStretches(JudgeState& s) {
  for (std::uint16_t m = s.pending_mask; m != 0; m &= static_cast<std::uint16_t>(m - 1)) {
    const int bit = __builtin_ctz(m);
    JudgeStretch& t = s.stretch[bit / 4][bit % 4];
    t.start = s.offset;
    t.start_line = s.lines + 1;
    t.pending = false;
  }
  s.pending_mask = 0;
}

inline void CountByte(JudgeState& s, std::uint8_t b) {
  if (b == '\n') ++s.lines;
  if (b < 0x20 || b == 0x7F) {
    if (IsBinaryControl(b)) ++s.controls;
    if (b == 0) ++s.zeros[s.offset & 1];
  }
}

// Every stretch starts afresh after this line: a line that a rival cannot
// read (UTF-8 in a legacy text, a legacy page in UTF-8 text) ends any
// stretch of it.
void ResetStretches(JudgeState& s) {
  for (std::uint16_t m = s.track_mask; m != 0; m &= static_cast<std::uint16_t>(m - 1)) {
    const int bit = __builtin_ctz(m);
    JudgeStretch& t = s.stretch[bit / 4][bit % 4];
    t.low = s.cost[bit / 4] - s.cost[bit % 4];
    t.pending = true;
  }
  s.pending_mask = s.track_mask;
}

// After a skip, the readings start afresh at a line feed, where no walk
// takes a byte as a trail or continuation.
void Resynchronise(JudgeState& s) {
  s.gbk_lead = s.gbk_four = s.big5_lead = s.sjis_lead = 0;
  s.utf8_need = 0;
  s.utf8_script = kSpace;
  for (std::uint8_t& side : s.side) side = kSideSpace;
}

void EndLine(JudgeState& s) {
  if (s.phase == kSources && s.after_utf8 && !s.line_bad)
    ResetStretches(s);
  else
    TrackStretches(s);
  s.line_bad = false;
  if (s.phase == kSources) std::memcpy(s.line_cost, s.cost, sizeof s.line_cost);
}

void ScoreByte(JudgeState& s, std::uint8_t b, bool window) {
  if (!s.started && (b == 0 || b >= 0x80)) {
    s.started = true;
    s.window_start = s.offset;
  }
  if (b >= 0x80) {
    s.high_seen = true;
    ++s.high_bytes;
    if (s.pending_mask != 0) StartStretches(s);
  }
  CountByte(s, b);
  if (!window && s.after_utf8 && !s.line_bad) {
    // Settled as UTF-8: a line is read as UTF-8 alone while it is
    // well-formed; from its first ill-formed byte on, in every source.
    ScoreUtf8(s, b, s.cost);
    if (!s.line_bad) {
      if (b == '\n') EndLine(s);
      return;
    }
  } else {
    ScoreUtf8(s, b, s.cost);
  }
  ScoreGbk(s, b, s.cost);
  ScoreBig5(s, b, s.cost);
  ScoreSjis(s, b, s.cost);
  if ((s.offset & 1) == 0) {
    s.utf16_byte = b;
  } else {
    if (b == 0 && s.utf16_byte == 0) ++s.zero_units;
    if (window) ScoreUtf16(s, s.utf16_byte, b);
  }
  if (window) {
    ScoreEucKr(s, b, s.cost);
    ScoreEucJp(s, b, s.cost);
    ScoreSingleBytes(s, b, s.cost);
  }
  if (b == '\n') EndLine(s);
}

// Settled as a page that no scan reads (GBK, BIG5 and Shift-JIS have
// cli/judge_settled.cpp's): the rest of a line that is not UTF-8 is
// skipped, but for the signs that pasted UTF-8 brings there (NoteSkipped).
// p[0, size) is the rest of the piece. Returns where the line feed stands,
// or `size`.
void ScanPasted(JudgeState& s, const std::uint8_t* p, std::size_t n, std::uint64_t base);

void NoteSkipped(JudgeState& s, const std::uint8_t* p, std::size_t from, std::size_t to, std::size_t size) {
  for (std::size_t k = from; k < to && s.pasted == 0; ++k)
    if (p[k] == 0xE2 || p[k] == 0xF0) ScanPasted(s, p + k, (k + 4 < size ? 4 : size - k), s.offset + k);
}

std::size_t SkipLine(JudgeState& s, const std::uint8_t* p, std::size_t size) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i e2 = _mm_set1_epi8(static_cast<char>(0xE2));
  const __m128i f0 = _mm_set1_epi8(static_cast<char>(0xF0));
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned feed = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    const __m128i signs = _mm_or_si128(_mm_cmpeq_epi8(v, e2), _mm_cmpeq_epi8(v, f0));
    const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(signs));
    const std::size_t end = feed != 0 ? i + static_cast<std::size_t>(__builtin_ctz(feed)) : i + 16;
    if (marks != 0) NoteSkipped(s, p, i, end, size);
    if (feed != 0) return end;
  }
#endif
  std::size_t end = i;
  while (end < size && p[end] != '\n') ++end;
  NoteSkipped(s, p, i, end, size);
  return end;
}
// `base` is the offset of p[0] in the text.
void ScanPasted(JudgeState& s, const std::uint8_t* p, std::size_t n, std::uint64_t base) {
  for (std::size_t i = 0; i + 2 < n; ++i) {
    if (p[i] == 0xE2 && p[i + 1] == 0x80) {
      const std::uint8_t c = p[i + 2];
      if (c == 0x93 || c == 0x94 || c == 0x98 || c == 0x99 || c == 0x9C || c == 0x9D) {
        s.pasted = base + i + 1;
        s.pasted_line = s.lines + 1;
        return;
      }
    } else if (p[i] == 0xF0 && i + 3 < n && p[i + 1] == 0x9F && p[i + 2] >= 0x8C && p[i + 2] <= 0xAB &&
               p[i + 3] >= 0x80 && p[i + 3] <= 0xBF) {
      s.pasted = base + i + 1;
      s.pasted_line = s.lines + 1;
      return;
    }
  }
}

bool NothingWaits(const JudgeState& s) {
  return s.gbk_lead == 0 && s.gbk_four == 0 && s.big5_lead == 0 && s.sjis_lead == 0 && s.utf8_need == 0 &&
         s.euc_kr_lead == 0 && s.euc_jp_lead == 0 && s.euc_jp_three == 0 && s.utf16_high[0] == 0 &&
         s.utf16_high[1] == 0;
}

std::uint64_t LineFeeds(const std::uint8_t* p, std::size_t size) {
  std::uint64_t n = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    n += static_cast<std::uint64_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))));
  }
#endif
  for (; i < size; ++i) n += p[i] == '\n';
  return n;
}

// A run of plain ASCII where no unit is open: every byte reading pays
// kAsciiCharacter a byte and the change at its first byte; in the window the
// UTF-16 readings pay kAsciiPair a unit.
void ScoreAsciiRun(JudgeState& s, const std::uint8_t* p, std::size_t run, bool window) {
  const std::uint8_t first = p[0];
  const std::int64_t flat = static_cast<std::int64_t>(run) * kAsciiCharacter;
  const int readings = window ? kJudgeByteReadings : kJudgeSources;
  for (int r = 0; r < readings; ++r) s.cost[r] += flat;
  s.cost[kUtf8Reading] += kChange.of[s.utf8_script][AsciiScript(first)];
  s.utf8_script = AsciiScript(p[run - 1]);
  const Side side = AsciiSide(first);
  s.cost[kGbkReading] += SideChange(s.side[kGbkSide], side);
  s.cost[kBig5Reading] += SideChange(s.side[kBig5Side], side);
  s.cost[kSjisReading] += SideChange(s.side[kSjisSide], side);
  if (window) {
    s.cost[kEucJpReading] += SideChange(s.side[kEucJpSide], side);
    s.cost[kEucKrReading] += EucKrFinal(s);
    s.euc_kr_last = -1;
    if (s.last >= 0x80) {
      const int cell = kJudgePairAsciiAfter + (s.last - 0x80) * 2 + (side == kSideLetter ? 0 : 1);
      for (int page = 0; page < kJudgeSingleBytePages; ++page)
        s.cost[kSingleByteReading + page] += kPairCost.of[ClassAt(JudgePairClasses[page], cell)];
    }
    s.cost[kUtf16LeReading] += static_cast<std::int64_t>(run / 2) * kAsciiPair;
    s.cost[kUtf16BeReading] += static_cast<std::int64_t>(run / 2) * kAsciiPair;
  }
  const Side last_side = AsciiSide(p[run - 1]);
  for (std::uint8_t& side_of : s.side) side_of = last_side;
  if (window && s.last >= 0x80 && IsAsciiLetter(first)) {
    ++s.beside_letter;
    if (IsAsciiLetter(s.before_last)) ++s.inner_high;
  }
  s.before_last = run >= 2 ? p[run - 2] : s.last;
  s.last = p[run - 1];
  s.utf16_byte = p[run - 1];
  const std::uint64_t feeds = LineFeeds(p, run);
  s.lines += feeds;
  if (feeds != 0) {
    EndLine(s);
    if (s.phase == kSources) {
      // The line that began at the last line feed has cost this much.
      std::size_t tail = 0;
      while (p[run - 1 - tail] != '\n') ++tail;
      for (std::int64_t& c : s.line_cost) c -= static_cast<std::int64_t>(tail) * kAsciiCharacter;
    }
  }
}


#if defined(__SSE2__)
// Settled as a page that no scan reads, the lines that are not well-formed
// UTF-8 are passed over 64 bytes at a time. A line that holds a byte where
// UTF-8 is ill-formed (a continuation where no lead wants one, a lead
// before a byte that does not continue it, C0, C1, F5..FF) would have its
// scored part given back at its line feed and the rest skipped, so the
// whole of it is passed over; a line of plain ASCII costs every source the
// same. What the readings must not miss sends its block to the byte loop:
// the signs of pasted UTF-8, a digit after a byte of 0x80 or more
// (GB18030's four-byte sequences), a control byte or NUL; so does a line
// that may be UTF-8 (no ill-formed byte), and the codes of Hong Kong's
// supplement that the BIG5 reading would have met in a scored part are
// looked for by NotePrefixCodes.
struct SkimMasks {
  std::uint64_t feeds = 0;
  std::uint64_t high = 0;
  std::uint64_t errors = 0;  // bytes at which UTF-8 is ill-formed
  std::uint64_t marks = 0;
  std::uint64_t hkscs = 0;  // leads of Hong Kong codes whose trail a scored part may hold
};

inline __m128i Within(__m128i v, int low, int high) {
  const __m128i x = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
  const __m128i span = _mm_set1_epi8(static_cast<char>(high - low));
  return _mm_cmpeq_epi8(_mm_min_epu8(x, span), x);
}

inline __m128i AtLeast(__m128i v, int low) {
  return _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(low))), v);
}

inline std::uint64_t Mask(__m128i v) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)) & 0xFFFF); }

// p[-3] and p[64] must be readable.
SkimMasks SkimBlock(const std::uint8_t* p) {
  SkimMasks m;
  for (int k = 0; k < 4; ++k) {
    const std::uint8_t* q = p + 16 * k;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 1));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
    const __m128i zero = _mm_setzero_si128();
    const __m128i high = _mm_cmplt_epi8(v, zero);
    const __m128i before_high = _mm_cmplt_epi8(before, zero);
    // A byte must continue a character when a lead stands 1, 2 or 3 bytes
    // before it with only continuations between (no line feed: a line
    // starts every walk afresh); where that and being a continuation
    // differ, UTF-8 is ill-formed at the byte or before it in its line.
    const __m128i before2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 2));
    const __m128i before3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 3));
    const __m128i continuation = Within(v, 0x80, 0xBF);
    const __m128i two = AtLeast(before, 0xC0);
    const __m128i three = _mm_and_si128(AtLeast(before2, 0xE0), before_high);
    const __m128i four = _mm_and_si128(_mm_and_si128(AtLeast(before3, 0xF0), _mm_cmplt_epi8(before2, zero)), before_high);
    const __m128i must = _mm_or_si128(_mm_or_si128(two, three), four);
    const __m128i never = _mm_or_si128(Within(v, 0xC0, 0xC1), AtLeast(v, 0xF5));
    const __m128i errors = _mm_or_si128(_mm_xor_si128(must, continuation), never);
    // Plain ASCII: 0x20..0x7E, tab, line feed, return.
    const __m128i printable = _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x20));
    const __m128i white = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(4)), _mm_set1_epi8('\r')),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    const __m128i control = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(printable, white), high), _mm_set1_epi8(-1));
    const __m128i pasted =
        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE2))),
                                   _mm_cmpeq_epi8(after, _mm_set1_epi8(static_cast<char>(0x80)))),
                     _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xF0))),
                                   _mm_cmpeq_epi8(after, _mm_set1_epi8(static_cast<char>(0x9F)))));
    const __m128i marks = _mm_or_si128(_mm_or_si128(control, pasted), _mm_and_si128(before_high, Within(v, 0x30, 0x39)));
    const int shift = 16 * k;
    m.feeds |= Mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))) << shift;
    m.high |= Mask(high) << shift;
    m.errors |= Mask(errors) << shift;
    m.marks |= Mask(marks) << shift;
    m.hkscs |= Mask(_mm_or_si128(Within(v, 0x87, 0xA0), Within(v, 0xC6, 0xC8))) << shift;
  }
  m.errors &= ~m.feeds;  // a lead cut by its line feed leaves the line well-formed before it
  return m;
}

#if defined(VARNU_JUDGE_AVX2)
VARNU_TARGET_BEGIN("avx2")
// SkimBlock with AVX2: the same masks, 32 bytes a step.
inline __m256i Within32(__m256i v, int low, int high) {
  const __m256i x = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(low)));
  const __m256i span = _mm256_set1_epi8(static_cast<char>(high - low));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(x, span), x);
}

inline __m256i AtLeast32(__m256i v, int low) {
  return _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(static_cast<char>(low))), v);
}

inline std::uint64_t Mask32(__m256i v) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v))); }

SkimMasks SkimBlockAvx2(const std::uint8_t* p) {
  SkimMasks m;
  for (int k = 0; k < 2; ++k) {
    const std::uint8_t* q = p + 32 * k;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 1));
    const __m256i before2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 2));
    const __m256i before3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 3));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i high = _mm256_cmpgt_epi8(zero, v);
    const __m256i before_high = _mm256_cmpgt_epi8(zero, before);
    const __m256i continuation = Within32(v, 0x80, 0xBF);
    const __m256i two = AtLeast32(before, 0xC0);
    const __m256i three = _mm256_and_si256(AtLeast32(before2, 0xE0), before_high);
    const __m256i four =
        _mm256_and_si256(_mm256_and_si256(AtLeast32(before3, 0xF0), _mm256_cmpgt_epi8(zero, before2)), before_high);
    const __m256i must = _mm256_or_si256(_mm256_or_si256(two, three), four);
    const __m256i never = _mm256_or_si256(Within32(v, 0xC0, 0xC1), AtLeast32(v, 0xF5));
    const __m256i errors = _mm256_or_si256(_mm256_xor_si256(must, continuation), never);
    const __m256i printable = _mm256_cmpgt_epi8(_mm256_add_epi8(v, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x20));
    const __m256i white =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(4)), _mm256_set1_epi8('\r')),
                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')));
    const __m256i control =
        _mm256_andnot_si256(_mm256_or_si256(_mm256_or_si256(printable, white), high), _mm256_set1_epi8(-1));
    const __m256i pasted =
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xE2))),
                                         _mm256_cmpeq_epi8(after, _mm256_set1_epi8(static_cast<char>(0x80)))),
                        _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xF0))),
                                         _mm256_cmpeq_epi8(after, _mm256_set1_epi8(static_cast<char>(0x9F)))));
    const __m256i marks =
        _mm256_or_si256(_mm256_or_si256(control, pasted), _mm256_and_si256(before_high, Within32(v, 0x30, 0x39)));
    const int shift = 32 * k;
    m.feeds |= Mask32(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))) << shift;
    m.high |= Mask32(high) << shift;
    m.errors |= Mask32(errors) << shift;
    m.marks |= Mask32(marks) << shift;
    m.hkscs |= Mask32(_mm256_or_si256(Within32(v, 0x87, 0xA0), Within32(v, 0xC6, 0xC8))) << shift;
  }
  m.errors &= ~m.feeds;
  return m;
}
VARNU_TARGET_END
#endif

inline bool AtMostTwo(std::uint64_t bits) {
  bits &= bits - 1;
  return (bits & (bits - 1)) == 0;
}

inline std::uint64_t Below(int n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// A line that starts afresh (after a line that was skipped) and is skipped
// as a whole: the codes of Hong Kong's supplement that the BIG5 reading
// would have met in its scored part, until UTF-8 is ill-formed, are noted
// as that reading notes them. The bytes up to the one where UTF-8 fails
// are read; a line feed ends every walk.
void NotePrefixCodes(JudgeState& s, const std::uint8_t* line, std::uint64_t at) {
  std::uint8_t need = 0, low = 0x80, high = 0xBF;
  std::uint8_t lead = 0;
  for (std::size_t i = 0;; ++i) {
    const std::uint8_t b = line[i];
    if (lead != 0) {
      if (CellCost(JudgeBig5Classes, Big5Cell(lead, b)) == kIllFormed && IsHkscsCode(lead, b)) {
        if (s.hkscs < 4) s.first_hkscs[s.hkscs] = at + i - 1;
        ++s.hkscs;
      }
      lead = 0;
    } else if (IsLeadByte(b)) {
      lead = b;
    }
    if (b == '\n') return;
    if (need != 0) {
      if (b < low || b > high) return;
      low = 0x80;
      high = 0xBF;
      --need;
    } else if (b >= 0x80) {
      const int length = Utf8SequenceLength(b, &low, &high);
      if (length == 0) return;
      need = static_cast<std::uint8_t>(length - 1);
    }
  }
}

// From p (a line start after a skipped line when `fresh`, else inside a
// skipped line), with p[-3] readable: the bytes passed over, or 0.
std::size_t SkimLines(JudgeState& s, const std::uint8_t* p, const std::uint8_t* end, bool& fresh) {
#if defined(VARNU_JUDGE_AVX2)
  SkimMasks (*const block)(const std::uint8_t*) = ProcessorHas(kAvx2Feature) ? SkimBlockAvx2 : SkimBlock;
#else
  SkimMasks (*const block)(const std::uint8_t*) = SkimBlock;
#endif
  const std::uint8_t* const from = p;
  bool ended = false;
  while (end - p > 64) {
    const SkimMasks m = block(p);
    const int limit = m.marks != 0 ? __builtin_ctzll(m.marks) : 64;
    const std::uint64_t valid = Below(limit);
    std::uint64_t feeds = m.feeds & valid;
    std::uint64_t after = ~std::uint64_t{0};  // the bits from the start of the line on
    int pos = 0;
    if (!fresh && feeds != 0) {  // the rest of a skipped line
      const std::uint64_t feed = feeds & (0 - feeds);
      after = ~(feed | (feed - 1));
      feeds ^= feed;
      pos = __builtin_ctzll(feed) + 1;
      ++s.lines;
      ended = fresh = true;
    }
    while (feeds != 0) {
      const std::uint64_t feed = feeds & (0 - feeds);
      const std::uint64_t line = after & (feed - 1);
      const std::uint64_t errors = m.errors & line;
      const std::uint64_t high = m.high & line;
      if (errors == 0) {
        if (high != 0) break;  // may be UTF-8
        const int at = __builtin_ctzll(feed);
        for (int r = 0; r < kJudgeSources; ++r) s.cost[r] += static_cast<std::int64_t>(at + 1 - pos) * kAsciiCharacter;
      } else if ((m.hkscs & line & ((errors & (0 - errors)) - 1)) != 0) {
        NotePrefixCodes(s, p + pos, s.offset + static_cast<std::uint64_t>(pos));
      }
      after = ~(feed | (feed - 1));
      feeds ^= feed;
      pos = __builtin_ctzll(feed) + 1;
      ++s.lines;
      ended = true;
    }
    // The line after the last feed runs on past the block: passed over when
    // it was skipped already, or when it starts afresh and UTF-8 is
    // ill-formed within its first three bytes of 0x80 or more. Its scored
    // part would count only if the text ended in it, and then UTF-8, having
    // paid for the ill-formed byte, would not read it better.
    if (feeds == 0 && fresh) {
      const std::uint64_t rest = valid & ~Below(pos);
      const std::uint64_t errors = m.errors & rest;
      if (errors != 0 && AtMostTwo(m.high & rest & Below(__builtin_ctzll(errors)))) {
        if ((m.hkscs & rest & Below(__builtin_ctzll(errors))) != 0) NotePrefixCodes(s, p + pos, s.offset + static_cast<std::uint64_t>(pos));
        fresh = false;
      }
    }
    const int step = feeds == 0 && !fresh ? limit : pos;
    p += step;
    s.offset += static_cast<std::uint64_t>(step);
    if (step == 0) break;
  }
  if (p != from) {
    s.line_skip = s.line_bad = !fresh;
    std::memcpy(s.line_cost, s.cost, sizeof s.line_cost);
    s.utf16_byte = p[-1];
    if (ended) {
      Resynchronise(s);
      ResetStretches(s);
    }
  }
  return static_cast<std::size_t>(p - from);
}
#endif

// Settled as UTF-8: the whole well-formed lines from p are passed over,
// with what the byte walk keeps of them counted; their last line feed is
// walked, so that every stretch starts afresh after it. `next` is where
// to try again: past the ill-formed byte that stopped the scan.
std::size_t PassUtf8Lines(JudgeState& s, const std::uint8_t* p, const std::uint8_t* end, const std::uint8_t*& next) {
  const Utf8Lines l = ScanUtf8Lines(p, static_cast<std::size_t>(end - p), s.pasted == 0);
  next = l.ill_formed != SIZE_MAX ? p + l.ill_formed + 1 : end;
  if (l.size == 0) return 0;
  if (l.pasted != 0) {
    s.pasted = s.offset + l.pasted;
    s.pasted_line = s.lines + l.pasted_feeds + 1;
  }
  s.lines += l.feeds - 1;
  s.high_bytes += l.high_bytes;
  s.high_seen = s.high_seen || l.high_bytes != 0;
  s.controls += l.controls;
  s.zeros[s.offset & 1] += l.zeros[0];
  s.zeros[(s.offset & 1) ^ 1] += l.zeros[1];
  s.offset += l.size - 1;
  ScoreByte(s, '\n', false);
  ++s.offset;
  return l.size;
}

}  // namespace

namespace judge_costs {
std::int64_t GbkPair(std::uint8_t lead, std::uint8_t trail) { return CellCost(JudgeGbkClasses, GbkCell(lead, trail)); }
std::int64_t Big5Pair(std::uint8_t lead, std::uint8_t trail) {
  const std::int64_t c = CellCost(JudgeBig5Classes, Big5Cell(lead, trail));
  return c == kIllFormed && IsHkscsCode(lead, trail) ? kHkscsCode : c;
}
bool HkscsOnly(std::uint8_t lead, std::uint8_t trail) {
  return CellCost(JudgeBig5Classes, Big5Cell(lead, trail)) == kIllFormed && IsHkscsCode(lead, trail);
}
std::int64_t SjisSingles(std::uint8_t first, std::uint8_t second) {
  return SjisStrayCost(first) + SjisStrayCost(second);
}
std::int64_t Unicode(std::uint32_t code) { return UnicodeCost(code); }
std::int64_t Bits(double bits) { return varnu::cli::Bits(bits); }
const std::int64_t kStretchLegacy = kStretchLegacyMargin;
}  // namespace judge_costs

namespace judge_lines {
void Score(JudgeState& s, std::uint8_t b) {
  ScoreByte(s, b, false);
  ++s.offset;
}
void StartAfter(JudgeState& s, std::uint8_t before) {
  Resynchronise(s);
  const Side side = AsciiSide(before);
  for (std::uint8_t& side_of : s.side) side_of = side;
  s.utf8_script = AsciiScript(before);
}
void EndStretches(JudgeState& s) { ResetStretches(s); }
}  // namespace judge_lines

void StartJudgement(JudgeState& state) { state = JudgeState{}; }

void FeedJudgement(JudgeState& s, const std::uint8_t* data, std::size_t size) {
  if (s.scan_on) {
    s.offset += size;
    ScanSettled(s, data, size);
    return;
  }
  const std::uint8_t* p = data;
  const std::uint8_t* const end = data + size;
  if (s.offset < kJudgeHead && size > 0) {
    const std::size_t n = static_cast<std::size_t>(kJudgeHead - s.offset) < size
                              ? static_cast<std::size_t>(kJudgeHead - s.offset)
                              : size;
    std::memcpy(s.head + s.offset, data, n);
  }
  // A line start after a skipped line, and where SkimLines may be tried
  // again after it passed.
  bool fresh = false;
  const std::uint8_t* skim_from = data + 3;
  const std::uint8_t* utf8_from = data;  // where PassUtf8Lines may be tried
  while (p < end) {
    if (s.phase == kSources && s.after_utf8 && !s.line_bad && s.utf8_need == 0 && p >= utf8_from && end - p > 64) {
      p += PassUtf8Lines(s, p, end, utf8_from);
      if (p == end) break;
    }
#if defined(__SSE2__)
    if (s.phase == kSources && !s.after_utf8 && s.high_bytes >= kFewHighBytes && (s.line_skip || fresh) &&
        p >= skim_from && end - p > 64) {
      const std::size_t n = SkimLines(s, p, end, fresh);
      p += n;
      skim_from = p + (n == 0 ? 64 : 1);
      if (p == end) break;
    }
#endif
    if (s.offset < 3 && s.phase != kDone) {
      ++s.offset;
      NoteHead(s);
      --s.offset;
      if (s.phase == kDone) {
        ++p;
        ++s.offset;
        continue;
      }
    }
    const std::size_t left = static_cast<std::size_t>(end - p);
    if (s.phase == kDone) {
      s.offset += left;
      return;
    }
    const bool window = s.phase == kWindow;
    if (s.line_skip) {
      const std::size_t to = SkipLine(s, p, left);
      const bool found = to < left;
      const std::size_t n = found ? to + 1 : left;
      p += n;
      s.offset += n;
      if (found) {
        ++s.lines;
        s.line_skip = false;
        s.line_bad = false;
        Resynchronise(s);
        ResetStretches(s);
        fresh = true;
      }
      continue;
    }
    fresh = false;
    if (IsPlainAscii(*p) && s.offset >= 3 && NothingWaits(s) && (s.offset & 1) == 0) {
      // Checkpoints count only once the window has started.
      const std::uint64_t limit =
          window && s.started ? (s.offset / kJudgeCheckpoint + 1) * kJudgeCheckpoint : s.offset + left;
      const std::size_t most = limit - s.offset < left ? static_cast<std::size_t>(limit - s.offset) : left;
      const std::size_t run = PlainAsciiRun(p, most) & ~std::size_t{1};
      if (run > 0) {
        ScoreAsciiRun(s, p, run, window);
        p += run;
        s.offset += run;
        if (window && s.offset % kJudgeCheckpoint == 0) AtCheckpoint(s);
        if (s.scan_on) break;
        continue;
      }
    }
    ScoreByte(s, *p, window);
    ++p;
    ++s.offset;
    if (window && s.offset % kJudgeCheckpoint == 0) AtCheckpoint(s);
    if (s.scan_on) break;
    if (!window && s.line_bad && !s.after_utf8) {
      s.line_skip = true;
      std::memcpy(s.cost, s.line_cost, sizeof s.line_cost);
    }
  }
  if (s.scan_on) {
    // Settled as GBK or BIG5 in this piece: the scan reads the rest of it.
    s.offset += static_cast<std::uint64_t>(end - p);
    ScanSettled(s, data, size);
  }
}

bool JudgementSettled(const JudgeState& state) { return state.settled; }

bool JudgementWantsMore(const JudgeState& s) {
  if (s.offset >= kJudgeReadBound) return false;
  return !(s.offset >= kJudgeHead && BinaryShape(s)) && !(s.offset >= 65536 && BinaryCounts(s, false));
}

namespace {

// The costs that a text cut here would add: what still waits is ill-formed,
// but a double-byte lead alone at the end is a file cut short more often
// than a sign of another page, so it costs kCutLead.
constexpr std::int64_t kCutLead = Bits(12);

void AddEnd(const JudgeState& s, std::int64_t* cost) {
  if (s.gbk_lead != 0 || s.gbk_four != 0) cost[kGbkReading] += s.gbk_four != 0 ? kIllFormed : kCutLead;
  if (s.big5_lead != 0) cost[kBig5Reading] += kCutLead;
  if (s.sjis_lead != 0) cost[kSjisReading] += SjisStrayCost(s.sjis_lead);
  if (s.utf8_need != 0) cost[kUtf8Reading] += kIllFormed;
  if (s.euc_kr_lead != 0) cost[kEucKrReading] += kIllFormed;
  if (s.euc_jp_lead != 0 || s.euc_jp_three != 0) cost[kEucJpReading] += kIllFormed;
  for (int order = 0; order < 2; ++order)
    if ((s.offset & 1) != 0 || s.utf16_high[order] != 0) cost[kUtf16LeReading + order] += kIllFormed;
}

int ConfidenceOf(std::int64_t lead) {
  // 50 for a tie, halving the doubt every 8 bits of lead.
  double doubt = 50;
  for (std::int64_t q = 0; q < lead && doubt >= 0.5; q += Bits(8)) doubt /= 2;
  return 100 - static_cast<int>(doubt + 0.5);
}

int SourceReading(Encoding source) {
  switch (source) {
    case Encoding::kBig5: return kBig5Reading;
    case Encoding::kSjis: return kSjisReading;
    case Encoding::kUtf8: return kUtf8Reading;
    default: return kGbkReading;
  }
}

// The reading that beats `source` by more than its margin, the cheapest of
// them, or -1.
int Winner(const std::int64_t* cost, int source, std::uint64_t high_bytes, std::uint64_t inner, bool beside) {
  int winner = -1;
  for (int r = 0; r < kJudgeReadings; ++r) {
    if (r == source) continue;
    if (cost[source] - cost[r] > Margin(source, r, high_bytes, inner, beside) && (winner < 0 || cost[r] < cost[winner]))
      winner = r;
  }
  return winner;
}

}  // namespace

Judgement Judge(const JudgeState& fed, Encoding source, bool at_end) {
  // The block that the scan of a settled text holds back, read as the end.
  JudgeState last = fed;
  FinishSettledScan(last);
  const JudgeState& s = last;
  Judgement j;
  j.four_byte = s.four_byte > 0;
  j.first_four_byte = s.first_four_byte;
  j.hkscs_seen = static_cast<std::uint8_t>(s.hkscs < 255 ? s.hkscs : 255);
  for (int i = 0; i < 4; ++i) j.first_hkscs[i] = s.first_hkscs[i];
  j.bounded = !at_end && s.offset >= kJudgeReadBound;
  const auto named = [&](int reading) {
    if (reading == kGbkReading && s.four_byte > 0) return Encoding::kGb18030;
    if (reading == kBig5Reading && s.hkscs > 0) return Encoding::kBig5Hkscs;
    return kEncodingOf[reading];
  };
  if (s.bom != 0) {
    j.likely = static_cast<Encoding>(s.bom);
    j.confidence = 100;
    j.refused = j.likely != source;
    j.instead = j.likely;
    return j;
  }
  const auto binary = [&] {
    j.likely = j.instead = Encoding::kBinary;
    j.confidence = 100;
    j.refused = true;
    return j;
  };
  if (BinaryShape(s) || s.binary_from != 0) return binary();
  if (!s.started) {
    if (BinaryCounts(s, false)) return binary();
    j.likely = Encoding::kAscii;
    j.confidence = 100;
    return j;
  }
  const int src = SourceReading(source);

  std::int64_t cost[kJudgeReadings];
  std::memcpy(cost, s.settled ? s.verdict_cost : s.cost, sizeof cost);
  if (at_end && !s.settled) AddEnd(s, cost);
  // GBK holds Chinese and Japanese text: it reads as whichever of them
  // costs less.
  cost[kGbkReading] += std::min<std::int64_t>(0, s.settled ? s.verdict_gbk_japanese : s.gbk_japanese);
  // UTF-16 without a byte order mark: the zero bytes of ASCII (the high
  // byte of its units) are the evidence legacy text cannot give.
  cost[kUtf16LeReading] += s.zeros[1] > 0 ? kUtf16Prior : kUtf16BareLead;
  cost[kUtf16BeReading] += s.zeros[0] > 0 ? kUtf16Prior : kUtf16BareLead;

  // The likely reading (what --detect names): in a text of one to three
  // double-byte characters of EUC-KR or EUC-JP the pages no mode reads pay
  // kShortEucPrior, and single-byte pages kShortSingleBytePrior under
  // kFewLetters bytes of 0x80 or more but none inside a word; a lone such
  // byte is CP1252 before another single-byte page. Japanese that GBK reads
  // no better than EUC-JP (kana alone are the same bytes) is EUC-JP, the
  // more common of the two. Refusing weighs the costs alone (Margin).
  std::int64_t weighed[kJudgeReadings];
  for (int r = 0; r < kJudgeReadings; ++r) {
    std::int64_t prior = 0;
    if (r >= kEucKrReading && r < kSingleByteReading) {
      prior = s.high_bytes < kFewHighBytes ? kShortEucPrior : 0;
    } else if (r >= kSingleByteReading && r < kUtf16LeReading && s.inner_high == 0) {
      prior = s.high_bytes < 2 ? (r == kSingleByteReading ? 0 : kLoneBytePrior)
              : s.high_bytes < kFewLetters ? kShortSingleBytePrior : 0;
    }
    weighed[r] = cost[r] + prior;
  }
  if ((s.settled ? s.verdict_gbk_japanese : s.gbk_japanese) < 0) weighed[kGbkReading] += kGbkJapanesePrior;
  // Well-formed UTF-8 with kFewHighBytes bytes of 0x80 or more and more is
  // UTF-8 before any legacy page.
  const bool utf8_well_formed = ((s.ill_formed >> kUtf8Reading) & 1) == 0 && !(at_end && s.utf8_need != 0) &&
                                (!s.settled || s.after_utf8);
  if (utf8_well_formed && s.high_bytes >= kFewHighBytes)
    for (int r = 0; r < kUtf16LeReading; ++r)
      if (r != kUtf8Reading) weighed[r] = std::max(weighed[r], weighed[kUtf8Reading] + 1);
  // Latin text that reads alike in several pages (accents that Western and
  // Central European languages share) is most often CP1252, and Central
  // European text that reads alike in both CP1250 before ISO-8859-2.
  for (int r : {kIso8859_2Reading, kCp1250Reading, kCp1254Reading}) weighed[r] += kLatinPrior;
  weighed[kIso8859_2Reading] += kIso8859_2Prior;
  int best = 0;
  for (int r = 1; r < kJudgeReadings; ++r)
    if (weighed[r] < weighed[best]) best = r;
  // UTF-16 explains control bytes only where it reads as text: random
  // bytes, read as UTF-16, hold a unit that no text holds (a surrogate out
  // of place, private use, unassigned) in about one in four.
  const bool utf16_reads =
      best >= kUtf16LeReading && std::uint64_t{s.utf16_odd[best - kUtf16LeReading]} * 32 < s.utf16_units + 64;
  if (BinaryCounts(s, utf16_reads)) return binary();
  // Best read as UTF-16 that holds no text, with control bytes: binary.
  if (best >= kUtf16LeReading && !utf16_reads && s.controls >= 8) return binary();
  std::int64_t second = INT64_MAX;
  for (int r = 0; r < kJudgeReadings; ++r)
    if (r != best && weighed[r] < second) second = weighed[r];
  j.likely = named(best);
  j.confidence = ConfidenceOf(second - weighed[best]);
  // ASCII with NULs that no UTF-16 reading explains better.
  if (!s.high_seen && best < kUtf16LeReading) {
    j.likely = Encoding::kAscii;
    return j;
  }
  const bool clean = src >= kUtf8Reading || ((s.ill_formed >> src) & 1) == 0;
  // Well-formed UTF-8 given as UTF-8: legacy text seldom forms its
  // sequences (one GBK hanzi in seven is a two-byte sequence, and they must
  // follow each other), so no legacy page refuses it, as a whole or a
  // stretch of it, however rare its characters (tables of Cyrillic letters,
  // which GBK and EUC-KR read as rare hanzi and Hangul no more dearly).
  const bool utf8_whole = src == kUtf8Reading && utf8_well_formed;
  if (utf8_whole)
    for (int r = 0; r < kUtf16LeReading; ++r) cost[r] = std::max(cost[r], cost[kUtf8Reading]);
  const int winner = Winner(cost, src, clean ? s.high_bytes : std::max(s.high_bytes, kFewHighBytes), s.inner_high,
                            s.beside_letter != 0);
  if (winner >= 0) {
    j.refused = true;
    j.instead = named(winner);
    return j;
  }
  EndLine(last);  // the last line, as if a line feed ended it
  const int turned = src < kJudgeSources && !utf8_whole ? last.turned[src] : 0;
  if (turned != 0) {
    j.refused = true;
    j.mixed = true;
    j.instead = kEncodingOf[turned - 1];
    j.change_offset = last.turned_at[src];
    j.change_line = last.turned_line[src];
  } else if (src != kUtf8Reading && s.pasted != 0) {
    j.refused = true;
    j.mixed = true;
    j.instead = Encoding::kUtf8;
    j.change_offset = s.pasted - 1;
    j.change_line = s.pasted_line;
  }
  return j;
}

}  // namespace varnu::cli
