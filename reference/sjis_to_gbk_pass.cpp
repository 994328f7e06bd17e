/*
 * Converts Shift-JIS text to GBK in place, with one callback for two-byte units and another that
 * overwrites a single byte with the stray mark.
 */
#include "base/grid.h"
#include "engine/unit_scan.h"
#include "reference/passes.h"
#include "tables/cell_tables.h"

namespace varnu {

void SjisToGbkPass(std::uint8_t* text) {
  ForEachUnit<Scan::kShiftJis>(
      text,
      [](std::uint8_t* p) {
        CodePair out = JisOrderTable[SjisIndex(p[0], p[1])];
        const CodePair input{p[0], p[1]};
        // Searched after the lookup, so a listed pair replaces the table's answer.
        for (const SjisGbkPair& pair : SjisGbkPairList) {
          if (pair.sjis == input) {
            out = pair.gbk;
            break;
          }
        }
        p[0] = out.lead;
        p[1] = out.trail;
      },
      [](std::uint8_t* p) { *p = kStrayMark; });
}

}  // namespace varnu
