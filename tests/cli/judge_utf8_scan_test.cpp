// Once a text has settled as UTF-8, well-formed lines are passed over 64
// bytes at a time (cli/judge_utf8_scan.h). What the byte walk would see in
// them must be seen all the same: the first ill-formed byte (and the line
// that turns to a legacy page), the control bytes and NULs that make a text
// binary, the first pasted sign; and a sequence cut by a block's end is
// still well-formed. Each fault is put at every place of three blocks and
// across their ends, after a MiB of UTF-8, and the text fed in one piece
// (passed over) is judged as the same text fed in pieces of 64 bytes (too
// short to be passed over: the byte walk).
#include "cli/judge.h"
#include "tests/cli/judge_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace varnu::cli {
namespace {

using judge_feed::B;
using judge_feed::Bytes;

constexpr char kUtf8Line[] =  // 用户登录成功，正在加载配置文件。
    "\xE7\x94\xA8\xE6\x88\xB7\xE7\x99\xBB\xE5\xBD\x95\xE6\x88\x90\xE5\x8A\x9F\xEF\xBC\x8C\xE6\xAD\xA3\xE5\x9C\xA8"
    "\xE5\x8A\xA0\xE8\xBD\xBD\xE9\x85\x8D\xE7\xBD\xAE\xE6\x96\x87\xE4\xBB\xB6\xE3\x80\x82";
constexpr char kGbkLine[] =  // 用户登录成功，正在加载配置文件。
    "\xD3\xC3\xBB\xA7\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6\xA3\xAC\xD5\xFD\xD4\xDA\xBC\xD3\xD4\xD8\xC5\xE4\xD6\xC3\xCE"
    "\xC4\xBC\xFE\xA1\xA3\n";

// Lines of UTF-8 of many lengths: CJK, then ASCII words.
Bytes Utf8Lines(std::size_t size) {
  Bytes out;
  for (int i = 0; out.size() < size; ++i)
    out += B(kUtf8Line).substr(0, static_cast<std::size_t>(3 * (1 + i % 16))) + " id=" + std::to_string(i) +
           std::string(static_cast<std::size_t>(i % 29), 'x') + "\n";
  return out;
}

JudgeState FedOn(JudgeState state, const Bytes& text, std::size_t piece) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size(); at += piece)
    FeedJudgement(state, p + at, std::min(piece, text.size() - at));
  return state;
}

void ExpectSame(const JudgeState& a, const JudgeState& b, const std::string& what) {
  EXPECT_EQ(a.offset, b.offset) << what;
  EXPECT_EQ(a.lines, b.lines) << what;
  EXPECT_EQ(a.high_bytes, b.high_bytes) << what;
  EXPECT_EQ(a.controls, b.controls) << what;
  EXPECT_EQ(a.zeros[0], b.zeros[0]) << what;
  EXPECT_EQ(a.zeros[1], b.zeros[1]) << what;
  EXPECT_EQ(a.pasted, b.pasted) << what;
  EXPECT_EQ(a.pasted_line, b.pasted_line) << what;
  EXPECT_EQ(a.ill_formed, b.ill_formed) << what;
  for (Encoding source : {Encoding::kUtf8, Encoding::kGbk, Encoding::kBig5}) {
    for (bool at_end : {false, true}) {
      const Judgement x = Judge(a, source, at_end);
      const Judgement y = Judge(b, source, at_end);
      const std::string where = what + " as " + EncodingName(source);
      EXPECT_EQ(x.refused, y.refused) << where;
      EXPECT_EQ(x.likely, y.likely) << where;
      EXPECT_EQ(x.instead, y.instead) << where;
      EXPECT_EQ(x.mixed, y.mixed) << where;
      EXPECT_EQ(x.change_offset, y.change_offset) << where;
      EXPECT_EQ(x.change_line, y.change_line) << where;
    }
  }
}

TEST(JudgeUtf8Scan, SeesEveryFaultAsTheByteWalkDoes) {
  const Bytes prefix = Utf8Lines(std::size_t{1} << 20);
  JudgeState settled;
  StartJudgement(settled);
  settled = FedOn(settled, prefix, prefix.size());
  ASSERT_TRUE(JudgementSettled(settled));
  ASSERT_TRUE(settled.after_utf8);
  const std::uint64_t prefix_lines = settled.lines;

  // Faults go at 256..447 of the rest: one line that begins with CJK and
  // runs on in ASCII over three block ends (320, 384), amid lines of UTF-8.
  const Bytes head = Utf8Lines(150);
  ASSERT_LE(head.size() + sizeof kUtf8Line - 1, 256u);
  const Bytes line = B(kUtf8Line) + std::string(520 - head.size() - (sizeof kUtf8Line - 1), 'a') + "\n";
  const Bytes rest = head + line + Utf8Lines(2000);
  const std::uint64_t fault_line = prefix_lines + 1 + static_cast<std::uint64_t>(std::count(head.begin(), head.end(), '\n'));

  struct Fault {
    const char* name;
    Bytes bytes;
    bool well_formed;
  };
  const Fault faults[] = {
      {"FF", B("\xFF"), false},
      {"a cut sequence", B("\xE4\xB8"), false},
      {"a stray continuation", B("\x80"), false},
      {"a surrogate", B("\xED\xA0\x80"), false},
      {"an overlong form", B("\xE0\x80\xAF"), false},
      {"above U+10FFFF", B("\xF4\x90\x80\x80"), false},
      {"C1", B("\xC1\xBF"), false},
      {"GBK lines", B(kGbkLine) + B(kGbkLine) + B(kGbkLine), false},
      {"a control byte", B("\x01"), true},
      {"NUL", B("\0"), true},
      {"escape and form feed", B("\x1B\f"), true},
      {"a quotation mark", B("\xE2\x80\x9C"), true},
      {"an emoji", B("\xF0\x9F\x98\x80"), true},
      {"a line feed and a quotation mark", B("\n\xE2\x80\x9D"), true},
      {"a four-byte sequence", B("\xF0\xA0\x80\x80"), true},
      {"a dash beside a near miss", B("\xE2\x80\xA6\xE2\x80\x94"), true},
  };
  for (const Fault& f : faults) {
    for (std::size_t at = 256; at < 448; ++at) {
      const Bytes text = rest.substr(0, at) + f.bytes + rest.substr(at);
      const std::string what = std::string(f.name) + " at " + std::to_string(at);
      const JudgeState passed = FedOn(settled, text, text.size());
      const JudgeState walked = FedOn(settled, text, 64);
      ExpectSame(passed, walked, what);
      // Well-formed text is accepted; GBK lines are named from the line
      // where they begin.
      const Judgement j = Judge(passed, Encoding::kUtf8, true);
      if (f.well_formed) {
        EXPECT_FALSE(j.refused) << what;
      }
      if (f.bytes[0] == kGbkLine[0]) {
        EXPECT_TRUE(j.refused && j.mixed) << what;
        EXPECT_EQ(j.instead, Encoding::kGbk) << what;
        EXPECT_EQ(j.change_line, fault_line) << what;
      }
      EXPECT_EQ((passed.ill_formed >> 3) & 1, f.well_formed ? 0 : 1) << what;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Control bytes in a share that makes the text binary, after a MiB of
// UTF-8: every one is counted.
TEST(JudgeUtf8Scan, CountsTheControlBytesOfBinaryText) {
  const Bytes prefix = Utf8Lines(std::size_t{1} << 20);
  Bytes binary;
  for (int i = 0; binary.size() < (std::size_t{1} << 20); ++i)
    binary += B(kUtf8Line).substr(0, static_cast<std::size_t>(3 * (i % 5))) + static_cast<char>(1 + i % 8) +
              (i % 3 == 0 ? "\n" : "");
  JudgeState start;
  StartJudgement(start);
  const JudgeState passed = FedOn(start, prefix + binary, 1 << 18);
  const JudgeState walked = FedOn(FedOn(start, prefix, prefix.size()), binary, 64);
  ASSERT_TRUE(passed.after_utf8);
  ExpectSame(passed, walked, "controls");
  const std::uint64_t controls =
      static_cast<std::uint64_t>(std::count_if(binary.begin(), binary.end(), [](char c) { return c >= 1 && c <= 8; }));
  EXPECT_EQ(passed.controls, controls);
  EXPECT_EQ(Judge(passed, Encoding::kUtf8, true).likely, Encoding::kBinary);
}

}  // namespace
}  // namespace varnu::cli
