#include "cli/judge.h"

#include "cli/inspect.h"

#include <cstring>

#include "base/grid.h"
#include "engine/unit_scan.h"
#include "tables/judge_frequency_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The judgement reads a text six ways (GBK, BIG5, Shift-JIS, UTF-8,
// UTF-16LE, UTF-16BE) and adds up, for each reading, the cost of each of its
// characters: -log2 of the character's frequency in real text of that
// encoding (tables/judge_frequency_table.h), a flat penalty for a sequence
// the encoding does not allow, and for UTF-8 the cost of the change of
// script from one character to the next (accented letters inside words are
// cheap, a lone Cyrillic letter after a Greek one is not). ASCII costs the
// same in every byte reading, so only the bytes of 0x80 and more, NULs and
// the characters beside them tell the readings apart. The mode's page is
// refused when another reading costs clearly less.
namespace varnu::cli {

namespace {

enum Reading { kGbkReading, kBig5Reading, kSjisReading, kUtf8Reading, kUtf16LeReading, kUtf16BeReading };

constexpr Encoding kEncodingOf[kJudgeReadings] = {Encoding::kGbk,  Encoding::kBig5,    Encoding::kSjis,
                                                  Encoding::kUtf8, Encoding::kUtf16Le, Encoding::kUtf16Be};

enum Phase : std::uint8_t {
  kWindow,  // every byte scored, in every reading
  kLate,    // settled: the byte readings scored into late_cost
  kSkip,    // settled: this block's budget is spent, to its end
  kSync,    // settled: to the next byte below 0x40, where no unit goes on
  kDone,    // a byte order mark decided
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

// The verdict: the mode's page is refused when a Unicode reading costs
// kUnicodeMargin less, another legacy page kLegacyMargin less (legacy pages
// share their grids, so short text is often plausible in two), or, in a
// block sampled after the text settled, UTF-8 kLateUnicodeMargin less or
// another legacy page kLateLegacyMargin less (a block may hold nothing but
// a table of symbols, which the pages share least). A text settles early
// when its best reading leads the next by kClearLead.
constexpr std::int64_t kUnicodeMargin = Bits(0);
constexpr std::int64_t kLegacyMargin = Bits(24);
constexpr std::int64_t kLateUnicodeMargin = Bits(24);
constexpr std::int64_t kLateLegacyMargin = Bits(96);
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

inline int ClassAt(const std::uint8_t* table, int cell) { return (table[cell >> 1] >> ((cell & 1) * 4)) & 15; }

inline std::int64_t CellCost(const std::uint8_t* table, int cell) {
  return cell == kNoCell ? kIllFormed : kClassCost.of[ClassAt(table, cell)];
}

// Plain ASCII: the bytes that runs of ASCII are skipped over.
inline bool IsPlainAscii(std::uint32_t b) { return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r'; }

inline std::int64_t AsciiCost(std::uint32_t b) { return b == 0 ? kNul : IsPlainAscii(b) ? kAsciiCharacter : kControl; }

inline std::int64_t UnicodeCost(std::uint32_t code) {
  if (code >= 0x10000) return kSupplementary;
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
// way round likewise.
constexpr std::int64_t kLetterBeside = Bits(4);

enum Side : std::uint8_t { kSideSpace, kSideLetter, kSideDouble };

inline Side AsciiSide(std::uint32_t b) { return AsciiScript(b) == kAsciiLetter ? kSideLetter : kSideSpace; }

inline std::int64_t SideChange(std::uint8_t from, std::uint8_t to) {
  return (from == kSideLetter && to == kSideDouble) || (from == kSideDouble && to == kSideLetter) ? kLetterBeside
                                                                                                 : 0;
}

// GBK and BIG5 walk alike: a byte of 0x80 or more takes the next as trail.
inline void ScoreDoubleByte(JudgeState& s, std::uint8_t b, std::int64_t* cost) {
  if (s.double_lead != 0) {
    const std::uint8_t lead = s.double_lead;
    s.double_lead = 0;
    const std::int64_t change = SideChange(s.double_side, kSideDouble);
    cost[kGbkReading] += CellCost(JudgeGbkClasses, GbkCell(lead, b)) + change;
    cost[kBig5Reading] += CellCost(JudgeBig5Classes, Big5Cell(lead, b)) + change;
    s.double_side = kSideDouble;
  } else if (IsLeadByte(b)) {
    s.double_lead = b;
  } else {
    const std::int64_t c = AsciiCost(b) + SideChange(s.double_side, AsciiSide(b));
    cost[kGbkReading] += c;
    cost[kBig5Reading] += c;
    s.double_side = AsciiSide(b);
  }
}

// Shift-JIS by the walk of mode 7: a lead that forms no code with the next
// byte stands alone.
inline void ScoreSjis(JudgeState& s, std::uint8_t b, std::int64_t* cost) {
  if (s.sjis_lead != 0) {
    const std::uint8_t lead = s.sjis_lead;
    s.sjis_lead = 0;
    cost[kSjisReading] += SideChange(s.sjis_side, kSideDouble);
    s.sjis_side = kSideDouble;
    if (LeadStep(true, lead, b) == 2) {
      cost[kSjisReading] += CellCost(JudgeSjisClasses, SjisIndex(lead, b));
      return;
    }
    cost[kSjisReading] += SjisStrayCost(lead);
  }
  if (IsLeadByte(b)) {
    s.sjis_lead = b;
  } else {
    cost[kSjisReading] += AsciiCost(b) + SideChange(s.sjis_side, AsciiSide(b));
    s.sjis_side = AsciiSide(b);
  }
}

inline void ScoreUtf8Character(JudgeState& s, std::uint32_t code, std::int64_t* cost) {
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
  }
  if (b < 0x80) {
    ScoreUtf8Character(s, b, cost);
    return;
  }
  const int length = Utf8SequenceLength(b, &s.utf8_low, &s.utf8_high);
  if (length == 0) {
    cost[kUtf8Reading] += kIllFormed;
    s.utf8_script = kSpace;
    return;
  }
  s.utf8_need = static_cast<std::uint8_t>(length - 1);
  s.utf8_code = b & (0x7Fu >> length);
}

inline void ScoreUtf16Unit(std::uint16_t& high, std::int64_t& cost, std::uint32_t unit) {
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (high != 0) cost += kIllFormed;
    high = static_cast<std::uint16_t>(unit);
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    cost += high != 0 ? kSupplementary : kIllFormed;
    high = 0;
    return;
  }
  if (high != 0) {
    cost += kIllFormed;
    high = 0;
  }
  cost += UnicodeCost(unit);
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
  ScoreUtf16Unit(s.utf16_high[0], s.cost[kUtf16LeReading], (std::uint32_t{second} << 8) | first);
  ScoreUtf16Unit(s.utf16_high[1], s.cost[kUtf16BeReading], (std::uint32_t{first} << 8) | second);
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

void NoteHead(JudgeState& s, std::uint8_t b) {
  s.head[s.offset] = b;
  if (s.offset == 1 && s.head[0] == 0xFF && s.head[1] == 0xFE) s.bom = static_cast<std::uint8_t>(Encoding::kUtf16Le);
  if (s.offset == 1 && s.head[0] == 0xFE && s.head[1] == 0xFF) s.bom = static_cast<std::uint8_t>(Encoding::kUtf16Be);
  if (s.offset == 2 && s.head[0] == 0xEF && s.head[1] == 0xBB && s.head[2] == 0xBF)
    s.bom = static_cast<std::uint8_t>(Encoding::kUtf8);
  if (s.bom != 0) {
    s.phase = kDone;
    s.settled = true;
  }
}

void Settle(JudgeState& s) {
  s.settled = true;
  s.phase = kLate;
  s.late_block = s.offset / kJudgeBlock;
  s.late_used = 0;
}

// At each checkpoint of the window: settled when the window is over, or
// when the best reading leads the next by kClearLead.
void AtCheckpoint(JudgeState& s) {
  if (!s.started) return;
  if (s.offset - s.window_start >= kJudgeWindow) {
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

void ScoreByteInWindow(JudgeState& s, std::uint8_t b) {
  if (!s.started && (b == 0 || b >= 0x80)) {
    s.started = true;
    s.window_start = s.offset;
  }
  if (b >= 0x80) s.high_seen = true;
  ScoreDoubleByte(s, b, s.cost);
  ScoreSjis(s, b, s.cost);
  ScoreUtf8(s, b, s.cost);
  if ((s.offset & 1) == 0)
    s.utf16_byte = b;
  else
    ScoreUtf16(s, s.utf16_byte, b);
}

// The late costs hold the byte readings only: UTF-16 is not sampled.
void ScoreByteLate(JudgeState& s, std::uint8_t b) {
  if (b >= 0x80) s.high_seen = true;
  std::int64_t cost[kJudgeReadings] = {};
  ScoreDoubleByte(s, b, cost);
  ScoreSjis(s, b, cost);
  ScoreUtf8(s, b, cost);
  for (int r = 0; r < kJudgeByteReadings; ++r) s.late_cost[r] += cost[r];
}

// After a skip, the readings start afresh at a byte that no walk takes as a
// trail or continuation.
void Resynchronise(JudgeState& s) {
  s.double_lead = 0;
  s.sjis_lead = 0;
  s.utf8_need = 0;
  s.utf8_script = kSpace;
  s.double_side = s.sjis_side = kSideSpace;
}

// The reading that beats `source` by more than its margin, the cheapest of
// them, or -1.
int Winner(const std::int64_t* cost, int readings, int source, bool late) {
  int winner = -1;
  for (int r = 0; r < readings; ++r) {
    if (r == source) continue;
    const std::int64_t margin = r >= kUtf8Reading ? (late ? kLateUnicodeMargin : kUnicodeMargin)
                                                  : (late ? kLateLegacyMargin : kLegacyMargin);
    if (cost[source] - cost[r] > margin && (winner < 0 || cost[r] < cost[winner])) winner = r;
  }
  return winner;
}

// A sampled block refuses each source page that another byte reading beats
// there by its late margin; the first such reading is kept.
void JudgeLateBlock(JudgeState& s, const std::int64_t* cost) {
  for (int page = 0; page < 3; ++page) {
    if (s.late_winner[page] != 0) continue;
    const int winner = Winner(cost, kJudgeByteReadings, page, true);
    if (winner >= 0) s.late_winner[page] = static_cast<std::uint8_t>(kEncodingOf[winner]);
  }
}

bool NothingWaits(const JudgeState& s) {
  return s.double_lead == 0 && s.sjis_lead == 0 && s.utf8_need == 0 && s.utf16_high[0] == 0 &&
         s.utf16_high[1] == 0;
}

}  // namespace

void StartJudgement(JudgeState& state) { state = JudgeState{}; }

void FeedJudgement(JudgeState& s, const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* p = data;
  const std::uint8_t* const end = data + size;
  while (p < end) {
    if (s.offset < 3 && s.phase != kDone) {
      NoteHead(s, *p);
      if (s.phase == kDone) {
        ++p;
        ++s.offset;
        continue;
      }
    }
    const std::size_t left = static_cast<std::size_t>(end - p);
    switch (s.phase) {
      case kDone:
        s.offset += left;
        return;
      case kSkip: {
        const std::uint64_t next_block = (s.offset / kJudgeBlock + 1) * kJudgeBlock;
        const std::size_t take = next_block - s.offset < left ? static_cast<std::size_t>(next_block - s.offset) : left;
        p += take;
        s.offset += take;
        if (s.offset == next_block) s.phase = kSync;
        continue;
      }
      case kSync: {
        std::size_t i = 0;
        while (i < left && p[i] >= 0x40) ++i;
        p += i;
        s.offset += i;
        if (i < left) {
          Resynchronise(s);
          s.phase = kLate;
        }
        continue;
      }
      default:
        break;
    }

    if (s.phase == kLate && s.offset / kJudgeBlock != s.late_block) {
      JudgeLateBlock(s, s.late_cost);
      std::memset(s.late_cost, 0, sizeof s.late_cost);
      s.late_block = s.offset / kJudgeBlock;
      s.late_used = 0;
    }
    // A run of ASCII where no unit is open: only its first byte's change of
    // script, kAsciiCharacter a byte in the byte readings and, in the window,
    // its UTF-16 units (kAsciiPair each) count.
    const bool window = s.phase == kWindow;
    if (s.offset >= 3 && NothingWaits(s) && (!window || (s.offset & 1) == 0)) {
      const std::uint64_t limit = window ? (s.offset / kJudgeCheckpoint + 1) * kJudgeCheckpoint
                                         : (s.offset / kJudgeBlock + 1) * kJudgeBlock;
      const std::size_t most = limit - s.offset < left ? static_cast<std::size_t>(limit - s.offset) : left;
      std::size_t run = PlainAsciiRun(p, most);
      if (window) run &= ~std::size_t{1};
      if (run > 0) {
        const Script last = AsciiScript(p[run - 1]);
        const std::int64_t change = kChange.of[s.utf8_script][AsciiScript(p[0])];
        const std::int64_t double_change = SideChange(s.double_side, AsciiSide(p[0]));
        const std::int64_t sjis_change = SideChange(s.sjis_side, AsciiSide(p[0]));
        std::int64_t* byte_cost = window ? s.cost : s.late_cost;
        for (int r = 0; r < kJudgeByteReadings; ++r) byte_cost[r] += static_cast<std::int64_t>(run) * kAsciiCharacter;
        byte_cost[kUtf8Reading] += change;
        byte_cost[kGbkReading] += double_change;
        byte_cost[kBig5Reading] += double_change;
        byte_cost[kSjisReading] += sjis_change;
        s.double_side = s.sjis_side = AsciiSide(p[run - 1]);
        if (window) {
          s.cost[kUtf16LeReading] += static_cast<std::int64_t>(run / 2) * kAsciiPair;
          s.cost[kUtf16BeReading] += static_cast<std::int64_t>(run / 2) * kAsciiPair;
        }
        s.utf8_script = last;
        p += run;
        s.offset += run;
        if (window && s.offset % kJudgeCheckpoint == 0) AtCheckpoint(s);
        continue;
      }
    }

    if (window) {
      ScoreByteInWindow(s, *p);
      ++p;
      ++s.offset;
      if (s.offset % kJudgeCheckpoint == 0) AtCheckpoint(s);
    } else {
      ScoreByteLate(s, *p);
      ++p;
      ++s.offset;
      if (++s.late_used >= kJudgeLateBudget) s.phase = kSkip;
    }
  }
}

bool JudgementSettled(const JudgeState& state) { return state.settled; }

namespace {

// The costs that a text cut here would add: what still waits is ill-formed.
void AddEnd(const JudgeState& s, std::int64_t* cost, bool utf16) {
  if (s.double_lead != 0) {
    cost[kGbkReading] += kIllFormed;
    cost[kBig5Reading] += kIllFormed;
  }
  if (s.sjis_lead != 0) cost[kSjisReading] += SjisStrayCost(s.sjis_lead);
  if (s.utf8_need != 0) cost[kUtf8Reading] += kIllFormed;
  if (!utf16) return;
  for (int order = 0; order < 2; ++order)
    if ((s.offset & 1) != 0 || s.utf16_high[order] != 0) cost[kUtf16LeReading + order] += kIllFormed;
}

int Best(const std::int64_t* cost, int readings) {
  int best = 0;
  for (int r = 1; r < readings; ++r)
    if (cost[r] < cost[best]) best = r;
  return best;
}

int ConfidenceOf(std::int64_t lead) {
  // 50 for a tie, halving the doubt every 8 bits of lead.
  double doubt = 50;
  for (std::int64_t q = 0; q < lead && doubt >= 0.5; q += Bits(8)) doubt /= 2;
  return 100 - static_cast<int>(doubt + 0.5);
}

}  // namespace

Judgement Judge(const JudgeState& s, Encoding source, bool at_end) {
  Judgement j;
  if (s.bom != 0) {
    j.likely = static_cast<Encoding>(s.bom);
    j.confidence = 100;
    j.refused = j.likely != source;
    j.instead = j.likely;
    return j;
  }
  if (!s.started) {
    j.likely = Encoding::kAscii;
    j.confidence = 100;
    return j;
  }
  int src = kGbkReading;
  if (source == Encoding::kBig5) src = kBig5Reading;
  if (source == Encoding::kSjis) src = kSjisReading;

  std::int64_t cost[kJudgeReadings];
  std::memcpy(cost, s.cost, sizeof cost);
  std::int64_t late[kJudgeByteReadings];
  std::memcpy(late, s.late_cost, sizeof late);
  if (at_end) AddEnd(s, s.phase == kWindow ? cost : late, s.phase == kWindow);
  cost[kUtf16LeReading] += kUtf16Prior;
  cost[kUtf16BeReading] += kUtf16Prior;

  const int best = Best(cost, kJudgeReadings);
  std::int64_t second = INT64_MAX;
  for (int r = 0; r < kJudgeReadings; ++r)
    if (r != best && cost[r] < second) second = cost[r];
  j.likely = kEncodingOf[best];
  j.confidence = ConfidenceOf(second - cost[best]);
  // ASCII with NULs that no UTF-16 reading explains better.
  if (!s.high_seen && best < kUtf8Reading) {
    j.likely = Encoding::kAscii;
    return j;
  }
  const int winner = Winner(cost, kJudgeReadings, src, false);
  if (winner >= 0) {
    j.refused = true;
    j.instead = kEncodingOf[winner];
    return j;
  }
  if (s.phase == kWindow) return j;
  JudgeState blocks = s;  // the block being sampled is judged as if it ended here
  JudgeLateBlock(blocks, late);
  if (blocks.late_winner[src] != 0) {
    j.refused = true;
    j.instead = static_cast<Encoding>(blocks.late_winner[src]);
  }
  return j;
}

}  // namespace varnu::cli
