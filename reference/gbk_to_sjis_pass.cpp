#include "base/grid.h"
#include "engine/unit_scan.h"
#include "reference/passes.h"
#include "tables/cell_tables.h"

namespace varnu {
namespace {

constexpr CodePair kMarker{0x3F, 0x3F};
constexpr std::uint8_t kLeadMark = 0x3F;  // "?"

// Lowest entry of JisOrderTable that holds `code`, or kNoCell. A straight
// scan in entry order: the lowest entry decides where a code recurs.
int LowestJisEntry(CodePair code) {
  for (int e = 0; e < kJisEntries; ++e)
    if (JisOrderTable[e] == code) return e;
  return kNoCell;
}

}  // namespace

CodePair GbkToSjisCode(std::uint8_t lead, std::uint8_t trail) {
  // A second byte that no double-byte code has and that reads as a character
  // of its own (a control such as the line feed, a space, a digit or ASCII
  // punctuation; DEL): only the lead becomes "?", so a line break after a
  // character cut in half stays.
  if (trail < 0x40 || trail == 0x7F) return {kLeadMark, trail};
  const CodePair input{lead, trail};
  for (const SjisGbkPair& pair : SjisGbkPairList)
    if (pair.gbk == input) return pair.sjis;
  for (const SjisGbkPair& pair : SjisOwnCodeList)
    if (pair.gbk == input) return pair.sjis;

  CodePair search = input;
  for (const GbkVariantPair& pair : GbkVariantPairList) {
    if (pair.source == input) {
      search = pair.target;
      break;
    }
  }

  // At most two searches: the code itself (or its Japanese form), then the
  // traditional form of the input pair.
  for (int searches = 0; searches < 2; ++searches) {
    const int entry = LowestJisEntry(search);
    if (entry != kNoCell) return SjisCodeOfIndex(entry);
    const int cell = GbkCell(lead, trail);
    if (cell == kNoCell) return kMarker;
    const CodePair traditional = GbkSimpToTradTable[cell];
    if (traditional == search) return kMarker;
    search = traditional;
  }
  return kMarker;
}

void GbkToSjisPass(std::uint8_t* text) {
  ForEachUnit<Scan::kGbk>(text, [](std::uint8_t* p) {
    const CodePair out = GbkToSjisCode(p[0], p[1]);
    p[0] = out.lead;
    p[1] = out.trail;
  });
}

}  // namespace varnu
