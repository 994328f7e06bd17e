/*
 * Maps the GBK pairs of a zero-terminated string in place through a table indexed by cell.
 */
#include "engine/grid.h"
#include "engine/passes.h"

namespace varnu {

void GbkTablePass(std::uint8_t* text, const CodePair* table) {
  std::uint8_t* p = text;
  while (*p != 0) {
    const std::uint8_t lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    const std::uint8_t trail = p[1];
    if (trail == 0) return;  // a lone lead byte stays
    const int cell = GbkCell(lead, trail);
    if (cell != kNoCell) {
      p[0] = table[cell].lead;
      p[1] = table[cell].trail;
    }
    // A pair without a cell is passed whole, its bytes unchanged.
    p += 2;
  }
}

}  // namespace varnu
