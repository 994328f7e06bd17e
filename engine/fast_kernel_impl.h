// The fast passes, written once and built by each kernel's source inside its
// own namespace: the source defines VARNU_KERNEL_NS, includes this file once,
// and runs RunMode<Masks>, Masks being its type with the members below. Each
// build has its own names, so no inline function built for one ISA can stand
// in for another's.
//
// Masks::High(block) -> bit k set when byte k of the 64 is >= 0x80.
// Masks::Sjis(block, high, lead, trail) -> also the Shift-JIS lead bytes
//   (0x81..0x9F, 0xE0..0xFC) and trail bytes (0x40..0xFC but 0x7F).
// The vector kernels run ListMode of list_kernel.h in place of RunMode.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/grid.h"
#include "engine/pair_tables.h"
#include "engine/unit_scan.h"

namespace varnu {
namespace VARNU_KERNEL_NS {

#include "engine/fast_scan.h"

// Text is read by memchr in chunks small enough to stay in the first-level
// cache until the blocks are converted: the length comes first, so no block
// read reaches past the terminator.
inline constexpr std::size_t kChunk = 8192;
static_assert(kChunk % 64 == 0);

inline constexpr std::uint64_t kTopBit = 1ull << 63;

inline int LowestBit(std::uint64_t m) { return __builtin_ctzll(m); }

// A unit's two bytes as the index of a pair table, and an entry written
// back: compilers make each one 16-bit move on little-endian targets.
inline unsigned PairAt(const std::uint8_t* u) { return u[0] | u[1] << 8; }
inline void PutPair(std::uint8_t* u, std::uint16_t entry) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(entry), static_cast<std::uint8_t>(entry >> 8)};
  std::memcpy(u, bytes, 2);  // one move: byte stores would make the compiler read the table pointer again
}

// --- What each mode does to one unit -------------------------------------
// Convert(u) is called for a unit whose lead is u[0] and whose trail u[1] is
// not the terminator. Every mode reads its pair table (kModePairTables): the
// entry is what the mode's reference passes write for the unit, its own
// bytes when they have no cell.

struct PairUnit {
  const std::uint16_t* table;
  void Convert(std::uint8_t* u) const { PutPair(u, table[PairAt(u)]); }
};

// The byte loops, from a position where a unit may begin to the terminator,
// by the walk of unit_scan.h. Modes 1 to 6:
inline void ByteLoop(PairUnit unit, std::uint8_t* p) {
  ForEachUnit(p, [unit](std::uint8_t* u) { unit.Convert(u); });
}

// Mode 7: a stray byte is marked alone.
inline void SjisByteLoop(PairUnit unit, std::uint8_t* p) {
  ForEachUnit<Scan::kShiftJis>(
      p, [unit](std::uint8_t* u) { unit.Convert(u); }, [](std::uint8_t* u) { *u = kStrayMark; });
}

// --- Block drivers ---------------------------------------------------------

// The positions of the set bits of a byte, lowest first, one per byte of
// the word, and how many there are. Units begin at least two bytes apart,
// so a byte of a mask of unit starts holds at most four.
struct BytePositions {
  std::uint32_t at[256];
  std::uint8_t count[256];
};

constexpr BytePositions MakeBytePositions() {
  BytePositions p{};
  for (int byte = 0; byte < 256; ++byte)
    for (int bit = 0; bit < 8; ++bit)
      if ((byte >> bit & 1) != 0 && p.count[byte] < 4) p.at[byte] |= static_cast<std::uint32_t>(bit) << (8 * p.count[byte]++);
  return p;
}
inline constexpr BytePositions kBytePositions = MakeBytePositions();

// Converts the units of a block that start at `starts`; the trail of one at
// byte 63 is the byte after the block, and not the terminator. A walk that
// clears one bit after another waits on each clearing, and that bounded text
// dense with units: there the positions are listed first, eight bits at a
// time, and then visited (15 to 20 % faster on dense text, 10 % slower on
// blocks of a few units, which keep the walk).
inline void ConvertUnits(PairUnit unit, std::uint8_t* block, std::uint64_t starts) {
  if (__builtin_popcountll(starts) <= 12) {
    for (; starts != 0; starts &= starts - 1) unit.Convert(block + LowestBit(starts));
    return;
  }
  std::uint8_t at[64 + 4];
  int n = 0;
  for (int k = 0; k < 64; k += 8) {
    const unsigned byte = (starts >> k) & 0xFF;
    const std::uint32_t four = kBytePositions.at[byte] + 0x01010101u * static_cast<std::uint32_t>(k);
    std::memcpy(at + n, &four, 4);  // little-endian: the lowest position first
    n += kBytePositions.count[byte];
  }
  for (int j = 0; j < n; ++j) unit.Convert(block + at[j]);
}

// Modes 1 to 6: every byte >= 0x80 that the scan reaches starts a unit.
template <class Masks>
inline void RunBlocks(std::uint8_t* p, PairUnit unit) {
  for (;;) {
    const void* nul = std::memchr(p, 0, kChunk);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : kChunk;
    std::size_t i = 0;
    std::uint64_t carry = 0;  // 1: byte i is the trail of the unit before it
    for (; i + 64 <= n; i += 64) {
      const std::uint64_t high = Masks::High(p + i) & ~carry;
      if (high == 0) {
        carry = 0;
        continue;
      }
      std::uint64_t starts = UnitStarts(high);
      // Byte 63's trail is the first byte after the block: inside the
      // string, and the terminator only after the chunk's last block.
      if (i + 64 == n && (starts & kTopBit) != 0 && p[n] == 0) starts &= ~kTopBit;
      carry = starts >> 63;
      ConvertUnits(unit, p + i, starts);
    }
    p += i + carry;  // where a unit may begin
    if (nul != nullptr) return ByteLoop(unit, p);
  }
}

// Mode 7: the candidates are the lead bytes followed by a trail byte; other
// bytes >= 0x80 that the scan reaches are marked "?" one by one.
template <class Masks>
inline void RunSjisBlocks(std::uint8_t* p, PairUnit unit) {
  for (;;) {
    const void* nul = std::memchr(p, 0, kChunk);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : kChunk;
    std::size_t i = 0;
    std::uint64_t carry = 0;
    for (; i + 64 <= n; i += 64) {
      std::uint8_t* block = p + i;
      std::uint64_t high, lead, trail;
      Masks::Sjis(block, high, lead, trail);
      high &= ~carry;
      if (high == 0) {
        carry = 0;
        continue;
      }
      // The byte after the block is inside the string: at most the terminator.
      const std::uint8_t next = block[64];
      const std::uint64_t next_is_trail = IsSjisTrail(next) ? kTopBit : 0;
      const std::uint64_t starts = UnitStarts(lead & ((trail >> 1) | next_is_trail) & ~carry);
      std::uint64_t marks = high & ~starts & ~((starts << 1) | carry);
      if (next == 0) marks &= ~kTopBit;  // a high byte before the terminator stays
      for (; marks != 0; marks &= marks - 1) block[LowestBit(marks)] = kStrayMark;
      ConvertUnits(unit, block, starts);
      carry = starts >> 63;
    }
    p += i + carry;
    if (nul != nullptr) return SjisByteLoop(unit, p);
  }
}

// --- The kernel's entry ------------------------------------------------------

// Converts `text` by `mode` (1..7).
template <class Masks>
inline void RunMode(std::uint8_t* text, int mode) {
  const PairUnit unit{kModePairTables[mode]};
  if (mode != 7) return RunBlocks<Masks>(text, unit);
  return RunSjisBlocks<Masks>(text, unit);
}

inline void RunByteLoops(std::uint8_t* text, int mode) {
  const PairUnit unit{kModePairTables[mode]};
  if (mode != 7) return ByteLoop(unit, text);
  return SjisByteLoop(unit, text);
}

}  // namespace VARNU_KERNEL_NS
}  // namespace varnu
