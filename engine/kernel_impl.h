// The pieces of the kernels, written once and built by each kernel's source
// inside its own namespace: the source defines VARNU_KERNEL_NS and includes
// this file once (the vector kernels then list_kernel.h, whose ListMode they
// run; the scalar kernel runs RunByteLoops). Each build has its own names,
// so no inline function built for one ISA can stand in for another's.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/grid.h"
#include "engine/unit_scan.h"
#include "tables/pair_tables.h"

namespace varnu {
namespace VARNU_KERNEL_NS {

#include "engine/block_scan.h"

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

// --- The kernel's entry ------------------------------------------------------

inline void RunByteLoops(std::uint8_t* text, int mode) {
  const PairUnit unit{kModePairTables[mode]};
  if (mode != 7) return ByteLoop(unit, text);
  return SjisByteLoop(unit, text);
}

}  // namespace VARNU_KERNEL_NS
}  // namespace varnu
