#pragma once
// How the units of a text are found. Every walk over a text follows these
// rules: the kernels' byte loops, the reference passes and the command's cut
// (the block kernels find the same units from masks; their tests compare).
//
// A byte below 0x80 is a character of its own and stays. So is the byte 0x80
// where GBK is read (modes 1, 3, 4, 6 and the second pass of mode 5): code
// page 936 writes the euro sign as that one byte, and taking the next byte
// as its trail would shift the pairing of the rest of the line. Any other
// byte of 0x80 or more is a lead and takes the next byte as its trail,
// whatever it is (BIG5, modes 2 and 5, reads 0x80 so too), except in mode 7:
// there a lead that forms no well-formed Shift-JIS code with the next byte
// is a stray byte, marked "?" alone, and the next byte is examined on its
// own. A lead before the terminator stays and ends the walk. Nothing at or
// after the terminator is read or written.
#include <cstdint>

#include "base/grid.h"

namespace varnu {

enum class Scan {
  kGbk,       // modes 1, 3, 4, 6, and mode 5's second pass
  kBig5,      // mode 2, and mode 5's first pass
  kShiftJis,  // mode 7
};

// The walk that reads the source text of `mode` (1..7).
constexpr Scan ModeScan(int mode) {
  return mode == 2 || mode == 5 ? Scan::kBig5 : mode == 7 ? Scan::kShiftJis : Scan::kGbk;
}

// Whether a byte may begin a unit of two bytes in some walk.
constexpr bool IsLeadByte(std::uint8_t b) { return b >= 0x80; }

// GBK's euro sign, a character of one byte.
inline constexpr std::uint8_t kGbkSingle = 0x80;

// Whether the walk takes `b`, where a unit may begin, as a lead: it then
// reads the next byte (in mode 7 it may still stand alone, LeadStep).
constexpr bool TakesLead(Scan scan, std::uint8_t b) {
  return scan == Scan::kGbk ? b > kGbkSingle : b >= 0x80;
}

// Mode 7: whether a lead and the byte after it are a well-formed Shift-JIS code.
constexpr bool IsSjisCode(std::uint8_t lead, std::uint8_t trail) { return IsSjisLead(lead) && IsSjisTrail(trail); }

// What mode 7 writes over a stray byte.
inline constexpr std::uint8_t kStrayMark = 0x3F;  // "?"

// The bytes the walk moves on by from a lead whose next byte is not the
// terminator: 2 for a unit, 1 for a stray byte of mode 7. (The language
// judgement reads BIG5 and Shift-JIS by this form.)
constexpr int LeadStep(bool shift_jis, std::uint8_t lead, std::uint8_t next) {
  return shift_jis && !IsSjisCode(lead, next) ? 1 : 2;
}

// The bytes the walk of `scan` moves on by from `b`, a byte where a unit may
// begin, when the byte after it, `next`, is not the terminator.
constexpr int UnitStep(Scan scan, std::uint8_t b, std::uint8_t next) {
  if (!TakesLead(scan, b)) return 1;
  return LeadStep(scan == Scan::kShiftJis, b, next);
}

// Walks the text from `p`, a position where a unit may begin, to the
// terminator: calls on_unit(u) for each two-byte unit at u (its trail is not
// the terminator) and, with Scan::kShiftJis, on_stray(u) for each stray byte.
// Always inlined: a kernel built for another ISA (avx2.cpp) can then
// inline its own on_unit into the loop.
template <Scan kScan, typename OnUnit, typename OnStray>
[[gnu::always_inline]] inline void ForEachUnit(std::uint8_t* p, OnUnit on_unit, OnStray on_stray) {
  while (*p != 0) {
    if (!TakesLead(kScan, *p)) {
      ++p;
      continue;
    }
    if (p[1] == 0) return;  // a lone lead byte stays
    if (kScan == Scan::kShiftJis && !IsSjisCode(p[0], p[1])) {
      on_stray(p++);
      continue;
    }
    on_unit(p);
    p += 2;
  }
}

template <Scan kScan, typename OnUnit>
[[gnu::always_inline]] inline void ForEachUnit(std::uint8_t* p, OnUnit on_unit) {
  ForEachUnit<kScan>(p, on_unit, [](std::uint8_t*) {});
}

// The same over [p, end) alone, for a pass over part of a text that holds
// no terminator before `end`: a unit whose trail would be at `end` is not
// taken (its lead stays, as before a terminator). Modes 1 to 6.
template <Scan kScan, typename OnUnit>
[[gnu::always_inline]] inline void ForEachUnitBefore(std::uint8_t* p, const std::uint8_t* end, OnUnit on_unit) {
  static_assert(kScan != Scan::kShiftJis);
  while (p < end) {
    if (!TakesLead(kScan, *p)) {
      ++p;
      continue;
    }
    if (p + 1 == end) return;
    on_unit(p);
    p += 2;
  }
}

}  // namespace varnu
