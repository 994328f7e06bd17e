#pragma once
// The pieces of the listing kernels that the phrase paths share: a block's
// mask of the bytes that may start a unit into the units' starts, those
// starts into a list of 16-bit offsets from the chunk's start, and every
// listed unit through a pair table.
//
// Each function is a template on the caller's Masks, a type of the caller's
// own source built for its own ISA: every kernel so gets its own copy of each
// piece, under its own name, and no copy built for one ISA can stand in for
// another's. A kernel source includes this after its target switch (through
// list_kernel.h), so that its copies are built for that target.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varnu {
namespace unit_list {

inline constexpr std::uint64_t kTopBit = 1ull << 63;

// The bytes that start a unit, given the bytes that may start one.
//
// A scan that takes a unit at every candidate position it reaches, and
// skips the byte after it, cuts a run of consecutive candidates into units
// at even offsets from the run's first byte: the run's first byte starts a
// unit, the next one is its trail, the one after that starts again, and so
// on. The byte after the run is never a candidate, so each run starts fresh.
//
// For the GBK-shaped passes the candidates are the bytes >= 0x80 (a lone low
// byte after a lead is its trail, and is not a candidate). For Shift-JIS
// they are the lead bytes that a valid trail follows.
template <class Masks>
constexpr std::uint64_t UnitStarts(std::uint64_t candidates) {
  constexpr std::uint64_t kEven = 0x5555555555555555ull;
  const std::uint64_t run_firsts = candidates & ~(candidates << 1);
  // Adding a run's first bit carries through the run and clears it, so the
  // runs that begin at an even position are the bits the sum clears.
  const std::uint64_t even_runs = candidates & ~(candidates + (run_firsts & kEven));
  const std::uint64_t odd_runs = candidates & ~even_runs;
  return (even_runs & kEven) | (odd_runs & ~kEven);
}

static_assert(UnitStarts<void>(0) == 0);
static_assert(UnitStarts<void>(0b0111) == 0b0101);  // lead, trail, lead (whose trail is low)
static_assert(UnitStarts<void>(0b1110) == 0b1010);
static_assert(UnitStarts<void>(0b1101101) == 0b0100101);  // runs {0}, {2,3}, {5,6}
static_assert(UnitStarts<void>(~0ull) == 0x5555555555555555ull);
static_assert(UnitStarts<void>(~1ull) == 0xAAAAAAAAAAAAAAAAull);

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

// A unit through a pair table: its two bytes as the index, the entry
// written back; compilers make each a 16-bit move on little-endian targets
// (byte stores would make them read the table pointer again).
template <class Masks>
inline void ConvertPair(const std::uint16_t* table, std::uint8_t* u) {
  const std::uint16_t entry = table[u[0] | u[1] << 8];
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(entry), static_cast<std::uint8_t>(entry >> 8)};
  std::memcpy(u, bytes, 2);
}

// --- Phase 2: every listed unit through the pair table --------------------

template <class Masks>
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
        ConvertPair<Masks>(table, chunk + static_cast<std::uint16_t>(word));
      }
    }
  }
  for (; j < n; ++j) ConvertPair<Masks>(table, chunk + list[j]);
}

}  // namespace unit_list
}  // namespace varnu
