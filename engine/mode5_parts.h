#pragma once
// Mode 5 is mode 2, by the BIG5 walk, then mode 3, by the GBK walk. Where
// the two walks stop at the same bytes, one walk through the composed pair
// table gives both passes. They part only at a 0x80 that the BIG5 walk takes
// as a lead: mode 2 leaves that unit as it is (BIG5 has no lead 0x80), and
// mode 3 reads 0x80 alone and pairs the bytes after it otherwise. A byte
// below 0x40 joins them again: no trail of either page is below 0x40, so
// each pass leaves the byte, and a unit that ends on it, as they are, and
// both walks go on at the byte after it. So from such a 0x80 to the next
// byte below 0x40 the two passes run one after the other.
//
// Included by the kernel sources before their target switch, so this one
// copy is built for every processor.
#include <cstdint>
#include <cstring>

#include "engine/unit_scan.h"
#include "tables/pair_tables.h"

namespace varnu {

// The first byte at or after `from` that is below 0x40 (the terminator among
// them), or `stop` when none is before it (null: no bound).
inline std::uint8_t* NextJoin(std::uint8_t* from, const std::uint8_t* stop) {
  while (from != stop && *from >= 0x40) ++from;
  return from;
}

inline void ConvertUnitBy(const std::uint16_t* table, std::uint8_t* u) {
  const std::uint16_t entry = table[u[0] | u[1] << 8];
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(entry), static_cast<std::uint8_t>(entry >> 8)};
  std::memcpy(u, bytes, 2);
}

// Converts by mode 5 from p, a 0x80 that the walk takes as a lead (a byte
// that is no terminator follows it, before `stop`), up to the next byte below
// 0x40 or `stop`, by the two passes; returns where they ended, where one
// walk through the composed table goes on.
inline std::uint8_t* ConvertMode5Part(std::uint8_t* p, const std::uint8_t* stop) {
  std::uint8_t* const end = NextJoin(p + 1, stop);
  ForEachUnitBefore<Scan::kBig5>(p, end, [](std::uint8_t* u) { ConvertUnitBy(Big5ToGbkPairTable, u); });
  ForEachUnitBefore<Scan::kGbk>(p, end, [](std::uint8_t* u) { ConvertUnitBy(GbkTradToSimpPairTable, u); });
  return end;
}

}  // namespace varnu
