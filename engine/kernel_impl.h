// The pieces of the kernels, written once and built by each kernel's source
// inside its own namespace: the source defines VARNU_KERNEL_NS and includes
// this file once (the vector kernels then list_kernel.h, whose ListMode they
// run; the scalar kernel runs RunByteLoops). Each build has its own names,
// so no inline function built for one ISA can stand in for another's.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/grid.h"
#include "engine/mode5_parts.h"
#include "engine/unit_scan.h"
#include "tables/pair_tables.h"

namespace varnu {
namespace VARNU_KERNEL_NS {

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
// by the walk of unit_scan.h. Modes 1, 3, 4 and 6 (GBK), and 2 (BIG5):
template <Scan kScan>
inline void ByteLoop(PairUnit unit, std::uint8_t* p) {
  ForEachUnit<kScan>(p, [unit](std::uint8_t* u) { unit.Convert(u); });
}

// Mode 5: the BIG5 walk through the composed table, but for the parts where
// the walks of its two passes part (mode5_parts.h).
inline void Mode5ByteLoop(PairUnit unit, std::uint8_t* p) {
  while (*p != 0) {
    if (!IsLeadByte(*p)) {
      ++p;
      continue;
    }
    if (p[1] == 0) return;  // a lone lead byte stays
    if (*p == kGbkSingle) {
      p = ConvertMode5Part(p, nullptr);
      continue;
    }
    unit.Convert(p);
    p += 2;
  }
}

// Mode 7: a stray byte is marked alone.
inline void SjisByteLoop(PairUnit unit, std::uint8_t* p) {
  ForEachUnit<Scan::kShiftJis>(
      p, [unit](std::uint8_t* u) { unit.Convert(u); }, [](std::uint8_t* u) { *u = kStrayMark; });
}

// The byte loop of `mode` from p.
inline void ModeByteLoop(const std::uint16_t* table, std::uint8_t* p, int mode) {
  const PairUnit unit{table};
  switch (mode) {
    case 2: return ByteLoop<Scan::kBig5>(unit, p);
    case 5: return Mode5ByteLoop(unit, p);
    case 7: return SjisByteLoop(unit, p);
    default: return ByteLoop<Scan::kGbk>(unit, p);
  }
}

// --- The kernel's entry ------------------------------------------------------

inline void RunByteLoops(std::uint8_t* text, int mode) { ModeByteLoop(kModePairTables[mode], text, mode); }

}  // namespace VARNU_KERNEL_NS
}  // namespace varnu
