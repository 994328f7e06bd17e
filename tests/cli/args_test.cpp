// The command line, as a table of cases.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/encodings.h"
#include "tables/conversions.h"
#include "varnu.h"

namespace {

using varnu::cli::Action;
using varnu::cli::ArgumentError;
using varnu::cli::Arguments;
using varnu::cli::ParseArguments;
using varnu::cli::ParseMode;

// One row of the Table test. The defaults let a row stop after the last field that matters to it,
// so a row that expects an error usually gives just the arguments and the error.
struct Case {
  std::vector<std::string> args;
  ArgumentError error;
  Action action = Action::kConvert;
  // Compared with the first mode of the parsed chain, so the row "2,6,7,1" expects 2. Rows that
  // convert or check nothing leave it 0, and it is not compared there.
  std::int32_t mode = 0;
  std::vector<std::string> files = {};
  std::string output = "";
  bool in_place = false;
  int jobs = 1;
};

TEST(Arguments, StrictBackupAndDetect) {
  EXPECT_TRUE(ParseArguments({"--strict", "1"}).strict);
  EXPECT_FALSE(ParseArguments({"1"}).strict);
  // A bare --backup does not take the next argument as its suffix: "a" stays a file and the suffix
  // becomes "~". Another suffix has to be joined with "=", as on the next line.
  EXPECT_EQ(ParseArguments({"1", "-i", "--backup", "a"}).backup, "~");
  EXPECT_EQ(ParseArguments({"1", "-i", "--backup=.orig", "a"}).backup, ".orig");
  EXPECT_EQ(ParseArguments({"1", "-i", "a"}).backup, "");
  // --detect takes no mode: every operand is a file.
  const Arguments detect = ParseArguments({"--detect", "1", "f"});
  EXPECT_EQ(detect.files, (std::vector<std::string>{"1", "f"}));
  EXPECT_TRUE(detect.modes.empty());
}

// Two code page names given with -f and -t stand in for a mode, and the parser must work out the
// chain of modes between them.
TEST(Arguments, CodePageNamesChooseTheChain) {
  using E = ArgumentError;
  struct PageCase {
    const char* from;
    const char* to;
    std::vector<std::int32_t> modes;
  };
  // Names match in any case and by alias, so cp936 counts as GBK and windows-31j as Shift-JIS. No
  // single mode joins Big5 and Shift-JIS, so such a pair goes through GBK: CP950 to cp932 is mode
  // 2 (Big5 to GBK), then mode 6 (GBK to Shift-JIS).
  const PageCase pairs[] = {
      {"GBK", "BIG5", {1}},        {"big5", "gbk", {2}},      {"cp936", "Shift_JIS", {6}},
      {"SJIS", "GB2312", {7}},     {"CP950", "cp932", {2, 6}}, {"windows-31j", "Big5", {7, 1}},
      {"shift-jis", "CP950", {7, 1}}, {"ms_kanji", "gbk", {7}},
  };
  for (const PageCase& c : pairs) {
    const Arguments got = ParseArguments({"-f", c.from, "-t", c.to, "a"});
    EXPECT_EQ(got.error, E::kNone) << c.from << " " << c.to;
    EXPECT_EQ(got.modes, c.modes) << c.from << " " << c.to;
    EXPECT_EQ(got.files, (std::vector<std::string>{"a"}));
    // The same pair in the joined spellings --from=X and -tY, and without a file, must give the
    // same chain.
    EXPECT_EQ(ParseArguments({std::string("--from=") + c.from, std::string("-t") + c.to}).modes, c.modes);
  }
  // Each row needs at least two arguments, because the failure message prints args[0] and args[1].
  // An encoding that is known but that no mode reads, such as KOI8-R, gets a different error from
  // an unknown name such as FOO. GBK with CP936 is refused because both name one page.
  const std::pair<std::vector<std::string>, ArgumentError> errors[] = {
      {{"-f", "GBK"}, E::kFromWithoutTo},
      {{"-t", "BIG5", "a"}, E::kFromWithoutTo},
      {{"-f", "GBK", "-t", "FOO"}, E::kUnknownPage},
      {{"-f", "GBK", "-t", "KOI8-R"}, E::kNotReadPage},
      {{"-f", "euc_jp", "-t", "SJIS"}, E::kNotReadPage},
      {{"-f", "GB18030", "-t", "BIG5"}, E::kNotReadPage},
      {{"-f", "binary", "-t", "BIG5"}, E::kUnknownPage},
      {{"-f", "UTF-8", "-t", "GBK"}, E::kUtf8Page},
      {{"-f", "BIG5", "-t", "utf_8"}, E::kUtf8Page},
      {{"-f", "BIG5-HKSCS", "-t", "GBK"}, E::kNotThisBig5},
      {{"-f", "GBK", "-t", "CP936"}, E::kSamePage},
      {{"-f", "GBK", "-t", "BIG5", "1", "a"}, E::kModeWithFromTo},
      {{"-c", "s2t.json", "a"}, E::kNoConfig},
      {{"3", "--utf8", "t8.txt"}, E::kUtf8TakesMode},
  };
  for (const auto& [args, error] : errors) EXPECT_EQ(ParseArguments(args).error, error) << args[0] << " " << args[1];
}

// The table of encodings says which modes read each code page, as the
// modes' own table does.
TEST(Arguments, EncodingTableAgreesWithTheModes) {
  using varnu::cli::Encoding;
  using varnu::cli::InfoOf;
  using varnu::cli::ModeBit;
  // The casts below rely on the values of Encoding running from 0 to kEncodingCount - 1 without
  // gaps.
  for (int e = 0; e < varnu::cli::kEncodingCount; ++e) {
    const Encoding encoding = static_cast<Encoding>(e);
    for (std::int32_t mode = 1; mode <= varnu::kModeCount; ++mode) {
      // read_by is a set of bits, one for each mode that reads the encoding.
      const bool reads = (InfoOf(encoding).read_by & ModeBit(mode)) != 0;
      if (varnu::cli::IsCodePage(encoding)) {
        // Comparing for equality catches both a missing bit and an extra one: the bit must be set
        // exactly when the mode's source is this encoding.
        EXPECT_EQ(reads, varnu::cli::ModeSource(mode) == encoding) << InfoOf(encoding).name << " " << mode;
      }
    }
    // Each name -f and -t take finds its encoding again.
    Encoding found = Encoding::kBinary;
    // kBinary is left out because its name is not accepted: "-f binary" gives kUnknownPage in the
    // test above. It also serves as the start value of found, so a first lookup that reports
    // success without storing a result still fails.
    if (encoding != Encoding::kBinary) {
      EXPECT_TRUE(varnu::cli::FindEncoding(InfoOf(encoding).name, &found));
      EXPECT_EQ(found, encoding) << InfoOf(encoding).name;
      EXPECT_TRUE(varnu::cli::FindEncoding(InfoOf(encoding).iconv, &found));
      EXPECT_EQ(found, encoding) << InfoOf(encoding).iconv;
    }
  }
}

TEST(Arguments, Table) {
  using E = ArgumentError;
  // Some rows differ by one detail. "-1" is a bad mode with or without "--" before it, not an
  // unknown option. "GBKToBIG" and "GBKToBIG5x" show that a name must match whole. "4,1" fits
  // because mode 4 leaves GBK, which mode 1 reads; "1,1" does not, because mode 1 writes Big5.
  // Nine modes give kBadMode rather than kChainMismatch, so the length counts before the fit.
  const Case cases[] = {
      {{"1"}, E::kNone, Action::kConvert, 1},
      {{"7", "a", "b"}, E::kNone, Action::kConvert, 7, {"a", "b"}},
      {{"gbktobig5", "-"}, E::kNone, Action::kConvert, 1, {"-"}},
      {{"SJISTOGBK"}, E::kNone, Action::kConvert, 7},
      {{"Big5ToGbkS"}, E::kNone, Action::kConvert, 5},
      {{"3", "-o", "out", "in"}, E::kNone, Action::kConvert, 3, {"in"}, "out"},
      {{"3", "in", "-oout"}, E::kNone, Action::kConvert, 3, {"in"}, "out"},
      {{"--output=out", "3"}, E::kNone, Action::kConvert, 3, {}, "out"},
      {{"4", "--in-place", "a"}, E::kNone, Action::kConvert, 4, {"a"}, "", true},
      {{"-i", "4", "a"}, E::kNone, Action::kConvert, 4, {"a"}, "", true},
      {{"2", "-j", "8"}, E::kNone, Action::kConvert, 2, {}, "", false, 8},
      {{"2", "-j0"}, E::kNone, Action::kConvert, 2, {}, "", false, 0},
      {{"2", "--jobs=3"}, E::kNone, Action::kConvert, 2, {}, "", false, 3},
      {{"2", "--", "-o", "-j"}, E::kNone, Action::kConvert, 2, {"-o", "-j"}},
      {{"--", "-1"}, E::kBadMode},
      {{"--list"}, E::kNone, Action::kList},
      {{"-h"}, E::kNone, Action::kHelp},
      {{"--version", "9"}, E::kNone, Action::kVersion},
      {{}, E::kMissingMode},
      {{"-o", "out"}, E::kMissingMode},
      {{"0"}, E::kBadMode},
      {{"8"}, E::kBadMode},
      {{"-1"}, E::kBadMode},
      {{"-2147483648", "f"}, E::kBadMode},
      {{"11"}, E::kBadMode},
      {{"GBKToBIG"}, E::kBadMode},
      {{"GBKToBIG5x"}, E::kBadMode},
      {{" 1"}, E::kBadMode},
      {{"1", "--frobnicate"}, E::kUnknownOption},
      {{"1", "-x"}, E::kUnknownOption},
      {{"1", "-o"}, E::kMissingValue},
      {{"1", "--output="}, E::kMissingValue},
      {{"1", "-j"}, E::kMissingValue},
      {{"1", "-j", "x"}, E::kBadJobs},
      {{"1", "-j", "-3"}, E::kBadJobs},
      {{"1", "-j", "5000"}, E::kBadJobs},
      {{"1", "--in-place"}, E::kInPlaceWithoutFiles},
      {{"1", "--in-place", "-o", "o", "a"}, E::kOutputWithInPlace},
      {{"1", "--in-place", "a", "-"}, E::kInPlaceStandardInput},
      {{"1", "-o", "-"}, E::kNone, Action::kConvert, 1, {}, "-"},
      {{"4,1", "a"}, E::kNone, Action::kConvert, 4, {"a"}},
      {{"--check", "2", "a"}, E::kNone, Action::kCheck, 2, {"a"}},
      {{"--check"}, E::kMissingMode},
      {{"--check", "1", "-o", "x"}, E::kCheckWithOutput},
      {{"--check", "1", "-i", "x"}, E::kCheckWithOutput},
      {{"4,"}, E::kBadMode},
      {{",1"}, E::kBadMode},
      {{"4,8"}, E::kBadMode},
      {{"1,1,1,1,1,1,1,1,1"}, E::kBadMode},  // more than kMaxChain
      {{"1,1"}, E::kChainMismatch},
      {{"4,1,1"}, E::kChainMismatch},
      {{"6,6", "a"}, E::kChainMismatch},
      {{"--force", "6,6"}, E::kNone, Action::kConvert, 6},
      {{"2,6,7,1"}, E::kNone, Action::kConvert, 2},
      {{"--utf8", "3,4,3"}, E::kNone, Action::kConvert, 3},
      {{"1", "--backup", "a"}, E::kBackupWithoutInPlace},
      {{"1", "-i", "--backup=", "a"}, E::kBadBackup},
      {{"1", "-i", "--backup=x/y", "a"}, E::kBadBackup},
      {{"--detect"}, E::kNone, Action::kDetect},
      {{"1", "-r", "a"}, E::kRecursiveWithoutInPlace},
      {{"1", "-r", "-i", "a"}, E::kNone, Action::kConvert, 1, {"a"}, "", true},
      {{"--detect", "a", "b"}, E::kNone, Action::kDetect},
      {{"--detect", "-o", "x", "a"}, E::kDetectWithOutput},
      {{"--resize", "s2twp,1", "-i", "a"}, E::kNone, Action::kConvert, varnu::cli::kPhraseModes + VarnuS2twp, {"a"}, "", true},
      {{"--resize", "4,1"}, E::kResizeWithoutPhrases},
      {{"--resize", "--check", "s2t"}, E::kResizeInPlaceCheck, Action::kCheck},
      {{"--resize", "--strict", "s2t,1"}, E::kResizeInPlaceCheck},
  };
  for (const Case& c : cases) {
    std::string line;
    // The brackets show where each argument begins and ends, so that " 1" and "1" look different
    // in a failure message.
    for (const std::string& a : c.args) line += "[" + a + "] ";
    const Arguments got = ParseArguments(c.args);
    EXPECT_EQ(got.error, c.error) << line;
    // After an error the other results are not compared, so rows with an error promise nothing
    // about them.
    if (c.error != ArgumentError::kNone) continue;
    EXPECT_EQ(got.action, c.action) << line;
    // This must come before modes.front(): --detect, for one, leaves modes empty, and front() on
    // an empty vector is undefined.
    if (c.action != Action::kConvert && c.action != Action::kCheck) continue;
    EXPECT_EQ(got.modes.front(), c.mode) << line;
    EXPECT_EQ(got.files, c.files) << line;
    EXPECT_EQ(got.output, c.output) << line;
    EXPECT_EQ(got.in_place, c.in_place) << line;
    EXPECT_EQ(got.jobs, c.jobs) << line;
  }
}

TEST(Arguments, ChainsAndForce) {
  using varnu::cli::ParseModeChain;
  EXPECT_EQ(ParseModeChain("4,1"), (std::vector<std::int32_t>{4, 1}));
  EXPECT_EQ(ParseModeChain("GBKSToC,gbktobig5"), (std::vector<std::int32_t>{4, 1}));
  // Parsing a chain checks its parts and its length, not whether neighbours fit. Eight times mode
  // 1 is accepted here, while ParseArguments refuses "1,1" with kChainMismatch.
  EXPECT_EQ(ParseModeChain("1,1,1,1,1,1,1,1").size(), varnu::cli::kMaxChain);
  // An empty result is how ParseModeChain reports a bad chain. An empty part spoils the whole
  // chain instead of being skipped.
  EXPECT_TRUE(ParseModeChain("4,,1").empty());
  EXPECT_TRUE(ParseModeChain("").empty());
  // Modes 6 and 7 fit without --force, so this checks only that the flag is recorded and the chain
  // kept as given. The Table test has "6,6", which needs the flag.
  const Arguments chained = ParseArguments({"--force", "6,7", "f"});
  EXPECT_EQ(chained.modes, (std::vector<std::int32_t>{6, 7}));
  EXPECT_TRUE(chained.force);
  EXPECT_FALSE(ParseArguments({"6"}).force);
}

TEST(Arguments, EveryModeByNumberAndNameInAnyCase) {
  // The order matters: the name of mode n is at index n - 1, so "GBKCToS" at index 2 is mode 3.
  const char* names[] = {"GBKToBIG5", "BIG5ToGBK", "GBKCToS", "GBKSToC",
                         "BIG5ToGBKS", "GBKToSJIS", "SJISToGBK"};
  // A mode added without a name here stops the build, where the loop would otherwise read past the
  // array.
  static_assert(std::size(names) == varnu::kModeCount);
  for (int mode = 1; mode <= varnu::kModeCount; ++mode) {
    std::string lower = names[mode - 1];
    std::string upper = lower;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(ParseMode(std::to_string(mode)), mode);
    EXPECT_EQ(ParseMode(names[mode - 1]), mode);
    EXPECT_EQ(ParseMode(lower), mode);
    EXPECT_EQ(ParseMode(upper), mode);
    // ModeName returns the one mixed-case spelling, whatever spelling ParseMode accepted.
    EXPECT_STREQ(varnu::cli::ModeName(mode), names[mode - 1]);
  }
}

// --utf8 MODE takes the mode as its value, so every operand is a file.
TEST(Arguments, Utf8) {
  using E = ArgumentError;
  // Unlike Case, this holds the whole chain, so a repeated mode such as 3,4,3 is compared in full.
  struct Utf8Case {
    std::vector<std::string> args;
    ArgumentError error;
    std::vector<std::int32_t> modes = {};
    std::vector<std::string> files = {};
  };
  // A value that is no mode at all, such as "x" or "3,", gives kBadMode, while a real mode that
  // --utf8 does not take, such as 1 or 7, gives kUtf8Mode. One such mode spoils a chain: "4,1" is
  // refused here although it is valid without --utf8. Files may stand on either side of the
  // option.
  const Utf8Case cases[] = {
      {{"--utf8", "3", "a"}, E::kNone, {3}, {"a"}},
      {{"-u", "GBKSToC", "3"}, E::kNone, {4}, {"3"}},
      {{"a", "-u4", "b"}, E::kNone, {4}, {"a", "b"}},
      {{"--utf8=3,4,gbkctos"}, E::kNone, {3, 4, 3}},
      {{"--check", "-u", "4", "-"}, E::kNone, {4}, {"-"}},
      {{"-u", "3", "-i", "a", "-j", "4"}, E::kNone, {3}, {"a"}},
      {{"-u", "1", "a"}, E::kUtf8Mode},
      {{"-u", "4,1"}, E::kUtf8Mode},
      {{"--utf8=7"}, E::kUtf8Mode},
      {{"-u", "x"}, E::kBadMode},
      {{"-u", "3,"}, E::kBadMode},
      {{"a", "--utf8"}, E::kMissingValue},
      {{"-u", "3", "-i"}, E::kInPlaceWithoutFiles},
      {{"--check", "-u", "3", "-o", "x"}, E::kCheckWithOutput},
  };
  for (const Utf8Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += "[" + a + "] ";
    const Arguments got = ParseArguments(c.args);
    EXPECT_EQ(got.error, c.error) << line;
    if (c.error != ArgumentError::kNone) continue;
    EXPECT_TRUE(got.utf8) << line;
    EXPECT_EQ(got.modes, c.modes) << line;
    EXPECT_EQ(got.files, c.files) << line;
  }
  EXPECT_FALSE(ParseArguments({"3", "a"}).utf8);
  // --help wins over a mistake elsewhere on the line: mode 1 with -u is kUtf8Mode in the table
  // above, yet here there is no error.
  EXPECT_EQ(ParseArguments({"--help", "-u", "1"}).error, E::kNone);
}

}  // namespace
