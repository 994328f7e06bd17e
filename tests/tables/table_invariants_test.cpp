// What the passes rely on in the shipped tables: every entry is a two-byte
// unit that no later scan splits or ends, and the backward search of
// JisOrderTable lands where GBK to Shift-JIS expects.
#include <gtest/gtest.h>

#include <span>

#include "base/grid.h"
#include "tables/cell_tables.h"

namespace varnu {
namespace {

bool IsGbkCode(CodePair c) { return GbkCell(c.lead, c.trail) != kNoCell; }

bool IsBig5OutsideReserved(CodePair c) {
  const int code = c.lead << 8 | c.trail;
  const bool trail_ok = (c.trail >= 0x40 && c.trail <= 0x7E) || (c.trail >= 0xA1 && c.trail <= 0xFE);
  return c.lead >= 0xA1 && c.lead <= 0xF9 && trail_ok && !(code >= 0xC6A1 && code <= 0xC8FE);
}

int LowestEntry(CodePair gbk) {
  for (int e = 0; e < kJisEntries; ++e)
    if (JisOrderTable[e] == gbk) return e;
  return kNoCell;
}

int Code(CodePair c) { return c.lead << 8 | c.trail; }

TEST(TableEntries, GbkTablesHoldGbkCodes) {
  // A GBK code has no 0x00 byte, a lead of 0x81 or more and a trail that is
  // neither 0x7F nor 0xFF, so a later GBK scan pairs it up the same way.
  for (std::span<const CodePair> table : {std::span<const CodePair>(GbkTradToSimpTable),
                                          std::span<const CodePair>(GbkSimpToTradTable),
                                          std::span<const CodePair>(Big5ToGbkTable),
                                          std::span<const CodePair>(JisOrderTable)}) {
    for (std::size_t i = 0; i < table.size(); ++i)
      ASSERT_TRUE(IsGbkCode(table[i])) << "entry " << i << " holds " << std::hex << Code(table[i]);
  }
  for (const SjisGbkPair& p : SjisGbkPairList) EXPECT_TRUE(IsGbkCode(p.gbk));
  for (const GbkVariantPair& p : GbkVariantPairList) {
    EXPECT_TRUE(IsGbkCode(p.source));
    EXPECT_TRUE(IsGbkCode(p.target));
  }
}

TEST(TableEntries, GbkToBig5HoldsBig5CodesOutsideTheReservedBlock) {
  for (int cell = 0; cell < kGbkCells; ++cell)
    ASSERT_TRUE(IsBig5OutsideReserved(GbkToBig5Table[cell]))
        << "cell " << cell << " holds " << std::hex << Code(GbkToBig5Table[cell]);
}

TEST(TableEntries, SjisPairListHoldsWellFormedDistinctCodes) {
  for (int i = 0; i < kSjisGbkPairs; ++i) {
    EXPECT_NE(SjisIndex(SjisGbkPairList[i].sjis.lead, SjisGbkPairList[i].sjis.trail), kNoCell) << i;
    for (int j = 0; j < i; ++j) {
      EXPECT_FALSE(SjisGbkPairList[i].sjis == SjisGbkPairList[j].sjis) << i << ' ' << j;
      EXPECT_FALSE(SjisGbkPairList[i].gbk == SjisGbkPairList[j].gbk) << i << ' ' << j;
    }
  }
}

TEST(TraditionalSimplified, EachTableIsIdempotent) {
  for (const CodePair* table : {GbkTradToSimpTable, GbkSimpToTradTable}) {
    for (int cell = 0; cell < kGbkCells; ++cell) {
      const CodePair target = table[cell];
      const CodePair again = table[GbkCell(target.lead, target.trail)];
      ASSERT_TRUE(again == target) << "cell " << std::hex << Code(GbkCodeOfCell(cell)) << " -> "
                                   << Code(target) << " -> " << Code(again);
    }
  }
}

TEST(JisOrder, LowestEntries) {
  const struct {
    int gbk, sjis;
  } cases[] = {{0xA1A1, 0x8140}, {0xC06B, 0xED40}, {0xD3D0, 0x878B}, {0xB4FA, 0x878C},
               {0xA3A2, 0xEEFC}, {0xA3A0, 0xF845}, {0xA3AC, 0x8141}, {0xA1B0, 0x8167},
               {0x85D2, 0x8CE0}, {0xAAA1, 0xF040}, {0xA792, 0xF9FC}};
  for (const auto& c : cases) {
    const int e = LowestEntry({std::uint8_t(c.gbk >> 8), std::uint8_t(c.gbk)});
    ASSERT_NE(e, kNoCell) << std::hex << c.gbk;
    EXPECT_EQ(Code(SjisCodeOfIndex(e)), c.sjis) << std::hex << c.gbk;
  }
}

TEST(JisOrder, NoBackwardSearchEndsInTheIbmRows) {
  // Every code held in rows 0xFA..0xFC is held by a lower entry as well.
  for (int e = SjisIndex(0xFA, 0x40); e < kJisEntries; ++e)
    ASSERT_LT(LowestEntry(JisOrderTable[e]), SjisIndex(0xFA, 0x40))
        << "entry " << std::hex << Code(SjisCodeOfIndex(e));
}

TEST(VariantPairs, SourcesMissAndTargetsHitJisOrderTableOnce) {
  for (const GbkVariantPair& p : GbkVariantPairList) {
    EXPECT_EQ(LowestEntry(p.source), kNoCell) << std::hex << Code(p.source);
    const CodePair traditional = GbkSimpToTradTable[GbkCell(p.source.lead, p.source.trail)];
    EXPECT_EQ(LowestEntry(traditional), kNoCell) << std::hex << Code(p.source) << " -> " << Code(traditional);
    int held = 0;
    for (const CodePair& entry : JisOrderTable) held += entry == p.target;
    EXPECT_EQ(held, 1) << std::hex << Code(p.target);
    for (const SjisGbkPair& q : SjisGbkPairList) EXPECT_FALSE(q.gbk == p.source);
  }
}

}  // namespace
}  // namespace varnu
