#pragma once
// How the units of a text are found. Every walk over a text follows these
// rules: the kernels' byte loops, the reference passes and the command's cut
// (the block kernels find the same units from masks; their tests compare).
//
// A byte below 0x80 is a character of its own and stays. A byte of 0x80 or
// more is a lead and takes the next byte as its trail, whatever it is,
// except in mode 7: there a lead that forms no well-formed Shift-JIS code
// with the next byte is a stray byte, marked "?" alone, and the next byte is
// examined on its own. A lead before the terminator stays and ends the walk.
// Nothing at or after the terminator is read or written.
#include <cstdint>

#include "base/grid.h"

namespace varnu {

constexpr bool IsLeadByte(std::uint8_t b) { return b >= 0x80; }

// Mode 7: whether a lead and the byte after it are a well-formed Shift-JIS code.
constexpr bool IsSjisCode(std::uint8_t lead, std::uint8_t trail) { return IsSjisLead(lead) && IsSjisTrail(trail); }

// What mode 7 writes over a stray byte.
inline constexpr std::uint8_t kStrayMark = 0x3F;  // "?"

// The bytes the walk moves on by from a lead whose next byte is not the
// terminator: 2 for a unit, 1 for a stray byte of mode 7.
constexpr int LeadStep(bool shift_jis, std::uint8_t lead, std::uint8_t next) {
  return shift_jis && !IsSjisCode(lead, next) ? 1 : 2;
}

enum class Scan {
  kDoubleByte,  // modes 1 to 6
  kShiftJis,    // mode 7
};

// Walks the text from `p`, a position where a unit may begin, to the
// terminator: calls on_unit(u) for each two-byte unit at u (its trail is not
// the terminator) and, with Scan::kShiftJis, on_stray(u) for each stray byte.
// Always inlined: a kernel built for another ISA (avx2.cpp) can then
// inline its own on_unit into the loop.
template <Scan kScan, typename OnUnit, typename OnStray>
[[gnu::always_inline]] inline void ForEachUnit(std::uint8_t* p, OnUnit on_unit, OnStray on_stray) {
  while (*p != 0) {
    if (!IsLeadByte(*p)) {
      ++p;
      continue;
    }
    if (p[1] == 0) return;  // a lone lead byte stays
    if (LeadStep(kScan == Scan::kShiftJis, p[0], p[1]) == 1) {
      on_stray(p++);
      continue;
    }
    on_unit(p);
    p += 2;
  }
}

template <typename OnUnit>
[[gnu::always_inline]] inline void ForEachUnit(std::uint8_t* p, OnUnit on_unit) {
  ForEachUnit<Scan::kDoubleByte>(p, on_unit, [](std::uint8_t*) {});
}

}  // namespace varnu
