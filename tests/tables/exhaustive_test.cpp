// Every isolated pair [a, b] in every mode, against the output of the
// independent model (tables/gen/model.py), which works from the generator's
// own tables. Each pair stands after 0 to 3 ASCII bytes and before the
// terminator and guard bytes, none of which may change.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "varnu.h"

namespace {

constexpr int kPairs = 256 * 256;
constexpr std::array<std::uint8_t, 3> kPrefix = {'x', 0x5C, '~'};
// Guards are GBK, BIG5 and Shift-JIS codes that every mode would rewrite if
// it scanned past the terminator.
constexpr std::array<std::uint8_t, 6> kGuards = {0xB0, 0xA1, 0xA4, 0x40, 0x88, 0x9F};

const std::vector<std::uint8_t>& Dump() {
  static const std::vector<std::uint8_t> dump = [] {
    std::vector<std::uint8_t> bytes(7 * kPairs * 2);
    std::FILE* f = std::fopen(VARNU_MODEL_DUMP, "rb");
    if (f == nullptr) return std::vector<std::uint8_t>();
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    const bool longer = std::fgetc(f) != EOF;
    std::fclose(f);
    if (got != bytes.size() || longer) return std::vector<std::uint8_t>();
    return bytes;
  }();
  return dump;
}

class EveryPair : public testing::TestWithParam<int> {};

TEST_P(EveryPair, MatchesModel) {
  const int mode = GetParam();
  const std::vector<std::uint8_t>& dump = Dump();
  ASSERT_FALSE(dump.empty()) << "no model dump of the right size at " VARNU_MODEL_DUMP
                             << " (the tables.model_dump test writes it)";
  const std::uint8_t* expected = &dump[(mode - 1) * kPairs * 2];
  int mismatches = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    const std::uint8_t a = pair >> 8, b = pair & 0xFF;
    const int prefix = pair % 4;
    std::vector<std::uint8_t> buffer(kPrefix.begin(), kPrefix.begin() + prefix);
    buffer.push_back(a);
    buffer.push_back(b);
    buffer.push_back(0);
    buffer.insert(buffer.end(), kGuards.begin(), kGuards.end());
    const std::vector<std::uint8_t> before = buffer;
    ASSERT_EQ(Varnu(buffer.data(), mode), 1);
    std::vector<std::uint8_t> want = before;
    want[prefix] = expected[2 * pair];
    want[prefix + 1] = expected[2 * pair + 1];
    if (buffer != want && ++mismatches <= 8) {
      ADD_FAILURE() << "mode " << mode << ", pair " << std::hex << int(a) << ' ' << int(b) << ": got "
                    << int(buffer[prefix]) << ' ' << int(buffer[prefix + 1]) << ", model "
                    << int(want[prefix]) << ' ' << int(want[prefix + 1])
                    << (std::equal(buffer.begin() + prefix + 2, buffer.end(), want.begin() + prefix + 2) &&
                                std::equal(buffer.begin(), buffer.begin() + prefix, want.begin())
                            ? ""
                            : " (bytes outside the pair changed)");
    }
  }
  EXPECT_EQ(mismatches, 0) << "pairs that differ from the model in mode " << mode;
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryPair, testing::Range(1, 8),
                         [](const testing::TestParamInfo<int>& info) {
                           return "mode" + std::to_string(info.param);
                         });

}  // namespace
