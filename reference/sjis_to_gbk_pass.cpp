#include "engine/grid.h"
#include "engine/passes.h"
#include "engine/tables.h"
#include "engine/unit_scan.h"

namespace varnu {

void SjisToGbkPass(std::uint8_t* text) {
  ForEachUnit(text, [](std::uint8_t* p) {
    const int entry = SjisIndex(p[0], p[1]);
    if (entry == kNoCell) {
      // Not a well-formed code: mark the lead alone; the next byte is
      // examined as a character of its own.
      p[0] = 0x3F;
      return 1;
    }
    CodePair out = JisOrderTable[entry];
    const CodePair input{p[0], p[1]};
    for (const SjisGbkPair& pair : SjisGbkPairList) {
      if (pair.sjis == input) {
        out = pair.gbk;
        break;
      }
    }
    p[0] = out.lead;
    p[1] = out.trail;
    return 2;
  });
}

}  // namespace varnu
