#pragma once
// The cell tables and pair lists of the conversion rules, which the reference
// passes read and from which the generator derives the engine's pair tables
// (engine/pair_tables.h). Their sources in tables/ are written by
// tables/gen/generate.py.
#include "engine/code_pair.h"
#include "engine/grid.h"

namespace varnu {

// A fixed Shift-JIS <-> GBK correspondence that wins over JisOrderTable.
struct SjisGbkPair {
  CodePair sjis;
  CodePair gbk;
};

// A Chinese form mapped to the GBK code of its Japanese form before the
// backward search of JisOrderTable.
struct GbkVariantPair {
  CodePair source;
  CodePair target;
};

inline constexpr int kSjisGbkPairs = 8;
inline constexpr int kSjisOwnCodes = 8;
inline constexpr int kGbkVariantPairs = 36;

extern const CodePair GbkToBig5Table[kGbkCells];
extern const CodePair GbkTradToSimpTable[kGbkCells];
extern const CodePair GbkSimpToTradTable[kGbkCells];
extern const CodePair Big5ToGbkTable[kBig5Cells];
extern const CodePair JisOrderTable[kJisEntries];
extern const SjisGbkPair SjisGbkPairList[kSjisGbkPairs];
// GBK codes that the backward search of JisOrderTable cannot find although
// Shift-JIS holds their character, with that character's code: read by the
// GBK to Shift-JIS pass only, after SjisGbkPairList.
extern const SjisGbkPair SjisOwnCodeList[kSjisOwnCodes];
extern const GbkVariantPair GbkVariantPairList[kGbkVariantPairs];

static_assert(sizeof(CodePair) == 2);
static_assert(sizeof(GbkToBig5Table) == 47880);
static_assert(sizeof(Big5ToGbkTable) == 29830);
static_assert(sizeof(JisOrderTable) == 22560);
static_assert(sizeof(SjisGbkPairList) == 32);
static_assert(sizeof(GbkVariantPairList) == 144);

}  // namespace varnu
