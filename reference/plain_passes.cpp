/*
 * Turns a mode number into in-place passes over the text, leaving it alone for other numbers.
 */
#include "reference/passes.h"
#include "tables/cell_tables.h"

namespace varnu {

void RunPlainPasses(std::uint8_t* text, int mode) {
  switch (mode) {
    case 1: GbkTablePass(text, GbkToBig5Table); break;
    case 2: Big5ToGbkPass(text); break;
    case 3: GbkTablePass(text, GbkTradToSimpTable); break;
    case 4: GbkTablePass(text, GbkSimpToTradTable); break;
    case 5:
      // Must run first: the next table is indexed by GBK cells.
      Big5ToGbkPass(text);
      GbkTablePass(text, GbkTradToSimpTable);
      break;
    case 6: GbkToSjisPass(text); break;
    case 7: SjisToGbkPass(text); break;
    default: break;
  }
}

}  // namespace varnu
