#pragma once
// The scanning rules every plain pass shares: a byte below 0x80 is a
// character of its own and stays; a byte of 0x80 or more takes the next byte
// as its trail, whatever it is; a lone lead before the terminator stays and
// ends the walk. Nothing at or after the terminator is read or written.
#include <cstdint>

namespace varnu {

// Calls `convert(p)` for the unit at p and advances by what it returns: 2
// for a unit it has handled, 1 when only the lead is consumed (mode 7's
// marker for a byte that begins no code).
template <typename ConvertUnit>
inline void ForEachUnit(std::uint8_t* text, ConvertUnit convert) {
  std::uint8_t* p = text;
  while (*p != 0) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    if (p[1] == 0) return;
    p += convert(p);
  }
}

}  // namespace varnu
