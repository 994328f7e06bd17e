/*
 * Maps GBK units in place through the caller's cell table.
 */
#include "base/grid.h"
#include "engine/unit_scan.h"
#include "reference/passes.h"

namespace varnu {

// `table` needs an entry for every cell GbkCell can return.
void GbkTablePass(std::uint8_t* text, const CodePair* table) {
  ForEachUnit<Scan::kGbk>(text, [table](std::uint8_t* p) {
    const int cell = GbkCell(p[0], p[1]);
    if (cell != kNoCell) {
      p[0] = table[cell].lead;
      p[1] = table[cell].trail;
    }
  });
}

}  // namespace varnu
