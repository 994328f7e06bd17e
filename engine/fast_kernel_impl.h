// The fast passes, written once and built by each kernel's source inside its
// own namespace: define VARNU_KERNEL_NS and VARNU_KERNEL_MASKS (a type with
// the mask functions below) before including. Each build has its own names,
// so no inline function built for one ISA can stand in for another's.
//
// Masks::High(block) -> bit k set when byte k of the 64 is >= 0x80.
// Masks::Sjis(block, high, lead, trail) -> also the Shift-JIS lead bytes
//   (0x81..0x9F, 0xE0..0xFC) and trail bytes (0x40..0xFC but 0x7F).
// Masks::kHasSjis -> false when Sjis is not worth it; mode 7 then runs the
//   byte loop.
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

inline void Put(std::uint8_t* unit, CodePair code) {
  unit[0] = code.lead;
  unit[1] = code.trail;
}

// --- What each mode does to one unit -------------------------------------
// Convert(u) is called for a unit whose lead is u[0] and whose trail u[1] is
// not the terminator; it returns false only when the rest of the string must
// go to the plain passes, through Finish(u). Tail(p) runs the byte loop from
// a position where a unit may begin, to the terminator.

template <class Unit>
inline void ByteLoop(const Unit& unit, std::uint8_t* p) {
  while (*p != 0) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    if (p[1] == 0) return;  // a lone lead byte stays
    if (!unit.Convert(p)) return unit.Finish(p);
    p += 2;
  }
}

// Modes 1, 3 and 4.
struct GbkTableUnit {
  const CodePair* table;
  bool Convert(std::uint8_t* u) const {
    const int cell = CellOf(kGbkIndex, u[0], u[1]);
    if (cell >= 0) Put(u, table[cell]);
    return true;
  }
  void Finish(std::uint8_t*) const {}
  void Tail(std::uint8_t* p) const { ByteLoop(*this, p); }
};

// Mode 2.
struct Big5Unit {
  bool Convert(std::uint8_t* u) const {
    const int cell = CellOf(kBig5Index, u[0], u[1]);
    if (cell >= 0) Put(u, Big5ToGbkTable[cell]);
    return true;
  }
  void Finish(std::uint8_t*) const {}
  void Tail(std::uint8_t* p) const { ByteLoop(*this, p); }
};

// Mode 5 in one pass: the BIG5 look-up, then the traditional-to-simplified
// look-up of what it gave. The second pass of the plain pair cuts the text
// into the same units as the first only while every entry written begins
// with a byte >= 0x80 and holds no 0x00; the tables keep that, and should
// one not, the plain passes take over from that unit, where both passes of
// the plain pair stand at a unit boundary.
struct Big5SimplifiedUnit {
  bool Convert(std::uint8_t* u) const {
    CodePair code{u[0], u[1]};
    const int big5 = CellOf(kBig5Index, code.lead, code.trail);
    if (big5 >= 0) {
      code = Big5ToGbkTable[big5];
      if (code.lead < 0x80 || code.trail == 0) return false;
    }
    const int gbk = CellOf(kGbkIndex, code.lead, code.trail);
    if (gbk >= 0) code = GbkTradToSimpTable[gbk];
    if (big5 >= 0 || gbk >= 0) Put(u, code);
    return true;
  }
  void Finish(std::uint8_t* p) const {
    Big5ToGbkPass(p);
    GbkTablePass(p, GbkTradToSimpTable);
  }
  void Tail(std::uint8_t* p) const { ByteLoop(*this, p); }
};

// Mode 6: what the pass's search gives for every cell, read directly; a
// pair without a cell becomes "??", as the pass's fallback writes it.
struct GbkToSjisUnit {
  bool Convert(std::uint8_t* u) const {
    const int cell = CellOf(kGbkIndex, u[0], u[1]);
    Put(u, cell >= 0 ? GbkToSjisDirectTable[cell] : CodePair{0x3F, 0x3F});
    return true;
  }
  void Finish(std::uint8_t*) const {}
  void Tail(std::uint8_t* p) const { ByteLoop(*this, p); }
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
      const std::uint64_t starts = UnitStarts(high);
      for (std::uint64_t m = starts & ~kTopBit; m != 0; m &= m - 1) {
        std::uint8_t* u = p + i + LowestBit(m);
        if (!unit.Convert(u)) return unit.Finish(u);
      }
      carry = starts >> 63;
      if (carry != 0) {
        // Byte 63's trail is the first byte after the block, or the terminator.
        std::uint8_t* u = p + i + 63;
        if (u[1] == 0) return;
        if (!unit.Convert(u)) return unit.Finish(u);
      }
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
      for (std::uint64_t m = starts; m != 0; m &= m - 1) {
        std::uint8_t* u = block + LowestBit(m);
        Put(u, SjisToGbkDirectTable[CellOf(kJisIndex, u[0], u[1])]);
      }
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
