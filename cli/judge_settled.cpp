#include "cli/judge_settled.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Once a text has settled as GBK or BIG5, cli/judge.cpp reads each line
// until its first byte that is not UTF-8 and passes over the rest. This scan
// sees every byte of every line all the same, 64 at a time, as bit masks:
// the walk of both pages (a byte of 0x81 or more, in BIG5 of 0x80 or more,
// takes the next as its trail; in a run of such bytes the leads stand at
// even distance from the run's start), and from it
// - in text settled as BIG5, the codes of Hong Kong's supplement with a
//   lead of 0xC6..0xC8 or 0xF9..0xFE (those of 0x81..0xA0 the line walk
//   notes by their lead alone);
// - a UTF-8 sign of two bytes (U+00A0..U+00BF, U+00D7, U+00F7) standing
//   alone between bytes below 0x80 where the page reads a rare character
//   (GBK reads © as 漏, 1 in 40,000 characters of its text): pasted UTF-8;
// - in text settled as GBK, a pair with a lead of 0xA1..0xA7 and a trail of
//   0x40..0x7E, which GBK leaves to its users and BIG5 gives its commonest
//   punctuation and characters: from there to the line's end both pages
//   read the pairs, and a stretch of such lines that BIG5 reads better by
//   24 bits turns the text to BIG5;
// - 4 KiB of the text with 256 control bytes (but backspace) or 64 NULs:
//   binary bytes, which no text of the page holds so densely.
// Line numbers are counted only where something is found.
namespace varnu::cli {

namespace {

constexpr std::uint64_t kEven = 0x5555555555555555ull;
constexpr std::uint32_t kChunkControls = 256;
constexpr std::uint32_t kChunkZeros = 64;
constexpr int kChunkShift = 12;
// A pair that GBK leaves to its users is itself a sign that the text has
// turned: the lines from there on need a lead of 24 bits, as UTF-8 does.
constexpr std::int64_t kRivalMargin = 24 * 4;  // quarter bits

struct Masks {
  std::uint64_t high = 0;      // 0x80 and more
  std::uint64_t feeds = 0;
  std::uint64_t low = 0;       // below 0x20
  std::uint64_t zeros = 0;
  std::uint64_t controls = 0;  // control bytes that text does not hold, but backspace
  std::uint64_t x80 = 0;
  std::uint64_t c2c3 = 0;
  std::uint64_t cont = 0;      // 0x80..0xBF
  std::uint64_t a1a7 = 0;
  std::uint64_t ascii_trail = 0;  // 0x40..0x7E
  std::uint64_t hk_lead = 0;      // 0xC6..0xC8, 0xF9..0xFE
};

inline bool Between(std::uint8_t b, int low, int high) { return b >= low && b <= high; }

inline bool IsTextControl(std::uint8_t b) {
  return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == 0x1B || b == 0 || b == 0x08;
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
#endif

Masks Classify(const std::uint8_t* p) {
  Masks m;
#if defined(__SSE2__)
  __m128i v[4];
  for (int k = 0; k < 4; ++k) {
    v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const int shift = 16 * k;
    m.high |= Bits16(v[k]) << shift;
    m.feeds |= Bits16(_mm_cmpeq_epi8(v[k], _mm_set1_epi8('\n'))) << shift;
    m.low |= Bits16(Within(v[k], 0, 0x1F)) << shift;
    m.controls |= Bits16(_mm_cmpeq_epi8(v[k], _mm_set1_epi8(0x7F))) << shift;
  }
  if (m.high != 0) {
    for (int k = 0; k < 4; ++k) {
      const int shift = 16 * k;
      m.x80 |= Bits16(_mm_cmpeq_epi8(v[k], _mm_set1_epi8(static_cast<char>(0x80)))) << shift;
      m.c2c3 |= Bits16(Within(v[k], 0xC2, 0xC3)) << shift;
      m.cont |= Bits16(Within(v[k], 0x80, 0xBF)) << shift;
      m.a1a7 |= Bits16(Within(v[k], 0xA1, 0xA7)) << shift;
      m.ascii_trail |= Bits16(Within(v[k], 0x40, 0x7E)) << shift;
      m.hk_lead |= Bits16(_mm_or_si128(Within(v[k], 0xC6, 0xC8), Within(v[k], 0xF9, 0xFE))) << shift;
    }
  }
  std::uint64_t odd = m.low & ~m.feeds;
  if (odd != 0) {
    for (; odd != 0; odd &= odd - 1) {
      const int i = __builtin_ctzll(odd);
      if (p[i] == 0) m.zeros |= std::uint64_t{1} << i;
      if (!IsTextControl(p[i])) m.controls |= std::uint64_t{1} << i;
    }
  }
#else
  for (int i = 0; i < 64; ++i) {
    const std::uint8_t b = p[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (b >= 0x80) m.high |= bit;
    if (b == '\n') m.feeds |= bit;
    if (b < 0x20) m.low |= bit;
    if (b == 0) m.zeros |= bit;
    if ((b < 0x20 && !IsTextControl(b)) || b == 0x7F) m.controls |= bit;
    if (b == 0x80) m.x80 |= bit;
    if (Between(b, 0xC2, 0xC3)) m.c2c3 |= bit;
    if (Between(b, 0x80, 0xBF)) m.cont |= bit;
    if (Between(b, 0xA1, 0xA7)) m.a1a7 |= bit;
    if (Between(b, 0x40, 0x7E)) m.ascii_trail |= bit;
    if (Between(b, 0xC6, 0xC8) || Between(b, 0xF9, 0xFE)) m.hk_lead |= bit;
  }
#endif
  return m;
}

inline std::uint64_t Back(std::uint64_t now, std::uint64_t before, int n) {
  return (now << n) | (before >> (64 - n));
}

inline std::uint64_t Below(int n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// The leads of the walk in a block: `walk` holds the bytes that take the
// next as trail; `open` says that the block's first byte is a trail.
std::uint64_t Leads(std::uint64_t walk, bool open) {
  std::uint64_t starts = walk & ~(walk << 1);
  std::uint64_t even = starts & kEven;
  // A run going on from the block before: its parity is that of `open`.
  if ((walk & 1) != 0) {
    even &= ~std::uint64_t{1};
    if (!open) even |= 1;
  }
  const std::uint64_t even_runs = walk & ~(walk + even);
  return (even_runs & kEven) | (walk & ~even_runs & ~kEven);
}

std::uint64_t LineOf(const JudgeState& s, std::uint64_t feeds, int bit) {
  return s.scan_lines + static_cast<std::uint64_t>(__builtin_popcountll(feeds & Below(bit < 0 ? 0 : bit))) + 1;
}

void NoteHkscs(JudgeState& s, std::uint64_t at) {
  // The line walk may have noted it, or one after it, already.
  const int kept = s.hkscs < 4 ? static_cast<int>(s.hkscs) : 4;
  for (int i = 0; i < kept; ++i)
    if (s.first_hkscs[i] == at) return;
  int place = kept;
  while (place > 0 && s.first_hkscs[place - 1] > at) --place;
  if (place < 4) {
    for (int i = (kept < 4 ? kept : 3); i > place; --i) s.first_hkscs[i] = s.first_hkscs[i - 1];
    s.first_hkscs[place] = at;
  }
  ++s.hkscs;
}

// The sign `code` in UTF-8 stands alone; the page reads its two bytes as
// one character.
bool PastedAlone(const JudgeState& s, std::uint8_t lead, std::uint8_t trail) {
  const std::uint32_t code = (std::uint32_t{lead & 0x1Fu} << 6) | (trail & 0x3Fu);
  if (!((code >= 0xA0 && code <= 0xBF) || code == 0xD7 || code == 0xF7)) return false;
  const std::int64_t page =
      s.settled_reading == 0 ? judge_costs::GbkPair(lead, trail) : judge_costs::Big5Pair(lead, trail);
  return page >= judge_costs::Bits(15) && page >= judge_costs::Unicode(code);
}

void EndRivalLine(JudgeState& s, bool ended) {
  if (!s.rival_line) return;
  if (ended) s.rival_line = false;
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

// The pairs of this line from bit `from` on, up to its line feed (or the
// block's end), in GBK and in BIG5. Returns the bit after the line feed, or 64.
int ReadRival(JudgeState& s, const std::uint8_t* p, std::uint64_t leads, std::uint64_t feeds, int from) {
  const std::uint64_t rest = ~Below(from);
  const std::uint64_t feed = feeds & rest;
  const int end = feed != 0 ? __builtin_ctzll(feed) : 64;
  for (std::uint64_t m = leads & rest & Below(end); m != 0; m &= m - 1) {
    const int i = __builtin_ctzll(m);
    if (i == 63) {
      s.rival_lead_waits = true;
      break;
    }
    s.rival_gain += judge_costs::GbkPair(p[i], p[i + 1]) - judge_costs::Big5Pair(p[i], p[i + 1]);
  }
  if (end == 64) return 64;
  EndRivalLine(s, true);
  return end + 1;
}

void ScanBlock(JudgeState& s, const std::uint8_t* p) {
  const Masks m = Classify(p);
  const std::uint64_t at = s.scan_offset;
  const bool gbk = s.settled_reading == 0;
  // Binary bytes, counted by the 4 KiB.
  if ((m.controls | m.zeros) != 0 || (at & ((1u << kChunkShift) - 1)) == 0) {
    if ((at & ((1u << kChunkShift) - 1)) == 0) s.chunk_controls = s.chunk_zeros = 0;
    s.chunk_controls += static_cast<std::uint32_t>(__builtin_popcountll(m.controls));
    s.chunk_zeros += static_cast<std::uint32_t>(__builtin_popcountll(m.zeros));
    if (s.binary_from == 0 && (s.chunk_controls >= kChunkControls || s.chunk_zeros >= kChunkZeros))
      s.binary_from = (at >> kChunkShift << kChunkShift) + 1;
  }
  const std::uint64_t walk = gbk ? m.high & ~m.x80 : m.high;
  std::uint64_t leads = 0, trails = 0;
  if (walk != 0 || s.scan_open) {
    leads = Leads(walk, s.scan_open);
    trails = (leads << 1) | (s.scan_open ? 1 : 0);
  }
  // A pair's first byte at bit i - 1 (before the block at -1).
  const auto byte_before = [&](int i) { return i >= 1 ? p[i - 1] : s.scan_last[1]; };
  const auto byte_at = [&](int i) { return i >= 0 ? p[i] : s.scan_last[2 + i]; };
  if (walk != 0 || s.scan_open) {
    // Hong Kong codes, at their trails.
    if (!gbk) {
      for (std::uint64_t t = Back(m.hk_lead & leads, s.scan_before[3], 1) & trails; t != 0; t &= t - 1) {
        const int i = __builtin_ctzll(t);
        if (judge_costs::HkscsOnly(byte_before(i), p[i])) NoteHkscs(s, at + static_cast<std::uint64_t>(i) - 1);
      }
    }
  }
  // A sign alone, found at the byte after it: the two before it a lead of
  // 0xC2 or 0xC3 and a continuation, and the one before those a byte below
  // 0x80 that is no trail.
  const std::uint64_t free = ~m.high & ~trails;
  const std::uint64_t alone = ~m.high & Back(m.cont & trails, s.scan_before[0], 1) &
                              Back(m.c2c3 & leads, s.scan_before[1], 2) & Back(free, s.scan_before[2], 3);
  for (std::uint64_t a = alone; a != 0; a &= a - 1) {
    const int i = __builtin_ctzll(a);
    const std::uint64_t start = at + static_cast<std::uint64_t>(i) - 2;
    if (PastedAlone(s, byte_at(i - 2), byte_at(i - 1)) && (s.pasted == 0 || start + 1 < s.pasted)) {
      s.pasted = start + 1;
      s.pasted_line = LineOf(s, m.feeds, i - 2);
    }
  }
  // BIG5 in text settled as GBK.
  if (gbk) {
    int from = 0;
    if (s.rival_line) {
      if (s.rival_lead_waits) {
        s.rival_gain += judge_costs::GbkPair(s.scan_last[1], p[0]) - judge_costs::Big5Pair(s.scan_last[1], p[0]);
        s.rival_lead_waits = false;
      }
      from = ReadRival(s, p, leads, m.feeds, 0);
    }
    const std::uint64_t triggers = Back(m.a1a7 & leads, s.scan_before[3], 1) & trails & m.ascii_trail;
    while (from < 64) {
      const std::uint64_t next = triggers & ~Below(from);
      if (next == 0) break;
      const int i = __builtin_ctzll(next) - 1;  // the lead
      s.rival_line = true;
      if (s.rival_pending) {
        s.rival_pending = false;
        s.rival_start = at + static_cast<std::uint64_t>(i);
        s.rival_start_line = LineOf(s, m.feeds, i);
      }
      if (i < 0) {
        s.rival_gain += judge_costs::GbkPair(s.scan_last[1], p[0]) - judge_costs::Big5Pair(s.scan_last[1], p[0]);
        from = ReadRival(s, p, leads, m.feeds, 1);
      } else {
        from = ReadRival(s, p, leads, m.feeds, i);
      }
    }
  }
  s.scan_before[0] = m.cont & trails;
  s.scan_before[1] = m.c2c3 & leads;
  s.scan_before[2] = free;
  s.scan_before[3] = gbk ? m.a1a7 & leads : m.hk_lead & leads;
  s.scan_open = (leads >> 63) != 0;
  s.scan_last[0] = p[62];
  s.scan_last[1] = p[63];
  s.scan_lines += static_cast<std::uint64_t>(__builtin_popcountll(m.feeds));
  s.scan_offset = at + 64;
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
    if (s.scan_held_size < 64) return;
    ScanBlock(s, s.scan_held);
    s.scan_held_size = 0;
  }
  for (; end - p >= 64; p += 64) ScanBlock(s, p);
  std::memcpy(s.scan_held, p, static_cast<std::size_t>(end - p));
  s.scan_held_size = static_cast<std::uint8_t>(end - p);
}

void FinishSettledScan(JudgeState& s) {
  if (!s.scan_on) return;
  std::uint8_t block[64];
  std::memset(block, '\n', sizeof block);
  std::memcpy(block, s.scan_held, s.scan_held_size);
  ScanBlock(s, block);
  s.scan_held_size = 0;
}

}  // namespace varnu::cli
