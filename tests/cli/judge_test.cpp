/*
 * Tests how a text's encoding is judged: which encoding it is likely in, and whether a chosen
 * source page must refuse it and name another instead. A JudgeState is set up by StartJudgement,
 * takes the text in pieces through FeedJudgement, and is then read by JudgementSettled and Judge,
 * which leave it unchanged. Most tests go through Fed, which gives the state, or JudgeText, which
 * gives the verdict for one source; the tests of cuts and of settling feed pieces themselves.
 * Samples are byte literals, repeated to reach megabytes where the settling point matters, and the
 * last test reads corpora from disk if they are there.
 */
#include "cli/judge.h"
#include "tests/cli/judge_feed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace varnu::cli {
namespace {

using judge_feed::B;
using judge_feed::Bytes;
using judge_feed::Fed;
using judge_feed::JudgeText;

// The tests ask for a verdict from each of these pages in turn, so a page left out here would go
// unchecked in nearly all of them.
constexpr Encoding kSources[] = {Encoding::kGbk, Encoding::kBig5, Encoding::kSjis};

// Makes failure messages readable for text in any encoding: printable ASCII stays as it is and
// other bytes become escapes, so D6 41 prints as \xD6A. Only the first 40 bytes are shown, as some
// texts run to megabytes.
std::string Show(const Bytes& text) {
  std::string out;
  for (unsigned char c : text.substr(0, 40)) {
    // Room for the longest form, a backslash, x and two hex digits, with the closing NUL.
    char hex[5];
    std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    out += hex;
  }
  return out;
}

// UTF-16 of ASCII text and of a few code units.
Bytes Utf16(const std::u16string& text, bool big_endian, bool bom) {
  // The bytes are taken from each unit by shifts, so the result does not depend on the byte order
  // of the machine. U+4E2D gives 4E 2D in big-endian order and 2D 4E in little-endian.
  Bytes out;
  auto put = [&](char16_t u) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
  };
  // The mark goes through the same lambda as the text, so it comes out as FE FF or FF FE to match
  // the order.
  if (bom) put(0xFEFF);
  for (char16_t u : text) put(u);
  return out;
}

constexpr char kGbkSimplified[] =  // 这个程序在原处转换文字，长度永远不变。中国的汉字有简体和繁体两种写法…
    "\xD5\xE2\xB8\xF6\xB3\xCC\xD0\xF2\xD4\xDA\xD4\xAD\xB4\xA6\xD7\xAA\xBB\xBB\xCE\xC4\xD7\xD6\xA3\xAC\xB3\xA4"
    "\xB6\xC8\xD3\xC0\xD4\xB6\xB2\xBB\xB1\xE4\xA1\xA3\xD6\xD0\xB9\xFA\xB5\xC4\xBA\xBA\xD7\xD6\xD3\xD0\xBC\xF2"
    "\xCC\xE5\xBA\xCD\xB7\xB1\xCC\xE5\xC1\xBD\xD6\xD6\xD0\xB4\xB7\xA8\xA3\xAC\xC8\xD5\xB1\xBE\xD3\xEF\xD2\xB2"
    "\xD3\xC3\xBA\xBA\xD7\xD6\xA1\xA3\xD3\xC3\xBB\xA7\xBF\xC9\xD2\xD4\xD1\xA1\xD4\xF1\xB0\xD1\xBC\xF2\xCC\xE5"
    "\xD6\xD0\xCE\xC4\xD7\xAA\xBB\xBB\xB3\xC9\xB7\xB1\xCC\xE5\xD6\xD0\xCE\xC4\xA3\xAC\xD2\xB2\xBF\xC9\xD2\xD4"
    "\xB0\xD1\xCE\xC4\xBC\xFE\xB4\xD3\xD2\xBB\xD6\xD6\xB1\xE0\xC2\xEB\xD7\xAA\xBB\xBB\xB5\xBD\xC1\xED\xD2\xBB"
    "\xD6\xD6\xB1\xE0\xC2\xEB\xA3\xAC\xD7\xAA\xBB\xBB\xD2\xD4\xBA\xF3\xCE\xC4\xBC\xFE\xB5\xC4\xB3\xA4\xB6\xC8"
    "\xB1\xA3\xB3\xD6\xB2\xBB\xB1\xE4\xA1\xA3";
// The literal is broken after \x81 because a hex escape takes in every hex digit that follows:
// \x81B would be one escape, not the byte 81 and the letter B (42), which together are the mark 。.
// A brace or Z is no hex digit and needs no break.
constexpr char kSjisJapanese[] =  // これは日本語で書かれた短い文章です。変換する前に、文字の符号化方式を確かめます。
    "\x82\xB1\x82\xEA\x82\xCD\x93\xFA\x96{\x8C\xEA\x82\xC5\x8F\x91\x82\xA9\x82\xEA\x82\xBD\x92Z\x82\xA2\x95\xB6"
    "\x8F\xCD\x82\xC5\x82\xB7\x81"
    "B\x95\xCF\x8A\xB7\x82\xB7\x82\xE9\x91O\x82\xC9\x81"
    "A\x95\xB6\x8E\x9A\x82\xCC\x95\x84\x8D\x86\x89\xBB\x95\xFB\x8E\xAE\x82\xF0\x8Am\x82\xA9\x82\xDF\x82\xDC"
    "\x82\xB7\x81"
    "B";
// Broken for the same reason before b, B, A, C and c, which are second bytes here. Joining the
// pieces would change the text or fail to compile.
constexpr char kBig5Traditional[] =  // 這個程式在原處轉換文字，長度永遠不變。中國的漢字有簡體和繁體兩種寫法。
    "\xB3o\xAD\xD3\xB5{\xA6\xA1\xA6"
    "b\xAD\xEC\xB3"
    "B\xC2\xE0\xB4\xAB\xA4\xE5\xA6r\xA1"
    "A\xAA\xF8\xAB\xD7\xA5\xC3\xBB\xB7\xA4\xA3\xC5\xDC\xA1"
    "C\xA4\xA4\xB0\xEA\xAA\xBA\xBA~\xA6r\xA6\xB3\xC2\xB2\xC5\xE9\xA9M\xC1"
    "c\xC5\xE9\xA8\xE2\xBA\xD8\xBCg\xAAk\xA1"
    "C";

// Adds whole copies only, so no character is cut, and the result may be longer than asked by less
// than one copy. The text must not be empty, or the loop would not end.
Bytes Repeat(const Bytes& text, std::size_t at_least) {
  Bytes out;
  while (out.size() < at_least) out += text;
  return out;
}

Bytes FrenchUtf8(std::size_t at_least) {
  return Repeat(B("Le caf\xC3\xA9 est tr\xC3\xA8s bon, et la cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                  "e aussi. O\xC3\xB9 est la gare ? \xC3\x80 c\xC3\xB4t\xC3\xA9 de l'\xC3\xA9glise.\n"),
                at_least);
}

// A line is 56 bytes, so 1 MiB asked for gives 18725 lines, or 1048600 bytes, 24 more than asked.
Bytes AsciiLines(std::size_t at_least) {
  return Repeat("2026-12-25 01:00:00 INFO server: request served in 3 ms\n", at_least);
}

// Text of another encoding than the source page: refused by every page, for
// the reading named.
TEST(Judge, RefusesTextOfAnotherEncodingForEveryPage) {
  // The expected encoding serves for both instead and likely. The cases run from a single
  // character to over a MiB of ASCII before the first telling byte, and one has a lone ill-formed
  // byte after 200000 bytes of UTF-8, which must not overturn the verdict.
  const struct {
    const char* name;
    Bytes text;
    Encoding instead;
  } cases[] = {
      {"short UTF-8", B("\xE4\xBD\xA0\xE5\xA5\xBD\n"), Encoding::kUtf8},  // 你好
      {"one UTF-8 character", B("\xE4\xB8\xAD"), Encoding::kUtf8},        // 中
      {"UTF-8 CJK line", B("\xE7\x94\xA8\xE6\x88\xB7\xE7\x99\xBB\xE5\xBD\x95\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x9A"
                           "\xE5\xAF\x86\xE7\xA0\x81\xE9\x94\x99\xE8\xAF\xAF\n"),
       Encoding::kUtf8},
      {"an accented word", B("caf\xC3\xA9"), Encoding::kUtf8},
      {"German", B("Gr\xC3\xB6\xC3\x9F"
                   "e der Datei"),
       Encoding::kUtf8},
      {"Russian", B("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80"), Encoding::kUtf8},
      {"Greek", B("\xCE\x93\xCE\xB5\xCE\xB9\xCE\xAC \xCF\x83\xCE\xBF\xCF\x85 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5"),
       Encoding::kUtf8},
      {"French with one Latin-1 byte at the end", FrenchUtf8(200000) + B("caf\xE9"), Encoding::kUtf8},
      {"UTF-8 byte order mark", B("\xEF\xBB\xBFhello"), Encoding::kUtf8},
      {"1 MiB of ASCII, then UTF-8", AsciiLines(std::size_t{1} << 20) + B("\xE7\x94\xA8\xE6\x88\xB7\xE7\x99\xBB"
                                                                            "\xE5\xBD\x95\xE5\xA4\xB1\xE8\xB4\xA5\n"),
       Encoding::kUtf8},
      {"UTF-16LE with BOM", Utf16(u"hello", false, true), Encoding::kUtf16Le},
      {"UTF-16BE with BOM", Utf16(u"hello", true, true), Encoding::kUtf16Be},
      {"UTF-16LE ASCII", Utf16(u"hello world", false, false), Encoding::kUtf16Le},
      {"UTF-16BE ASCII", Utf16(u"hello world", true, false), Encoding::kUtf16Be},
      {"UTF-16LE CJK", Utf16(u"\u8FD9\u662F\u4E00\u4E2A\u6D4B\u8BD5\u7684\u53E5\u5B50\u3002", false, false),
       Encoding::kUtf16Le},  // 这是一个测试的句子。
      {"UTF-16BE CJK", Utf16(u"\u8FD9\u662F\u4E00\u4E2A\u6D4B\u8BD5\u7684\u53E5\u5B50\u3002", true, false),
       Encoding::kUtf16Be},
  };
  for (const auto& c : cases) {
    for (Encoding source : kSources) {
      const Judgement j = JudgeText(c.text, source);
      EXPECT_TRUE(j.refused) << c.name << " as " << EncodingName(source);
      EXPECT_EQ(j.instead, c.instead) << c.name << " as " << EncodingName(source);
      // What the text is likely to be must not depend on the page it was asked for.
      EXPECT_EQ(j.likely, c.instead) << c.name;
    }
  }
}

// Real text of a page is taken for that page, however short; text of
// another legacy page is refused.
TEST(Judge, WeighsTheLegacyPages) {
  // The short cases are checked against their own page only, since a few bytes can be valid in
  // several pages and prove little against the others.
  const struct {
    Bytes text;
    Encoding page;
  } cases[] = {
      {B(kGbkSimplified), Encoding::kGbk},
      {B(kSjisJapanese), Encoding::kSjis},
      {B(kBig5Traditional), Encoding::kBig5},
      {B("\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4"), Encoding::kGbk},              // 简体中文
      {B("\xB7\xB1\xF3w\xD6\xD0\xCE\xC4"), Encoding::kGbk},                 // 繁體中文, in GBK
      {B("\xC8\xD5\xB1\xBE\xD5Z\xA4\xCE\xCE\xC4\xD5\xC2"), Encoding::kGbk},  // 日本語の文章, in GBK
      {B("Varnu \xCA\xBE\xC0\xFD\xA3\xBA\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4\n"), Encoding::kGbk},  // Varnu 示例：简体中文
      {B("\xC4\xE3\xBA\xC3"), Encoding::kGbk},                              // 你好
      {B("\xD6\xD0"), Encoding::kGbk},                                      // 中
      {B("\xD0\xA1\xD1\xA7"), Encoding::kGbk},                              // 小学
      {B("\xB5\xC4"), Encoding::kGbk},                                      // 的
      {B("\xC1"
         "c\xC5\xE9\xA4\xA4\xA4\xE5\xA6r"),
       Encoding::kBig5},                                                    // 繁體中文字
      {B("\xA4\xE5\xA6r"), Encoding::kBig5},                                // 文字
      {B("\x93\xFA\x96{\x8C\xEA\x82\xCC\x95\xB6\x8F\xCD"), Encoding::kSjis},  // 日本語の文章
      {B("\x8A\xBF\x8E\x9A"), Encoding::kSjis},                             // 漢字
      {B("\x82\xA0"), Encoding::kSjis},                                     // あ
  };
  for (const auto& c : cases) {
    const Judgement own = JudgeText(c.text, c.page);
    EXPECT_FALSE(own.refused) << Show(c.text) << " as " << EncodingName(c.page) << ": "
                              << EncodingName(own.instead);
    EXPECT_EQ(own.likely, c.page) << Show(c.text);
  }
  // Long enough to tell: each refused by the other two pages, for its own.
  for (const auto& c : cases) {
    // Leaves the three long samples, of 192, 80 and 70 bytes; the longest of the other cases has
    // 21.
    if (c.text.size() < 60) continue;
    for (Encoding source : kSources) {
      if (source == c.page) continue;
      const Judgement j = JudgeText(c.text, source);
      EXPECT_TRUE(j.refused) << Show(c.text) << " as " << EncodingName(source);
      EXPECT_EQ(j.instead, c.page) << Show(c.text) << " as " << EncodingName(source);
    }
  }
}

TEST(Judge, TakesAsciiForEveryPage) {
  // Empty text counts as ASCII, and so do paths separated by NULs: a NUL alone must not make a
  // text UTF-16 or binary.
  for (const Bytes& text : {Bytes(), B("hello, world\n"), AsciiLines(3 << 20), B("path/one\0path/two\0")}) {
    for (Encoding source : kSources) {
      const Judgement j = JudgeText(text, source);
      EXPECT_FALSE(j.refused) << Show(text);
      EXPECT_EQ(j.likely, Encoding::kAscii) << Show(text);
    }
  }
}

// Compares the running costs and turning points as well as the verdicts, so a cut that disturbs
// the state is caught even where it has not yet changed an answer.
void ExpectSameJudgement(const JudgeState& a, const JudgeState& b, const std::string& what) {
  EXPECT_EQ(JudgementSettled(a), JudgementSettled(b)) << what;
  for (int r = 0; r < kJudgeReadings; ++r) EXPECT_EQ(a.cost[r], b.cost[r]) << what << ", reading " << r;
  for (int r = 0; r < kJudgeReadings; ++r) EXPECT_EQ(a.verdict_cost[r], b.verdict_cost[r]) << what;
  for (int p = 0; p < kJudgeSources; ++p) EXPECT_EQ(a.turned[p], b.turned[p]) << what;
  for (int p = 0; p < kJudgeSources; ++p) EXPECT_EQ(a.turned_at[p], b.turned_at[p]) << what;
  EXPECT_EQ(a.lines, b.lines) << what;
  // Both values are asked, because a sequence still open after the last byte counts against a
  // reading only at the end.
  for (bool at_end : {false, true}) {
    for (Encoding source : kSources) {
      const Judgement x = Judge(a, source, at_end);
      const Judgement y = Judge(b, source, at_end);
      EXPECT_EQ(x.refused, y.refused) << what;
      EXPECT_EQ(x.likely, y.likely) << what;
      EXPECT_EQ(x.instead, y.instead) << what;
      EXPECT_EQ(x.confidence, y.confidence) << what;
      EXPECT_EQ(x.mixed, y.mixed) << what;
      EXPECT_EQ(x.change_line, y.change_line) << what;
    }
  }
}

// The verdict is the same however the text is cut into pieces: every cut
// into two pieces of short mixed texts, and pieces of many sizes over texts
// that settle and go on being sampled.
TEST(Judge, IsTheSameForEveryCutOfTheInput) {
  // Chosen so that cuts fall inside double-byte characters, byte order marks, UTF-16 units and
  // runs of NULs. The second text also ends in EF BB, an unfinished sequence.
  const Bytes shorts[] = {
      B(kGbkSimplified) + "\nASCII between\n" + B(kSjisJapanese),
      B("ab\xE4\xBD\xA0\xE5\xA5\xBD\0\0x") + Utf16(u"hi \u4E2D", false, false) + B("\xEF\xBB"),
      B("\xEF\xBB\xBF\xE4\xBD\xA0"),
      Utf16(u"hello", true, true) + B(kBig5Traditional),
  };
  for (const Bytes& text : shorts) {
    const JudgeState whole = Fed(text);
    // Runs from 0 to the size inclusive, so one of the two pieces is empty at either extreme:
    // feeding no bytes must change nothing.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      JudgeState state;
      StartJudgement(state);
      const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
      FeedJudgement(state, p, cut);
      FeedJudgement(state, p + cut, text.size() - cut);
      ExpectSameJudgement(whole, state, Show(text) + " cut at " + std::to_string(cut));
    }
    ExpectSameJudgement(whole, Fed(text, 1), Show(text) + " byte by byte");
  }
  const Bytes longs[] = {
      Repeat(B(kGbkSimplified) + " ASCII words " + B(kSjisJapanese) + "\n", 3 << 20),
      AsciiLines(std::size_t{1} << 20) + Repeat(B(kBig5Traditional) + "\n", 2 << 20) + FrenchUtf8(1 << 20),
  };
  for (const Bytes& text : longs) {
    const JudgeState whole = Fed(text);
    // The odd sizes make piece ends fall on even and odd offsets by turns, so they keep landing in
    // the middle of characters; 4095 and 4097 also drift across 4 KiB edges.
    for (std::size_t piece : {1, 3, 16, 4095, 4097, 65536, 1000003})
      ExpectSameJudgement(whole, Fed(text, piece), "pieces of " + std::to_string(piece));
  }
}

// Feeds one byte at a time to find the exact count at which the verdict settles; larger pieces
// would only show it to the nearest piece.
std::size_t BytesToSettle(const Bytes& text) {
  JudgeState state;
  StartJudgement(state);
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size(); ++at) {
    FeedJudgement(state, p + at, 1);
    if (JudgementSettled(state)) return at + 1;
  }
  // The largest value stands for never, so a text that fails to settle also fails every upper
  // bound it is compared with.
  return SIZE_MAX;
}

// Standard output holds text back until the verdict: it must come within
// kJudgeWindow (and a checkpoint) of the first byte that is not ASCII.
TEST(Judge, SettlesWithinTheWindow) {
  // AsciiLines rounds up to whole lines, so the first byte that is not ASCII lies 16 bytes past
  // this prefix (56174 lines of 56 bytes are 3145744). The bounds below are therefore 16 bytes
  // stricter than window and checkpoint.
  const std::size_t prefix = 3 << 20;
  const std::size_t bound = kJudgeWindow + kJudgeCheckpoint;
  // Clear text settles soon after its first checkpoint.
  EXPECT_LE(BytesToSettle(Repeat(B(kGbkSimplified), 4 << 20)), 2 * kJudgeCheckpoint);
  EXPECT_LE(BytesToSettle(FrenchUtf8(4 << 20)), 2 * kJudgeCheckpoint);
  // Scarce evidence: one line of GBK after ASCII, then ASCII again.
  EXPECT_LE(BytesToSettle(AsciiLines(prefix) + B(kGbkSimplified) + AsciiLines(2 << 20)), prefix + bound);
  // NULs start the window as bytes of 0x80 and more do.
  EXPECT_LE(BytesToSettle(AsciiLines(prefix) + Utf16(u"a", false, false) + AsciiLines(2 << 20)), prefix + bound);
  // A byte order mark settles at once.
  EXPECT_EQ(BytesToSettle(B("\xEF\xBB\xBFhello")), 3u);
  EXPECT_EQ(BytesToSettle(Utf16(u"hello", false, true)), 2u);
  // ASCII alone never does.
  EXPECT_EQ(BytesToSettle(AsciiLines(prefix)), SIZE_MAX);
}

// After the verdict every line is still judged: a stretch of UTF-8 there is
// seen.
TEST(Judge, JudgesTheRestOnceSettled) {
  // The GBK alone must settle and be accepted for GBK, which shows that the refusals further down
  // come from the late UTF-8 line and not from this part.
  const Bytes gbk = Repeat(B(kGbkSimplified) + "\n", 2 << 20);
  const JudgeState settled = Fed(gbk);
  ASSERT_TRUE(JudgementSettled(settled));
  EXPECT_FALSE(Judge(settled, Encoding::kGbk, true).refused);
  const Bytes ascii = AsciiLines(std::size_t{1} << 20);
  for (const Bytes& utf8 : {B("\xE7\x94\xA8\xE6\x88\xB7\xE7\x99\xBB\xE5\xBD\x95\n"),  // 用户登录
                            B("\xE4\xB8\xAD\n"),                                             // 中
                            B("caf\xC3\xA9 cr\xC3\xA8me\n")}) {
    for (Encoding source : kSources) {
      // The UTF-8 line lies a MiB after the GBK and a MiB before the end. The accented case is the
      // hard one: C3 A9 and C3 A8 are also valid GBK pairs, so ill-formed bytes alone would not
      // give it away.
      const Judgement j = JudgeText(gbk + ascii + utf8 + ascii, source);
      EXPECT_TRUE(j.refused) << Show(utf8) << " as " << EncodingName(source);
      // For GBK the stray line is the reason to refuse, so UTF-8 is named; for the other pages the
      // bulk of the text is, so GBK is named.
      EXPECT_EQ(j.instead, source == Encoding::kGbk ? Encoding::kUtf8 : Encoding::kGbk) << Show(utf8);
    }
  }
}

// A sequence cut by the end of the text is ill-formed only at its end.
TEST(Judge, WeighsACutSequenceOnlyAtTheEnd) {
  // D6 is the first byte of a GBK pair whose second byte has not come. With at_end false more text
  // may follow, so it must not count against GBK.
  const Bytes text = B(kGbkSimplified) + B("\xD6");
  EXPECT_FALSE(Judge(Fed(text), Encoding::kGbk, false).refused);
  // Four whole characters, then the first byte of a fifth. The 12 whole bytes also fall into six
  // pairs within the GBK ranges, so the refusal has to come from weighing the text, not from the
  // open byte.
  const Bytes utf8 = B("\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\xAD\xE6\x96\x87\xE5");
  EXPECT_TRUE(Judge(Fed(utf8), Encoding::kGbk, false).refused);
}

TEST(Judge, NamesTheEncodings) {
  const char* names[] = {"ASCII", "GBK", "BIG5", "Shift-JIS", "UTF-8", "UTF-16LE", "UTF-16BE"};
  const char* iconv[] = {"ASCII", "GBK", "CP950", "CP932", "UTF-8", "UTF-16LE", "UTF-16BE"};
  // Enum values index both arrays, so an encoding added before kUtf16Be needs an entry at the same
  // place in each, or the names shift and the last read runs past the end. Encodings after
  // kUtf16Be are not checked here.
  for (int e = 0; e <= static_cast<int>(Encoding::kUtf16Be); ++e) {
    EXPECT_STREQ(EncodingName(static_cast<Encoding>(e)), names[e]);
    EXPECT_STREQ(IconvEncodingName(static_cast<Encoding>(e)), iconv[e]);
  }
}

Bytes ReadFile(const std::string& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  // The parentheses around the first iterator keep this from being parsed as a function
  // declaration. A file that cannot be opened gives empty bytes.
  Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (out.size() > most) out.resize(most);
  return out;
}

// The first 2 MiB of each benchmark corpus (bench/make_corpora.py): taken
// for its own page, refused by the others, and its UTF-8 copy refused by all.
TEST(Judge, CorporaOfTheBenchmark) {
  const struct {
    const char* name;
    Encoding page;
  } corpora[] = {
      {"gbk-simp-mixed", Encoding::kGbk}, {"gbk-simp-dense", Encoding::kGbk}, {"gbk-trad-mixed", Encoding::kGbk},
      {"gbk-trad-dense", Encoding::kGbk}, {"ja-gbk-mixed", Encoding::kGbk},   {"ja-gbk-dense", Encoding::kGbk},
      {"big5-mixed", Encoding::kBig5},    {"big5-dense", Encoding::kBig5},    {"sjis-mixed", Encoding::kSjis},
      {"sjis-dense", Encoding::kSjis},
  };
  int found = 0;
  for (const auto& c : corpora) {
    const std::string base = std::string(VARNU_CORPUS_DIR) + "/" + c.name;
    const Bytes text = ReadFile(base + ".txt", std::size_t{2} << 20);
    // A corpus that is absent or empty is passed over, so the test can run with only some of them
    // built.
    if (text.empty()) continue;
    ++found;
    const JudgeState state = Fed(text, 65536);
    EXPECT_TRUE(JudgementSettled(state)) << c.name;
    for (Encoding source : kSources) {
      // Asked as if more text followed, since ReadFile may have cut the corpus inside a character
      // at 2 MiB.
      const Judgement j = Judge(state, source, false);
      EXPECT_EQ(j.refused, source != c.page) << c.name << " as " << EncodingName(source);
      EXPECT_EQ(j.likely, c.page) << c.name;
    }
    // The copy must exist wherever the .txt does: a missing one reads as empty text, which is
    // taken for ASCII and not refused, and the checks below would fail.
    const JudgeState utf8 = Fed(ReadFile(base + ".utf8", std::size_t{2} << 20), 65536);
    for (Encoding source : kSources) {
      const Judgement j = Judge(utf8, source, false);
      EXPECT_TRUE(j.refused) << c.name << ".utf8 as " << EncodingName(source);
      EXPECT_EQ(j.instead, Encoding::kUtf8) << c.name << ".utf8";
    }
  }
  // Reports a skip rather than a pass when nothing was judged. The directory is joined to the
  // message by the preprocessor's neighbour rule for literals, so the macro must be a string
  // literal.
  if (found == 0) GTEST_SKIP() << "no corpora in " VARNU_CORPUS_DIR;
}

}  // namespace
}  // namespace varnu::cli
