// What each verdict of the judgement makes the command do, and the message
// it prints, on verdicts made up for each case: the judgement's own tests
// say which texts get which verdict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/convert_file.h"
#include "cli/encodings.h"
#include "cli/tree.h"
#include "tables/conversions.h"

namespace {

using varnu::cli::Encoding;
using varnu::cli::Judgement;
using Modes = std::vector<std::int32_t>;

Judgement RefusedAs(Encoding instead) {
  Judgement j;
  j.likely = instead;
  j.refused = true;
  j.instead = instead;
  return j;
}

std::uint64_t LineFeeds(const std::string& text) {
  std::uint64_t count = 0;
  for (char c : text) count += c == '\n';
  return count;
}

std::string Reason(const Modes& modes, const Judgement& j) {
  return varnu::cli::RefusalReason(modes, j, varnu::cli::Sightings{});
}

TEST(Verdicts, Gb18030IsRefusedByTheChainsThatLeaveGbkOnly) {
  Judgement j;
  j.likely = Encoding::kGb18030;
  j.four_byte = true;
  const Modes kept[] = {{3}, {4}, {4, 3}, {101}, {102}, {101, 3}};
  for (const Modes& modes : kept) EXPECT_FALSE(varnu::cli::Refuses(modes, j)) << modes.front();
  const std::pair<Modes, const char*> refused[] = {
      {{1}, "characters that BIG5 cannot hold (mode 1 writes BIG5)"},
      {{6}, "characters that Shift-JIS cannot hold (mode 6 writes Shift-JIS)"},
      {{4, 1}, "(mode 1 writes BIG5)"},
      {{101, 6}, "(mode 6 writes Shift-JIS)"},
      {{1, 2}, "(mode 1 writes BIG5)"},
  };
  for (const auto& [modes, words] : refused) {
    EXPECT_TRUE(varnu::cli::Refuses(modes, j)) << modes.size();
    EXPECT_NE(Reason(modes, j).find(words), std::string::npos) << Reason(modes, j);
  }
}

TEST(Verdicts, Big5HkscsIsRefusedByTheModesThatReadBig5) {
  Judgement j;
  j.likely = Encoding::kBig5Hkscs;
  j.hkscs_seen = 2;
  for (const Modes& modes : {Modes{2}, Modes{5}, Modes{2, 1}}) {
    EXPECT_TRUE(varnu::cli::Refuses(modes, j));
    varnu::cli::Sightings seen;
    seen.hkscs = 2;
    seen.hkscs_at[0] = {1, 2};
    seen.hkscs_at[1] = {3, 0};  // a line too long to count
    seen.hkscs_character[0] = "哋";
    seen.hkscs_character[1] = "嘅";
    const std::string reason = varnu::cli::RefusalReason(modes, j, seen);
    EXPECT_NE(reason.find("BIG5-HKSCS that code page 950 lacks, which " + varnu::cli::ModeWords(modes.front()) +
                          " would garble: 哋 at 1:2, 嘅 at line 3; convert it with iconv -f BIG5-HKSCS -t GBK"),
              std::string::npos)
        << reason;
  }
}

TEST(Verdicts, BinaryAndMixedTextAreRefusedByEveryMode) {
  Judgement binary = RefusedAs(Encoding::kBinary);
  Judgement mixed = RefusedAs(Encoding::kUtf8);
  mixed.likely = Encoding::kGbk;
  mixed.mixed = true;
  mixed.change_line = 1024;
  for (std::int32_t mode = 1; mode <= varnu::kModeCount; ++mode) {
    EXPECT_TRUE(varnu::cli::Refuses({mode}, binary));
    EXPECT_EQ(Reason({mode}, binary), "binary, skipped");
    EXPECT_EQ(varnu::cli::RefusedAs(binary), Encoding::kBinary);
    EXPECT_TRUE(varnu::cli::Refuses({mode}, mixed));
    EXPECT_EQ(Reason({mode}, mixed), "the text turns to UTF-8 here (looks like UTF-8 from this line on)");
  }
  // Binary even where the verdict did not refuse it by itself.
  Judgement likely_binary;
  likely_binary.likely = Encoding::kBinary;
  EXPECT_TRUE(varnu::cli::Refuses({3}, likely_binary));
}

// Every reading refused by every mode: what the message advises, against
// what each encoding is (written out here, not taken from the table).
TEST(Verdicts, EveryReadingRefusedByEveryModeGetsItsAdvice) {
  struct Advice {
    Encoding encoding;
    const char* script;  // no mode reads it: the message names the script
    const char* iconv;   // else the iconv name, for "iconv -f NAME -t PAGE"
    const char* use;     // or the modes that read it
  };
  const Advice advice[] = {
      {Encoding::kGbk, nullptr, nullptr, "use modes 1, 3, 4 and 6 and the phrase conversions"},
      {Encoding::kBig5, nullptr, nullptr, "use modes 2 and 5"},
      {Encoding::kSjis, nullptr, nullptr, "use mode 7"},
      {Encoding::kGb18030, nullptr, nullptr, "use modes 3 and 4 and the phrase conversions"},
      {Encoding::kUtf8, nullptr, "UTF-8", nullptr},
      {Encoding::kUtf16Le, nullptr, "UTF-16LE", nullptr},
      {Encoding::kUtf16Be, nullptr, "UTF-16BE", nullptr},
      {Encoding::kBig5Hkscs, nullptr, "BIG5-HKSCS", nullptr},
      {Encoding::kEucJp, nullptr, "EUC-JP", nullptr},
      {Encoding::kEucKr, "Korean", nullptr, nullptr},
      {Encoding::kCp1252, "Latin", nullptr, nullptr},
      {Encoding::kIso8859_2, "Latin", nullptr, nullptr},
      {Encoding::kCp1250, "Latin", nullptr, nullptr},
      {Encoding::kCp1254, "Latin", nullptr, nullptr},
      {Encoding::kCp1251, "Cyrillic", nullptr, nullptr},
      {Encoding::kKoi8, "Cyrillic", nullptr, nullptr},
      {Encoding::kIso8859_7, "Greek", nullptr, nullptr},
  };
  const char* page_iconv[] = {"", "GBK", "CP950", "CP932"};
  for (std::int32_t mode = 1; mode <= varnu::kModeCount; ++mode) {
    const Encoding page = varnu::cli::ModeSource(mode);
    for (const Advice& a : advice) {
      if (a.encoding == page) continue;
      const std::string reason = Reason({mode}, RefusedAs(a.encoding));
      const std::string name = varnu::cli::EncodingName(a.encoding);
      const std::string looks = "looks like " + name + ", not " + varnu::cli::EncodingName(page) + " (mode " +
                                std::to_string(mode) + " reads " + varnu::cli::EncodingName(page) + "); ";
      EXPECT_EQ(reason.rfind(looks, 0), 0u) << reason;
      if (a.script != nullptr) {
        EXPECT_NE(reason.find(std::string(a.script) + " text, which no mode converts"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("iconv"), std::string::npos) << reason;  // no advice that would garble it
      } else if (a.iconv != nullptr) {
        EXPECT_NE(reason.find(std::string("iconv -f ") + a.iconv + " -t " + page_iconv[static_cast<int>(page)]),
                  std::string::npos)
            << reason;
      } else {
        EXPECT_NE(reason.find(std::string("for ") + name + " text " + a.use + " (see varnu --detect)"),
                  std::string::npos)
            << reason;
      }
    }
  }
}

TEST(Verdicts, Utf8ModeSaysToDropIt) {
  Judgement gbk;
  gbk.likely = Encoding::kGbk;
  gbk.confidence = 99;
  EXPECT_EQ(varnu::cli::Utf8RefusalReason({3}, gbk, {2, 5}),
            "looks like GBK, not UTF-8 (--utf8 reads UTF-8; the first ill-formed sequence is at 2:5); for GBK "
            "text drop --utf8: varnu 3 FILE, or pass --force");
  // A stray byte is no sign of GBK.
  gbk.confidence = 50;
  EXPECT_EQ(varnu::cli::Utf8RefusalReason({3}, gbk, {1, 1}).rfind("is not well-formed UTF-8", 0), 0u);
  // UTF-8 with ill-formed bytes, which a page explains better: ill-formed
  // UTF-8 still.
  Judgement ill_formed = RefusedAs(Encoding::kGbk);
  ill_formed.likely = Encoding::kUtf8;
  ill_formed.confidence = 100;
  EXPECT_EQ(varnu::cli::Utf8RefusalReason({3}, ill_formed, {2, 1}),
            "is not well-formed UTF-8 (--utf8 reads UTF-8): the first ill-formed sequence is at 2:1; see varnu "
            "--check --utf8, or pass --force");
  // Refused by the judgement of the whole text: the reading that won.
  EXPECT_EQ(varnu::cli::Utf8RefusalReason({3}, ill_formed, {}),
            "looks like GBK, not UTF-8 (--utf8 reads UTF-8); for GBK text drop --utf8: varnu 3 FILE, or pass --force");
  Judgement korean = RefusedAs(Encoding::kEucKr);
  korean.confidence = 99;
  EXPECT_NE(varnu::cli::Utf8RefusalReason({101}, korean, {1, 1}).find("Korean text, which no mode converts"),
            std::string::npos);
}

// The places the watch names: a text of GB18030 (with its four-byte
// sequences among ASCII and double-byte characters, on several lines) cut
// into two reads at every place, against the line and column counted here.
TEST(Verdicts, SightingsNameTheLineAndColumnWhereverTheReadsAreCut) {
  const std::string line1 = "ab\xb0\xa1\n";
  const std::string text = line1 + "x\xb0\xa1y\x81\x39\xee\x39z\n\x95\x32\x82\x36";
  const std::uint64_t first = line1.size() + 4;  // line 2, after x, one unit and y: column 4
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    varnu::cli::SightingWatch watch = varnu::cli::WatchFor({1});
    ASSERT_TRUE(varnu::cli::Watching(watch));
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    Judgement j;
    j.likely = Encoding::kGb18030;
    // The judgement names the sequence once it has read all of it.
    j.four_byte = cut >= first + 4;
    j.first_four_byte = first;
    varnu::cli::WatchRead(watch, j, LineFeeds(text.substr(0, cut)), data, cut);
    j.four_byte = true;
    if (varnu::cli::Watching(watch)) varnu::cli::WatchRead(watch, j, LineFeeds(text), data + cut, text.size() - cut);
    ASSERT_TRUE(watch.seen.four_byte) << cut;
    EXPECT_EQ(watch.seen.first_four_byte.line, 2u) << cut;
    EXPECT_EQ(watch.seen.first_four_byte.column, 4u) << cut;
  }
  // BIG5-HKSCS: the character itself, also when its two bytes are split.
  const std::string hkscs = "\xa4\xa4\n\xa7\xda\x92\x5d";  // 中, 我哋
  for (std::size_t cut = 0; cut <= hkscs.size(); ++cut) {
    varnu::cli::SightingWatch watch = varnu::cli::WatchFor({2});
    const auto* data = reinterpret_cast<const std::uint8_t*>(hkscs.data());
    Judgement j;
    j.likely = Encoding::kBig5Hkscs;
    j.hkscs_seen = cut >= hkscs.size() ? 1 : 0;
    j.first_hkscs[0] = 5;
    varnu::cli::WatchRead(watch, j, LineFeeds(hkscs.substr(0, cut)), data, cut);
    j.hkscs_seen = 1;
    varnu::cli::WatchRead(watch, j, LineFeeds(hkscs), data + cut, hkscs.size() - cut);
    ASSERT_EQ(watch.seen.hkscs, 1) << cut;
    EXPECT_EQ(watch.seen.hkscs_at[0].line, 2u);
    EXPECT_EQ(watch.seen.hkscs_at[0].column, 2u);
    // Decoded where the system converts BIG5-HKSCS, else its code.
    const std::string& c = watch.seen.hkscs_character[0];
    EXPECT_TRUE(c == "哋" || c == "0x925D") << c;
  }
  // Chains that need no watch count no lines.
  EXPECT_FALSE(varnu::cli::Watching(varnu::cli::WatchFor({4})));
  EXPECT_FALSE(varnu::cli::Watching(varnu::cli::WatchFor({7})));
}

// The counts in the tree's messages are grouped by threes from the right.
TEST(Verdict, CountsAreGroupedByThousands) {
  const struct {
    std::uint64_t n;
    const char* shown;
  } cases[] = {{0, "0"},
               {7, "7"},
               {999, "999"},
               {1000, "1,000"},
               {12345, "12,345"},
               {123456, "123,456"},
               {1234567, "1,234,567"},
               {18446744073709551615ull, "18,446,744,073,709,551,615"}};
  for (const auto& c : cases) EXPECT_EQ(varnu::cli::Thousands(c.n), c.shown) << c.n;
}

}  // namespace
