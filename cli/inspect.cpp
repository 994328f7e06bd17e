#include "cli/inspect.h"

#include <cstring>

#include "base/grid.h"
#include "cli/args.h"
#include "cli/cut.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnu::cli {

CodePage SourcePage(std::int32_t mode) { return ModeSource(mode & ~kUtf8Text); }

const char* PageName(CodePage page) {
  switch (page) {
    case CodePage::kGbk: return "GBK";
    case CodePage::kBig5: return "BIG5";
    case CodePage::kSjis: return "Shift-JIS";
  }
  return "";
}

const char* IconvName(CodePage page) {
  switch (page) {
    case CodePage::kGbk: return "GBK";
    case CodePage::kBig5: return "CP950";
    case CodePage::kSjis: return "CP932";
  }
  return "";
}

namespace {

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The length of the sequence a lead byte begins, 0 for no lead byte; and the
// range its second byte must lie in (no overlong forms, no surrogates,
// nothing above U+10FFFF).
int SequenceLength(std::uint8_t lead, std::uint8_t* low, std::uint8_t* high) {
  *low = 0x80;
  *high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) *low = 0xA0;
    if (lead == 0xED) *high = 0x9F;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) *low = 0x90;
    if (lead == 0xF4) *high = 0x8F;
    return 4;
  }
  return 0;
}

}  // namespace

Utf8Facts ExamineUtf8(const std::uint8_t* data, std::size_t size, bool whole) {
  Utf8Facts facts;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t lead = data[i];
    if (lead < 0x80) {
      // ASCII eight bytes at a time.
      ++i;
      for (std::uint64_t word; i + 8 <= size; i += 8) {
        std::memcpy(&word, data + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
      }
      facts.valid_bytes = i;
      continue;
    }
    std::uint8_t low, high;
    const int length = SequenceLength(lead, &low, &high);
    if (length == 0) return {false, facts.sequences, facts.long_sequences, i};
    for (int k = 1; k < length; ++k) {
      if (i + k == size) {
        // Cut by the end of the sample: well-formed so far.
        if (!whole) return {true, facts.sequences, facts.long_sequences, i};
        return {false, facts.sequences, facts.long_sequences, i};
      }
      const std::uint8_t b = data[i + k];
      const bool fits = k == 1 ? b >= low && b <= high : IsContinuation(b);
      if (!fits) return {false, facts.sequences, facts.long_sequences, i};
    }
    ++facts.sequences;
    if (length >= 3) ++facts.long_sequences;
    i += length;
    facts.valid_bytes = i;
  }
  return facts;
}

bool LooksLikeUtf8(const Utf8Facts& facts) {
  return facts.well_formed &&
         (facts.long_sequences >= kUtf8LongSequences || facts.sequences >= kUtf8Sequences);
}

UnitTally NewTally(CodePage page, std::int32_t last_mode) {
  UnitTally tally;
  tally.page = page;
  tally.last_mode = last_mode;
  return tally;
}

namespace {

// The source page's ideographic space, which mode 1 and mode 7 turn into
// their filler's bytes as its own character.
bool IsIdeographicSpace(CodePage page, std::uint8_t lead, std::uint8_t trail) {
  switch (page) {
    case CodePage::kGbk: return lead == 0xA1 && trail == 0xA1;
    case CodePage::kBig5: return lead == 0xA1 && trail == 0x40;
    case CodePage::kSjis: return lead == 0x81 && trail == 0x40;
  }
  return false;
}

void Count(UnitTally& tally, bool code, bool kept, bool marked) {
  ++tally.units;
  if (kept) {
    ++tally.kept;
  } else if (marked) {
    ++tally.marked;
    if (tally.first_marked.size() < kPositionsShown) tally.first_marked.push_back(tally.lead_at);
  } else {
    ++tally.changed;
  }
  if (!code) {
    ++tally.not_codes;
    if (tally.first_not_codes.size() < kPositionsShown) tally.first_not_codes.push_back(tally.lead_at);
  }
}

// A unit of one byte: a lead byte alone before the terminator, or in
// Shift-JIS a byte that begins no well-formed code (half-width katakana are
// the page's own one-byte characters).
void CountLoneLead(UnitTally& tally) {
  const bool code = tally.page == CodePage::kSjis && tally.lead_in >= 0xA1 && tally.lead_in <= 0xDF;
  Count(tally, code, tally.lead_out == tally.lead_in, tally.lead_out == '?');
  tally.have_lead = false;
}

}  // namespace

void Feed(UnitTally& tally, std::uint8_t in, std::uint8_t out) {
  if (tally.have_lead) {
    if (in == 0) {
      CountLoneLead(tally);
    } else if (tally.page == CodePage::kSjis && SjisIndex(tally.lead_in, in) == kNoCell) {
      CountLoneLead(tally);
    } else {
      const bool kept = tally.lead_out == tally.lead_in && out == in;
      // "??", or "?" over the first byte alone (mode 6 before a byte that
      // is no trail: the byte stays).
      const bool question = tally.lead_out == '?';
      const bool filler = !IsIdeographicSpace(tally.page, tally.lead_in, in) &&
                          ((tally.last_mode == 1 && tally.lead_out == 0xA1 && out == 0x40) ||
                           (tally.last_mode == 7 && tally.lead_out == 0xA1 && out == 0xA1));
      Count(tally, IsAssignedCode(tally.page, tally.lead_in, in), kept, question || filler);
      tally.have_lead = false;
      return;
    }
  }
  ++tally.at.column;
  if (in < 0x80) {
    if (in == '\n') tally.at = {tally.at.line + 1, 0};
    return;
  }
  tally.have_lead = true;
  tally.lead_in = in;
  tally.lead_out = out;
  tally.lead_at = tally.at;
}

void FinishTally(UnitTally& tally) {
  if (tally.have_lead) CountLoneLead(tally);
}

namespace {

void CountIllFormed(Utf8Tally& tally, Position at) {
  ++tally.ill_formed;
  if (tally.first_ill_formed.size() < kPositionsShown) tally.first_ill_formed.push_back(at);
}

}  // namespace

void FeedUtf8(Utf8Tally& tally, std::uint8_t in, std::uint8_t out) {
  if (tally.need > 0) {
    if (in >= tally.low && in <= tally.high) {
      tally.differs |= in != out;
      tally.low = 0x80;
      tally.high = 0xBF;
      if (--tally.need == 0) {
        ++tally.characters;
        tally.changed += tally.differs;
      }
      return;
    }
    // The character is cut short; this byte starts afresh.
    tally.need = 0;
    CountIllFormed(tally, tally.start);
  }
  ++tally.at.column;
  if (in < 0x80) {
    if (in == '\n') tally.at = {tally.at.line + 1, 0};
    return;
  }
  const int length = SequenceLength(in, &tally.low, &tally.high);
  if (length == 0) {
    CountIllFormed(tally, tally.at);
    return;
  }
  tally.need = length - 1;
  tally.differs = in != out;
  tally.start = tally.at;
}

void FinishUtf8Tally(Utf8Tally& tally) {
  if (tally.need > 0) CountIllFormed(tally, tally.start);
  tally.need = 0;
}

Position PositionOf(const std::uint8_t* data, std::size_t valid_bytes) {
  Utf8Tally tally;
  for (std::size_t i = 0; i < valid_bytes; ++i) FeedUtf8(tally, data[i], data[i]);
  return {tally.at.line, tally.at.column + 1};
}

bool TooManyNotCodes(const UnitTally& tally) {
  return tally.not_codes >= kNotCodesAtLeast &&
         tally.not_codes * 100 >= tally.units * kNotCodesPercent;
}

namespace {

struct UnitCount {
  std::uint64_t units = 0;
  std::uint64_t not_codes = 0;
};

// The units of data[from, size) as Feed counts them, one byte at a time;
// data[from] begins a unit or a one-byte character.
void CountUnitsByByte(const std::uint8_t* data, std::size_t from, std::size_t size, bool whole,
                      CodePage page, UnitCount& count) {
  const bool sjis = page == CodePage::kSjis;
  auto katakana = [&](std::uint8_t b) { return sjis && b >= 0xA1 && b <= 0xDF; };
  std::size_t i = from;
  while (i < size) {
    const std::uint8_t a = data[i];
    if (a < 0x80) {
      ++i;
      continue;
    }
    if (i + 1 == size) {  // a lone lead counts only at the end of the text
      if (whole) {
        ++count.units;
        count.not_codes += !katakana(a);
      }
      break;
    }
    const std::uint8_t b = data[i + 1];
    ++count.units;
    if (b == 0 || (sjis && SjisIndex(a, b) == kNoCell)) {
      count.not_codes += !katakana(a);
      ++i;
      continue;
    }
    count.not_codes += !IsAssignedCode(page, a, b);
    i += 2;
  }
}

#if defined(__SSE2__)

// 64 bytes at a time. A byte that can begin a double-byte code (any byte of
// 0x80 or more in GBK and BIG5, 0x81..0x9F and 0xE0..0xFC in Shift-JIS)
// takes the next byte as its trail when that one can be a trail (not NUL;
// in Shift-JIS 0x40..0x7E and 0x80..0xFC). Every lead byte is also a trail
// byte, so in each run of lead bytes the units begin at the run's first byte
// and every second one after; the byte after the run is the last unit's
// trail or stands alone, and the byte after that begins afresh. What is left
// at the end (less than a block and a byte) is counted byte by byte.
struct BlockMasks {
  std::uint64_t lead = 0;
  std::uint64_t trail = 0;
  std::uint64_t single_high = 0;  // Shift-JIS: 0x80 or more and no lead
  std::uint64_t katakana = 0;     // Shift-JIS: 0xA1..0xDF
};

inline std::uint64_t Mask16(__m128i bits) { return static_cast<std::uint16_t>(_mm_movemask_epi8(bits)); }

inline __m128i Between(__m128i signed_bytes, int low, int high) {  // low <= x <= high, as x ^ 0x80
  return _mm_and_si128(_mm_cmpgt_epi8(signed_bytes, _mm_set1_epi8(static_cast<char>(low - 1))),
                       _mm_cmplt_epi8(signed_bytes, _mm_set1_epi8(static_cast<char>(high + 1))));
}

BlockMasks MasksOf(const std::uint8_t* block, bool sjis) {
  BlockMasks m;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    const int shift = 16 * k;
    const std::uint64_t high = Mask16(v);
    if (!sjis) {
      m.lead |= high << shift;
      m.trail |= (~Mask16(_mm_cmpeq_epi8(v, _mm_setzero_si128())) & 0xFFFF) << shift;
      continue;
    }
    const __m128i x = _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));
    m.trail |= Mask16(_mm_or_si128(Between(x, -0x40, -0x02), Between(x, 0x00, 0x7C))) << shift;
    if (high == 0) continue;
    const std::uint64_t lead = Mask16(_mm_or_si128(Between(x, 0x01, 0x1F), Between(x, 0x60, 0x7C)));
    m.lead |= lead << shift;
    m.single_high |= (high & ~lead) << shift;
    m.katakana |= Mask16(Between(x, 0x21, 0x5F)) << shift;
  }
  return m;
}

// For each pair of bytes read as one little-endian 16-bit word whose low
// byte (the lead) is 0x80 or more: 1 when it is no assigned code of the page.
// One load per unit where the bit table takes four operations more.
struct NotCodeTable {
  std::uint8_t bytes[1 << 16];
};

NotCodeTable BuildNotCodes(CodePage page) {
  NotCodeTable table{};
  for (unsigned trail = 0; trail < 256; ++trail)
    for (unsigned lead = 0x80; lead < 256; ++lead)
      table.bytes[trail << 8 | lead] =
          !IsAssignedCode(page, static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail));
  return table;
}

// Built on first use, only for the page that a run reads.
const std::uint8_t* NotCodeBytes(CodePage page) {
  switch (page) {
    case CodePage::kGbk: { static const NotCodeTable gbk = BuildNotCodes(page); return gbk.bytes; }
    case CodePage::kBig5: { static const NotCodeTable big5 = BuildNotCodes(page); return big5.bytes; }
    case CodePage::kSjis: break;
  }
  static const NotCodeTable sjis = BuildNotCodes(CodePage::kSjis);
  return sjis.bytes;
}

#endif

}  // namespace

SampleVerdict JudgeSample(const std::uint8_t* data, std::size_t size, bool whole, CodePage page) {
  SampleVerdict out;
  out.tally = NewTally(page, 0);
  if (LooksLikeUtf8(ExamineUtf8(data, size, whole))) {
    out.verdict = Verdict::kUtf8;
    return out;
  }
  // The units as Feed counts them, without the places: this runs on every
  // file that is converted.
  UnitCount count;
  std::size_t from = 0;
#if defined(__SSE2__)
  const bool sjis = page == CodePage::kSjis;
  constexpr std::uint64_t kOdd = 0xAAAAAAAAAAAAAAAAull;
  const std::uint8_t* const not_code = NotCodeBytes(page);
  bool carry = false;  // the last byte of the block before began a unit
  for (; from + 64 < size; from += 64) {
    const std::uint8_t* block = data + from;
    const BlockMasks m = MasksOf(block, sjis);
    const std::uint64_t carried_in = carry ? 1 : 0;
    if ((m.lead | m.single_high) == 0 && !carry) continue;
    // Runs of leads; a run at the block's start that continues a unit of
    // the block before begins with a trail, like a run that starts at an odd
    // place.
    const std::uint64_t run_starts = m.lead & ~(m.lead << 1);
    const std::uint64_t odd_starts = (run_starts & kOdd) | (carried_in & m.lead);
    const std::uint64_t odd_runs = m.lead & ~(m.lead + odd_starts);
    const std::uint64_t starts = ((m.lead & ~odd_runs) & ~kOdd) | (odd_runs & kOdd);
    const std::uint64_t taken = ((starts << 1) | carried_in) & m.trail;
    const std::uint64_t singles = m.single_high & ~taken;
    // Local sums: a store through `count` could alias the text. The units
    // are counted as they are looked at (a popcount is a library call on the
    // baseline x86-64).
    std::uint64_t units = 0;
    std::uint64_t not_codes = 0;
    for (std::uint64_t left = starts; left != 0; left &= left - 1) {
      const unsigned at = static_cast<unsigned>(__builtin_ctzll(left));
      ++units;
      std::uint16_t pair;
      std::memcpy(&pair, block + at, 2);
      not_codes += not_code[pair];
    }
    for (std::uint64_t left = singles; left != 0; left &= left - 1) {
      ++units;
      not_codes += ((m.katakana >> __builtin_ctzll(left)) & 1) == 0;
    }
    count.units += units;
    count.not_codes += not_codes;
    carry = (starts >> 63) != 0;
  }
  // A unit that began at the last block's end takes the next byte if it can.
  if (carry) {
    const std::uint8_t b = data[from];
    const bool trail = sjis ? b >= 0x40 && b <= 0xFC && b != 0x7F : b != 0;
    from += trail;
  }
#endif
  CountUnitsByByte(data, from, size, whole, page, count);
  out.tally.units = count.units;
  out.tally.not_codes = count.not_codes;
  if (TooManyNotCodes(out.tally)) out.verdict = Verdict::kNotCodes;
  return out;
}

}  // namespace varnu::cli
