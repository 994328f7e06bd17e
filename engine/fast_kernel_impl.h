// The fast passes, written once and built by each kernel's source inside its
// own namespace: the source defines VARNU_KERNEL_NS, includes this file once,
// and runs RunMode<Masks>, Masks being its type with the members below. Each
// build has its own names, so no inline function built for one ISA can stand
// in for another's.
//
// Masks::High(block) -> bit k set when byte k of the 64 is >= 0x80.
// Masks::Sjis(block, high, lead, trail) -> also the Shift-JIS lead bytes
//   (0x81..0x9F, 0xE0..0xFC) and trail bytes (0x40..0xFC but 0x7F).
// Masks::kHasSjis -> false when Sjis is not worth it; mode 7 then runs the
//   byte loop.
// Masks::kHasCells, Masks::Cells<grid>(block, cells) -> cells[k] is the cell
//   of the pair (block[k], block[k + 1]) under the grid's rule, negative
//   when it has none, for k = 0..63 (block[64] is read: the caller makes
//   sure it lies inside the string).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/grid.h"
#include "engine/passes.h"
#include "engine/tables.h"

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

// Cell numbers by two small look-ups: cell = row[lead] + column[trail],
// negative when the pair has no cell (either part kNoIndex).
inline constexpr std::int16_t kNoIndex = INT16_MIN;

struct CellIndex {
  std::int16_t row[256];
  std::int16_t column[256];
};

template <int (*Cell)(std::uint8_t, std::uint8_t), std::uint8_t kFirstLead, std::uint8_t kFirstTrail>
constexpr CellIndex MakeCellIndex() {
  CellIndex index{};
  for (int b = 0; b < 256; ++b) {
    const int row_cell = Cell(static_cast<std::uint8_t>(b), kFirstTrail);
    const int column_cell = Cell(kFirstLead, static_cast<std::uint8_t>(b));
    index.row[b] = row_cell == kNoCell ? kNoIndex : static_cast<std::int16_t>(row_cell);
    index.column[b] = column_cell == kNoCell ? kNoIndex : static_cast<std::int16_t>(column_cell);
  }
  return index;
}

inline constexpr CellIndex kGbkIndex = MakeCellIndex<GbkCell, 0x81, 0x40>();
inline constexpr CellIndex kBig5Index = MakeCellIndex<Big5Cell, 0xA0, 0x40>();
inline constexpr CellIndex kJisIndex = MakeCellIndex<SjisIndex, 0x81, 0x40>();

inline int CellOf(const CellIndex& index, std::uint8_t lead, std::uint8_t trail) {
  return index.row[lead] + index.column[trail];
}

constexpr bool SameCells(const CellIndex& index, int (*cell)(std::uint8_t, std::uint8_t)) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const int got = index.row[a] + index.column[b];
      const int want = cell(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
      if (want == kNoCell ? got >= 0 : got != want) return false;
    }
  return true;
}
static_assert(SameCells(kGbkIndex, GbkCell));
static_assert(SameCells(kBig5Index, Big5Cell));
static_assert(SameCells(kJisIndex, SjisIndex));

enum class Grid { kGbk, kBig5, kJis };

// One two-byte move: byte stores may alias anything, and would make the
// compiler read the table pointer and the cells again after each of them.
inline void Put(std::uint8_t* unit, const CodePair& code) { std::memcpy(unit, &code, 2); }

// --- What each mode does to one unit -------------------------------------
// Convert(u) is called for a unit whose lead is u[0] and whose trail u[1] is
// not the terminator; Apply(u, cell) is the same with the unit's cell under
// kGrid already found (negative: no cell). Tail(p) runs the byte loop from a
// position where a unit may begin, to the terminator.

template <class Unit>
inline void ByteLoop(const Unit& unit, std::uint8_t* p) {
  while (*p != 0) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    if (p[1] == 0) return;  // a lone lead byte stays
    unit.Convert(p);
    p += 2;
  }
}

// Modes 1, 3 and 4.
struct GbkTableUnit {
  static constexpr Grid kGrid = Grid::kGbk;
  const CodePair* table;
  void Apply(std::uint8_t* u, int cell) const {
    if (cell >= 0) Put(u, table[cell]);
  }
  void Convert(std::uint8_t* u) const { Apply(u, CellOf(kGbkIndex, u[0], u[1])); }
  void Tail(std::uint8_t* p) const { ByteLoop(*this, p); }
};

// Mode 2.
struct Big5Unit {
  static constexpr Grid kGrid = Grid::kBig5;
  void Apply(std::uint8_t* u, int cell) const {
    if (cell >= 0) Put(u, Big5ToGbkTable[cell]);
  }
  void Convert(std::uint8_t* u) const { Apply(u, CellOf(kBig5Index, u[0], u[1])); }
  void Tail(std::uint8_t* p) const { ByteLoop(*this, p); }
};

// Mode 5 in one pass. The second pass of the plain pair reads the whole
// text again as GBK and finds its units where the first pass found them,
// since every entry the first writes begins with a byte >= 0x80 and holds no
// 0x00 (the generator checks it): so a BIG5 code takes its entry of the
// composed table, and any other unit its GBK traditional-to-simplified cell.
struct Big5SimplifiedUnit {
  static constexpr Grid kGrid = Grid::kBig5;
  void Apply(std::uint8_t* u, int big5) const {
    if (big5 >= 0) {
      Put(u, Big5ToGbkSimpDirectTable[big5]);
    } else {
      const int gbk = CellOf(kGbkIndex, u[0], u[1]);
      if (gbk >= 0) Put(u, GbkTradToSimpTable[gbk]);
    }
  }
  void Convert(std::uint8_t* u) const { Apply(u, CellOf(kBig5Index, u[0], u[1])); }
  void Tail(std::uint8_t* p) const { ByteLoop(*this, p); }
};

// Mode 6: what the pass's search gives for every cell, read directly; a
// pair without a cell becomes "??", as the pass's fallback writes it.
struct GbkToSjisUnit {
  static constexpr Grid kGrid = Grid::kGbk;
  void Apply(std::uint8_t* u, int cell) const {
    Put(u, cell >= 0 ? GbkToSjisDirectTable[cell] : CodePair{0x3F, 0x3F});
  }
  void Convert(std::uint8_t* u) const { Apply(u, CellOf(kGbkIndex, u[0], u[1])); }
  void Tail(std::uint8_t* p) const { ByteLoop(*this, p); }
};

// Mode 7, for a well-formed code (its cell is never negative).
struct SjisUnit {
  static constexpr Grid kGrid = Grid::kJis;
  void Apply(std::uint8_t* u, int cell) const {
    Put(u, SjisToGbkDirectTable[cell]);
  }
  void Convert(std::uint8_t* u) const { Apply(u, CellOf(kJisIndex, u[0], u[1])); }
};

// Mode 7 as a byte loop: a high byte that starts no well-formed code is
// marked alone, and the byte after it is examined on its own.
inline void SjisByteLoop(std::uint8_t* p) {
  while (*p != 0) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    if (p[1] == 0) return;
    const int entry = CellOf(kJisIndex, p[0], p[1]);
    if (entry < 0) {
      *p++ = 0x3F;
      continue;
    }
    Put(p, SjisToGbkDirectTable[entry]);
    p += 2;
  }
}

// --- Block drivers ---------------------------------------------------------

inline constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;

// Converts the units of a block that start at `starts`; the trail of one at
// byte 63 is the byte after the block, and not the terminator.
template <class Masks, class Unit>
inline void ConvertUnits(const Unit& unit, std::uint8_t* block, std::uint64_t starts) {
  if constexpr (Masks::kHasCells) {
    // Text that is all double-byte units: every cell of the block at once,
    // and the block walked at a fixed stride.
    if (starts == kEvenBits || starts == ~kEvenBits) {
      alignas(64) std::int16_t cells[64];
      Masks::template Cells<Unit::kGrid>(block, cells);
      for (int k = starts & 1 ? 0 : 1; k < 64; k += 2) unit.Apply(block + k, cells[k]);
      return;
    }
  }
  for (; starts != 0; starts &= starts - 1) unit.Convert(block + LowestBit(starts));
}

// Modes 1 to 6: every byte >= 0x80 that the scan reaches starts a unit.
template <class Masks, class Unit>
inline void RunBlocks(std::uint8_t* p, const Unit& unit) {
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
      ConvertUnits<Masks>(unit, p + i, starts);
    }
    p += i + carry;  // where a unit may begin
    if (nul != nullptr) return unit.Tail(p);
  }
}

// Mode 7: the candidates are the lead bytes followed by a trail byte; other
// bytes >= 0x80 that the scan reaches are marked "?" one by one.
template <class Masks>
inline void RunSjisBlocks(std::uint8_t* p) {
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
      for (; marks != 0; marks &= marks - 1) block[LowestBit(marks)] = 0x3F;
      ConvertUnits<Masks>(SjisUnit{}, block, starts);
      carry = starts >> 63;
    }
    p += i + carry;
    if (nul != nullptr) return SjisByteLoop(p);
  }
}

// --- The kernel's entry ------------------------------------------------------

template <class Masks>
inline void RunMode(std::uint8_t* text, int mode) {
  switch (mode) {
    case 1: return RunBlocks<Masks>(text, GbkTableUnit{GbkToBig5Table});
    case 2: return RunBlocks<Masks>(text, Big5Unit{});
    case 3: return RunBlocks<Masks>(text, GbkTableUnit{GbkTradToSimpTable});
    case 4: return RunBlocks<Masks>(text, GbkTableUnit{GbkSimpToTradTable});
    case 5: return RunBlocks<Masks>(text, Big5SimplifiedUnit{});
    case 6: return RunBlocks<Masks>(text, GbkToSjisUnit{});
    case 7:
      if constexpr (Masks::kHasSjis) return RunSjisBlocks<Masks>(text);
      else return SjisByteLoop(text);
  }
}

inline void RunByteLoops(std::uint8_t* text, int mode) {
  switch (mode) {
    case 1: return GbkTableUnit{GbkToBig5Table}.Tail(text);
    case 2: return Big5Unit{}.Tail(text);
    case 3: return GbkTableUnit{GbkTradToSimpTable}.Tail(text);
    case 4: return GbkTableUnit{GbkSimpToTradTable}.Tail(text);
    case 5: return Big5SimplifiedUnit{}.Tail(text);
    case 6: return GbkToSjisUnit{}.Tail(text);
    case 7: return SjisByteLoop(text);
  }
}

}  // namespace VARNU_KERNEL_NS
}  // namespace varnu
