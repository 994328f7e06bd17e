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
#include "cli/judge_utf8_scan.h"
#include "tests/cli/judge_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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
Bytes Utf8Text(std::size_t size) {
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
  const Bytes prefix = Utf8Text(std::size_t{1} << 20);
  JudgeState settled;
  StartJudgement(settled);
  settled = FedOn(settled, prefix, prefix.size());
  ASSERT_TRUE(JudgementSettled(settled));
  ASSERT_TRUE(settled.after_utf8);
  const std::uint64_t prefix_lines = settled.lines;

  // Faults go at 256..447 of the rest: one line that begins with CJK and
  // runs on in ASCII over three block ends (320, 384), amid lines of UTF-8.
  const Bytes head = Utf8Text(150);
  ASSERT_LE(head.size() + sizeof kUtf8Line - 1, 256u);
  const Bytes line = B(kUtf8Line) + std::string(520 - head.size() - (sizeof kUtf8Line - 1), 'a') + "\n";
  const Bytes rest = head + line + Utf8Text(2000);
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
  const Bytes prefix = Utf8Text(std::size_t{1} << 20);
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

constexpr Utf8ScanKernel kKernels[] = {Utf8ScanKernel::kSse2, Utf8ScanKernel::kAvx2, Utf8ScanKernel::kAvx512};

// How far text is well-formed UTF-8, by the table of well-formed byte
// sequences of the Unicode standard.
std::size_t WellFormedUpTo(const Bytes& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto at = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned b = at(i);
    unsigned length = 0, low = 0x80, high = 0xBF;
    if (b < 0x80) length = 1;
    else if (b >= 0xC2 && b <= 0xDF) length = 2;
    else if (b == 0xE0) length = 3, low = 0xA0;
    else if (b == 0xED) length = 3, high = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) length = 3;
    else if (b == 0xF0) length = 4, low = 0x90;
    else if (b == 0xF4) length = 4, high = 0x8F;
    else if (b >= 0xF1 && b <= 0xF3) length = 4;
    if (length == 0) return i;
    for (unsigned k = 1; k < length; ++k) {
      const unsigned c = at(i + k);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF) || i + k >= text.size()) return i;
    }
    i += length;
  }
  return i;
}

// Every lead and second byte, with continuations or ASCII after them, at
// each place across a block's end: a line is passed over exactly when it
// is well-formed, in every kernel the processor has.
TEST(JudgeUtf8Scan, ChecksEveryTwoBytesAcrossABlockEnd) {
  for (Utf8ScanKernel kernel : kKernels) {
    if (!HasUtf8ScanKernel(kernel)) continue;
    int wrong = 0;
    for (unsigned a = 0x80; a <= 0xFF; ++a) {
      for (unsigned b = 0; b <= 0xFF; ++b) {
        if (b == '\n') continue;
        for (const char* after : {"\x80\x80", "\xBF!", "\x9F\x80", "ab"}) {
          for (std::size_t place : {60, 61, 62, 63, 64}) {
            const Bytes seq = Bytes(1, static_cast<char>(a)) + static_cast<char>(b) + after;
            const Bytes line = std::string(place - 3, 'x') + seq + std::string(130 - place, 'y') + "\n";
            const Bytes text = "ab\n" + line + std::string(60, 'z') + "\n" + std::string(70, 'w');
            const Utf8Lines l = ScanUtf8LinesWith(kernel, reinterpret_cast<const std::uint8_t*>(text.data()),
                                                  text.size(), false);
            const bool well_formed = WellFormedUpTo(line) == line.size();
            const bool passed = l.size > 3;
            if (passed != well_formed || (l.ill_formed == SIZE_MAX) != well_formed) {
              if (++wrong <= 5)
                ADD_FAILURE() << "kernel " << static_cast<int>(kernel) << ": " << std::hex << a << " " << b << " "
                              << static_cast<unsigned>(static_cast<unsigned char>(after[0])) << " at " << std::dec
                              << place << ": passed " << passed;
            }
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "kernel " << static_cast<int>(kernel);
  }
}

// Random texts of the pieces that matter (ASCII, line feeds, control
// bytes, NULs, CJK, pasted signs, ill-formed bytes): every kernel counts
// what the others count, and what the text holds up to the last line feed
// before its first ill-formed byte.
TEST(JudgeUtf8Scan, KernelsCountAlike) {
  if (!HasUtf8ScanKernel(Utf8ScanKernel::kSse2)) GTEST_SKIP() << "built without SSE2: nothing is passed over";
  const Bytes pieces[] = {B("abc "), B("\n"), B("\x01"), B("\x7F"), B("\0"), B("\t\r\f\x1B"),
                          B("\xE7\x94\xA8"), B("\xE2\x80\x9C"), B("\xE2\x80\xA6"), B("\xF0\x9F\x98\x80"),
                          B("\xF0\xA0\x80\x80"), B("\xC3\xA9"), B("\xFF")};
  std::mt19937 random(25);
  for (int round = 0; round < 2000; ++round) {
    Bytes text;
    const std::size_t size = 64 + random() % 600;
    const bool ill = round % 4 == 0;
    while (text.size() < size) {
      const std::size_t k = random() % (ill ? 13 : 12);
      text += pieces[k];
      if (random() % 8 == 0) text += pieces[1];
    }
    const std::size_t good = WellFormedUpTo(text);
    const std::size_t last_feed = text.rfind('\n', good == 0 ? 0 : good - 1);
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const Utf8Lines sse2 = ScanUtf8LinesWith(Utf8ScanKernel::kSse2, p, text.size(), true);
    // The blocks checked end 64 bytes or fewer before the end.
    const std::size_t checked = (text.size() - 1) / 64 * 64;
    if (last_feed != Bytes::npos && last_feed < checked && (good >= checked || last_feed < good)) {
      const std::size_t expect = good >= checked ? text.rfind('\n', checked - 1) + 1 : last_feed + 1;
      ASSERT_EQ(sse2.size, expect) << round;
      const Bytes part = text.substr(0, expect);
      EXPECT_EQ(sse2.feeds, static_cast<std::uint64_t>(std::count(part.begin(), part.end(), '\n'))) << round;
      EXPECT_EQ(sse2.high_bytes, static_cast<std::uint64_t>(std::count_if(part.begin(), part.end(), [](char c) {
                                   return static_cast<unsigned char>(c) >= 0x80;
                                 }))) << round;
      EXPECT_EQ(sse2.controls, static_cast<std::uint64_t>(std::count_if(part.begin(), part.end(), [](char c) {
                                 return (c >= 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r' &&
                                         c != 0x1B) || c == 0x7F;
                               }))) << round;
      std::uint64_t zeros[2] = {};
      for (std::size_t i = 0; i < part.size(); ++i) zeros[i & 1] += part[i] == 0;
      EXPECT_EQ(sse2.zeros[0], zeros[0]) << round;
      EXPECT_EQ(sse2.zeros[1], zeros[1]) << round;
      const std::size_t sign = std::min(part.find("\xE2\x80\x9C"), part.find("\xF0\x9F\x98\x80"));
      EXPECT_EQ(sse2.pasted, sign == Bytes::npos ? 0 : sign + 1) << round;
      if (sign != Bytes::npos) {
        EXPECT_EQ(sse2.pasted_feeds, static_cast<std::uint64_t>(std::count(part.begin(), part.begin() + sign, '\n')));
      }
    }
    for (Utf8ScanKernel kernel : kKernels) {
      if (!HasUtf8ScanKernel(kernel)) continue;
      const Utf8Lines l = ScanUtf8LinesWith(kernel, p, text.size(), true);
      const std::string what = "kernel " + std::to_string(static_cast<int>(kernel)) + ", round " + std::to_string(round);
      EXPECT_EQ(l.size, sse2.size) << what;
      EXPECT_EQ(l.ill_formed, sse2.ill_formed) << what;
      EXPECT_EQ(l.feeds, sse2.feeds) << what;
      EXPECT_EQ(l.high_bytes, sse2.high_bytes) << what;
      EXPECT_EQ(l.controls, sse2.controls) << what;
      EXPECT_EQ(l.zeros[0], sse2.zeros[0]) << what;
      EXPECT_EQ(l.zeros[1], sse2.zeros[1]) << what;
      EXPECT_EQ(l.pasted, sse2.pasted) << what;
      EXPECT_EQ(l.pasted_feeds, sse2.pasted_feeds) << what;
    }
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace varnu::cli
