#include "engine/grid.h"
#include "engine/passes.h"
#include "engine/tables.h"

namespace varnu {

void SjisToGbkPass(std::uint8_t* text) {
  std::uint8_t* p = text;
  while (*p != 0) {
    const std::uint8_t lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    const std::uint8_t trail = p[1];
    if (trail == 0) return;
    const int entry = SjisIndex(lead, trail);
    if (entry == kNoCell) {
      // Not a well-formed code: mark the lead alone and examine the next
      // byte as a character of its own.
      *p = 0x3F;
      ++p;
      continue;
    }
    CodePair out = JisOrderTable[entry];
    const CodePair input{lead, trail};
    for (const SjisGbkPair& pair : SjisGbkPairList) {
      if (pair.sjis == input) {
        out = pair.gbk;
        break;
      }
    }
    p[0] = out.lead;
    p[1] = out.trail;
    p += 2;
  }
}

}  // namespace varnu
