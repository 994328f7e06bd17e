/*
 * Converts BIG5 text to GBK in place through a cell table.
 */
#include "base/grid.h"
#include "engine/unit_scan.h"
#include "reference/passes.h"
#include "tables/cell_tables.h"

namespace varnu {

void Big5ToGbkPass(std::uint8_t* text) {
  ForEachUnit<Scan::kBig5>(text, [](std::uint8_t* p) {
    const int cell = Big5Cell(p[0], p[1]);
    // A pair without a cell keeps both bytes.
    if (cell != kNoCell) {
      p[0] = Big5ToGbkTable[cell].lead;
      p[1] = Big5ToGbkTable[cell].trail;
    }
  });
}

}  // namespace varnu
