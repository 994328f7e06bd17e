// The listing drivers of the vector kernels: each chunk is converted in two
// phases. Phase 1 finds the units of each 64-byte block (the masks of
// kernel_impl.h) and writes their positions into a list of 16-bit
// offsets from the chunk's start; phase 2 converts them in one loop without
// a branch per unit. A walk over each block's units ends on a branch that
// text decides and so is mispredicted once a block; the list leaves one
// predictable loop per chunk, and no unit waits on the one before it.
//
// Included by a kernel source after kernel_impl.h, at file scope, with
// VARNU_KERNEL_NS still defined: it needs SSE2, which every x86 processor
// that runs the vector kernels has. Masks is the kernel's type with
//   Masks::High(block) -> bit k set when byte k of the 64 is >= 0x80;
//   Masks::GbkLeads(block) -> the same for >= 0x81 (the leads of GBK text);
//   Masks::Singles(block) -> the same for bytes 0x80 (mode 5's parts);
//   Masks::SjisCandidates(block, high, candidates) -> the same, and the
//     Shift-JIS lead bytes (0x81..0x9F, 0xE0..0xFC) whose next byte (byte 64:
//     the one after the block) is a trail byte (0x40..0xFC but 0x7F);
//   Masks::Count(byte) -> the bits set in a byte.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varnu {
namespace VARNU_KERNEL_NS {

// --- Phase 1: a mask of unit starts into a list of offsets ----------------
//
// Units begin at least two bytes apart, so no two bits of a mask of unit
// starts are neighbours: a byte holds at most four and 16 bits at most eight.
// Only 2,584 of the 65,536 16-bit values can occur; rather than a table of
// them, each 16-bit piece is cut into its two bytes, whose rows of positions
// (at most four bytes each, zero after the last) are joined by shifting the
// upper row past the lower one's count. The 8 bytes so made are widened to
// 16 bits, the block's offset added, and stored 16 bytes at a time; the list
// advances by the count. Three tables of 256 entries, 4.3 KiB.
struct ListRows {
  std::uint64_t low[256];   // positions 0..7 of the byte's bits, lowest first
  std::uint64_t high[256];  // the same plus 8: the upper byte of a piece
  std::uint8_t count[256];  // bits set: Masks::Count without a popcount instruction
};

constexpr ListRows MakeListRows() {
  ListRows rows{};
  for (int byte = 0; byte < 256; ++byte)
    for (int bit = 0; bit < 8; ++bit)
      if ((byte >> bit & 1) != 0) {
        const int at = 8 * rows.count[byte]++;
        rows.low[byte] |= static_cast<std::uint64_t>(bit) << at;
        rows.high[byte] |= static_cast<std::uint64_t>(bit + 8) << at;
      }
  return rows;
}
inline constexpr ListRows kListRows = MakeListRows();
static_assert(kListRows.low[0b10100101] == 0x07050200 && kListRows.count[0b10100101] == 4);
static_assert(kListRows.high[0b01010010] == 0x0E0C09 && kListRows.low[0] == 0);

// Text is read by memchr in chunks small enough that the chunk and its list
// stay in the first-level cache until they are converted: the length comes
// first, so no block read reaches past the terminator. A chunk of n bytes
// holds at most n / 2 units, and the last piece stores 8 entries from the
// end of the list.
inline constexpr std::size_t kListChunk = 4096;
inline constexpr std::size_t kListCapacity = kListChunk / 2 + 8;
static_assert(kListChunk % 64 == 0 && kListChunk + 64 <= 65536);

// Appends the positions of `starts` (bits of the block at chunk offset
// `block`) to list[n..], and returns the new length.
template <class Masks>
inline std::size_t ListStarts(std::uint16_t* list, std::size_t n, std::uint64_t starts, std::size_t block) {
  const __m128i zero = _mm_setzero_si128();
  __m128i base = _mm_set1_epi16(static_cast<short>(block));
  const __m128i step = _mm_set1_epi16(16);
  // By 32-bit halves, so that 32-bit x86 shifts no 64-bit value.
  for (int half = 0; half < 2; ++half) {
    std::uint32_t bits = static_cast<std::uint32_t>(starts >> (32 * half));
    for (int piece = 0; piece < 2; ++piece, bits >>= 16, base = _mm_add_epi16(base, step)) {
      const unsigned low = bits & 0xFF;
      const unsigned high = bits >> 8 & 0xFF;
      const unsigned low_count = Masks::Count(low);
      const __m128i low_row = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kListRows.low[low]));
      const __m128i high_row = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kListRows.high[high]));
      const __m128i row =
          _mm_or_si128(low_row, _mm_sll_epi64(high_row, _mm_cvtsi32_si128(static_cast<int>(8 * low_count))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(list + n), _mm_add_epi16(_mm_unpacklo_epi8(row, zero), base));
      n += low_count + Masks::Count(high);
    }
  }
  return n;
}

// Bit k set when byte k of the 64-byte block is 0x80 or more, from four
// 16-byte vectors: the SSE2 kernel's Masks::High.
inline std::uint64_t HighBytesSse2(const std::uint8_t* block) {
  std::uint64_t high = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    high |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(x))) << (16 * k);
  }
  return high;
}

// The same for the bytes 0x81 or more, GBK's leads: the SSE2 kernel's
// Masks::GbkLeads, and the phrase paths'. A block holds no terminator, so
// the bytes whose top bit is set after taking 1 away are exactly those.
inline std::uint64_t GbkLeadsSse2(const std::uint8_t* block) {
  const __m128i one = _mm_set1_epi8(1);
  std::uint64_t leads = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    leads |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_sub_epi8(x, one))))
             << (16 * k);
  }
  return leads;
}

// The bytes 0x80 of the block: the SSE2 kernel's Masks::Singles.
inline std::uint64_t SinglesSse2(const std::uint8_t* block) {
  const __m128i single = _mm_set1_epi8(static_cast<char>(kGbkSingle));
  std::uint64_t singles = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    singles |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, single))))
               << (16 * k);
  }
  return singles;
}

// --- Phase 2: every listed unit through the pair table --------------------

inline void ConvertListed(const std::uint16_t* table, std::uint8_t* chunk, const std::uint16_t* list, std::size_t n) {
  // Offsets by machine words: four in one load on 64-bit targets, two on
  // 32-bit ones, held in a register across the stores to the text.
  using Word = std::uintptr_t;
  constexpr std::size_t kPerWord = sizeof(Word) / 2;
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    for (std::size_t w = 0; w < 4; w += kPerWord) {
      Word word;
      std::memcpy(&word, list + j + w, sizeof word);
      for (std::size_t k = 0; k < kPerWord; ++k, word >>= 16) {
        std::uint8_t* u = chunk + static_cast<std::uint16_t>(word);
        PutPair(u, table[PairAt(u)]);
      }
    }
  }
  for (; j < n; ++j) {
    std::uint8_t* u = chunk + list[j];
    PutPair(u, table[PairAt(u)]);
  }
}

// --- The chunk drivers -----------------------------------------------------

// The walks of ListBlocks: every byte that the walk takes as a lead and
// reaches starts a unit (unit_scan.h).
enum class Walk {
  kGbk,    // modes 1, 3, 4, 6: the bytes 0x81 or more
  kBig5,   // mode 2: the bytes 0x80 or more
  kMode5,  // mode 5: as mode 2 through the composed table, but for its parts
};

// Modes 1 to 6.
template <class Masks, Walk kWalk>
inline void ListBlocks(std::uint8_t* p, const std::uint16_t* table, int mode) {
  alignas(16) std::uint16_t list[kListCapacity];
  for (;;) {
    const void* nul = std::memchr(p, 0, kListChunk);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : kListChunk;
    std::size_t i = 0, listed = 0;
    std::uint64_t carry = 0;  // 1: byte i is the trail of the unit before it
    std::uint8_t* parted = nullptr;  // mode 5: a part's 0x80
    for (; i + 64 <= n; i += 64) {
      const std::uint64_t leads = (kWalk == Walk::kGbk ? Masks::GbkLeads(p + i) : Masks::High(p + i)) & ~carry;
      if (leads == 0) {
        carry = 0;
        continue;
      }
      std::uint64_t starts = UnitStarts(leads);
      // Byte 63's trail is the first byte after the block: inside the
      // string, and the terminator only after the chunk's last block.
      if (i + 64 == n && (starts & kTopBit) != 0 && p[n] == 0) starts &= ~kTopBit;
      if constexpr (kWalk == Walk::kMode5) {
        const std::uint64_t singles = starts & Masks::Singles(p + i);
        if (singles != 0) [[unlikely]] {
          // The units before it, then the part by both passes.
          const int at = LowestBit(singles);
          listed = ListStarts<Masks>(list, listed, starts & ((std::uint64_t{1} << at) - 1), i);
          parted = p + i + at;
          break;
        }
      }
      carry = starts >> 63;
      listed = ListStarts<Masks>(list, listed, starts, i);
    }
    ConvertListed(table, p, list, listed);
    if (parted != nullptr) {
      p = ConvertMode5Part(parted, nullptr);
      continue;
    }
    p += i + carry;  // where a unit may begin
    if (nul != nullptr) return ModeByteLoop(table, p, mode);
  }
}

// Mode 7: the candidates are the lead bytes followed by a trail byte; the
// other bytes >= 0x80 that the scan reaches are marked "?" in phase 1 (they
// are never part of a listed unit, whose bytes are read in phase 2).
template <class Masks>
inline void ListSjisBlocks(std::uint8_t* p) {
  alignas(16) std::uint16_t list[kListCapacity];
  for (;;) {
    const void* nul = std::memchr(p, 0, kListChunk);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : kListChunk;
    std::size_t i = 0, listed = 0;
    std::uint64_t carry = 0;
    for (; i + 64 <= n; i += 64) {
      std::uint8_t* block = p + i;
      std::uint64_t high, candidates;
      // Reads the byte after the block, which is inside the string: at most
      // the terminator, which is no trail byte.
      Masks::SjisCandidates(block, high, candidates);
      high &= ~carry;
      if (high == 0) {
        carry = 0;
        continue;
      }
      const std::uint64_t starts = UnitStarts(candidates & ~carry);
      std::uint64_t marks = high & ~starts & ~((starts << 1) | carry);
      if (block[64] == 0) marks &= ~kTopBit;  // a high byte before the terminator stays
      for (; marks != 0; marks &= marks - 1) block[LowestBit(marks)] = kStrayMark;
      carry = starts >> 63;
      listed = ListStarts<Masks>(list, listed, starts, i);
    }
    ConvertListed(SjisToGbkPairTable, p, list, listed);
    p += i + carry;
    if (nul != nullptr) return SjisByteLoop(PairUnit{SjisToGbkPairTable}, p);
  }
}

template <class Masks>
inline void ListMode(std::uint8_t* text, int mode) {
  const std::uint16_t* const table = kModePairTables[mode];
  switch (mode) {
    case 2: return ListBlocks<Masks, Walk::kBig5>(text, table, mode);
    case 5: return ListBlocks<Masks, Walk::kMode5>(text, table, mode);
    case 7: return ListSjisBlocks<Masks>(text);
    default: return ListBlocks<Masks, Walk::kGbk>(text, table, mode);
  }
}

}  // namespace VARNU_KERNEL_NS
}  // namespace varnu
