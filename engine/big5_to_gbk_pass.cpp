/*
 * Rewrites NUL-ended Big5 text as GBK in place, two bytes for two.
 */
#include "engine/grid.h"
#include "engine/passes.h"
#include "engine/tables.h"

namespace varnu {

void Big5ToGbkPass(std::uint8_t* text) {
  std::uint8_t* p = text;
  while (*p != 0) {
    const std::uint8_t lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    const std::uint8_t trail = p[1];
    // Stepping two past a lone last lead would jump the terminator.
    if (trail == 0) return;
    const int cell = Big5Cell(lead, trail);
    if (cell != kNoCell) {
      p[0] = Big5ToGbkTable[cell].lead;
      p[1] = Big5ToGbkTable[cell].trail;
    }
    // A pair without a cell stays unchanged, yet is passed whole.
    p += 2;
  }
}

}  // namespace varnu
