// The entry's contract: the mode check, the null text, the length contract.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "support/convert.h"
#include "tables/conversions.h"

using namespace varnu_test;

TEST(Entry, VersionIsTheHeadersOwn) { EXPECT_STREQ(VarnuVersion(), VARNU_VERSION_STRING); }

TEST(Entry, RejectedModesReturnZeroAndTouchNothing) {
  // The list covers zero, the two values just above the last mode, a negative one and both ends of
  // int32_t, so a range check that is off by one or handles only one side shows up.
  for (int32_t mode : {0, varnu::kModeCount + 1, varnu::kModeCount + 2, -1, INT32_MIN, INT32_MAX}) {
    // Mode 1 turns B9 FA into B0 EA, so a rejected mode that converted anyway would change this
    // text.
    const Bytes input = {0xB9, 0xFA, 'A', 0x81, 0x40, 0xB0};
    const Converted out = ConvertWithFrame(input, mode, 3);
    EXPECT_EQ(out.result, 0) << mode;
    EXPECT_EQ(out.text, input) << mode;
    // A null text with a valid mode returns 1, so the 0 here shows that the mode decides the
    // result before the null text does.
    EXPECT_EQ(Varnu(nullptr, mode), 0) << mode;
  }
}

TEST(Entry, NullTextWithValidModeReturnsOne) {
  for (int32_t mode = 1; mode <= varnu::kModeCount; ++mode) EXPECT_EQ(Varnu(nullptr, mode), 1) << mode;
}

TEST(Entry, EmptyAndAsciiStringsComeBackUnchanged) {
  Bytes ascii;
  for (int c = 1; c < 0x80; ++c) ascii.push_back(static_cast<std::uint8_t>(c));
  for (int32_t mode = 1; mode <= varnu::kModeCount; ++mode) {
    for (const Bytes& input : {Bytes{}, ascii}) {
      const Converted out = ConvertWithFrame(input, mode, 0);
      EXPECT_EQ(out.result, 1);
      EXPECT_EQ(out.text, input) << "mode " << mode;
    }
  }
}

TEST(Entry, EverySingleByteBeforeTheTerminatorStays) {
  for (int32_t mode = 1; mode <= varnu::kModeCount; ++mode)
    for (int b = 1; b < 256; ++b)
      for (int prefix : {0, 1, 2}) {
        // A lead byte standing alone has only the terminator after it, which must not be taken as
        // its second byte.
        const Bytes input = {static_cast<std::uint8_t>(b)};
        EXPECT_EQ(ConvertWithFrame(input, mode, prefix).text, input) << "mode " << mode << " byte " << b;
      }
}

// Random strings keep their length and terminator in every mode, and mode 5
// is mode 2 followed by mode 3.
TEST(Entry, LengthContractAndModeFiveComposition) {
  // The fixed seed gives the same strings on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 2000; ++round) {
    Bytes input(rng() % 40);
    // Values run from 1 to 255, so no zero ends the string early.
    for (auto& b : input) b = static_cast<std::uint8_t>(1 + rng() % 255);
    for (int32_t mode = 1; mode <= varnu::kModeCount; ++mode) ConvertWithFrame(input, mode, round % 4);

    Bytes two_then_three = input;
    // Varnu converts in place up to a terminator, so one is added for both calls and removed
    // before the comparison. Mode 3 must run second, because it works on the GBK text that mode 2
    // leaves in the buffer.
    two_then_three.push_back(0);
    Varnu(two_then_three.data(), BIG5ToGBK);
    Varnu(two_then_three.data(), GBKCToS);
    two_then_three.pop_back();
    EXPECT_EQ(ConvertWithFrame(input, BIG5ToGBKS, 1).text, two_then_three) << Hex(input);
  }
}
