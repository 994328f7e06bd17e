#pragma once
// The constant tables the passes read. Their sources in tables/ are written
// by tables/gen/generate.py.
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
inline constexpr int kGbkVariantPairs = 36;

extern const CodePair GbkToBig5Table[kGbkCells];
extern const CodePair GbkTradToSimpTable[kGbkCells];
extern const CodePair GbkSimpToTradTable[kGbkCells];
extern const CodePair Big5ToGbkTable[kBig5Cells];
extern const CodePair JisOrderTable[kJisEntries];
extern const SjisGbkPair SjisGbkPairList[kSjisGbkPairs];
extern const GbkVariantPair GbkVariantPairList[kGbkVariantPairs];

// Direct tables of the fast passes, computed from the tables above by
// tables/gen/direct.py: the code GbkToSjisPass writes for each GBK cell,
// JisOrderTable with SjisGbkPairList folded in, and Big5ToGbkTable followed
// by GbkTradToSimpTable.
extern const CodePair GbkToSjisDirectTable[kGbkCells];
extern const CodePair SjisToGbkDirectTable[kJisEntries];
extern const CodePair Big5ToGbkSimpDirectTable[kBig5Cells];

// Pair tables of the block kernels (tables/gen/direct.py): what each mode
// writes for a unit, indexed by its two bytes as lead | trail << 8, the entry
// in the same form; a pair without a cell keeps its bytes (mode 6: "??").
inline constexpr int kPairs = 65536;
extern const std::uint16_t GbkToBig5PairTable[kPairs];
extern const std::uint16_t Big5ToGbkPairTable[kPairs];
extern const std::uint16_t GbkTradToSimpPairTable[kPairs];
extern const std::uint16_t GbkSimpToTradPairTable[kPairs];
extern const std::uint16_t Big5ToGbkSimpPairTable[kPairs];
extern const std::uint16_t GbkToSjisPairTable[kPairs];
extern const std::uint16_t SjisToGbkPairTable[kPairs];

static_assert(sizeof(CodePair) == 2);
static_assert(sizeof(GbkToBig5Table) == 47880);
static_assert(sizeof(Big5ToGbkTable) == 29830);
static_assert(sizeof(JisOrderTable) == 22560);
static_assert(sizeof(SjisGbkPairList) == 32);
static_assert(sizeof(GbkVariantPairList) == 144);

}  // namespace varnu
