// VarnuPhrases and VarnuPhrasesUtf8 at their edges: refused conversions,
// phrases against characters alone, ill-formed input that no phrase crosses,
// long runs, and texts that end against an unreadable page. What they write
// on real sentences is checked against OpenCC's output by fixture_check.py.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/page_end.h"
#include "tables/conversions.h"
#include "varnu.h"

namespace {

using Function = int32_t(VARNU_CALL*)(unsigned char*, int32_t);

std::string Convert(Function function, std::string text, int32_t conversion) {
  std::vector<unsigned char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  buffer.push_back(0x41);  // past the terminator: never written
  EXPECT_EQ(function(buffer.data(), conversion), 1);
  EXPECT_EQ(buffer[text.size()], 0);
  EXPECT_EQ(buffer[text.size() + 1], 0x41);
  return std::string(buffer.begin(), buffer.begin() + text.size());
}

TEST(Phrases, RefusesUnknownConversionsAndLeavesTheText) {
  for (Function function : {&VarnuPhrases, &VarnuPhrasesUtf8}) {
    for (int32_t conversion : {0, varnu::kConversionCount + 1, -1, 99}) {
      unsigned char text[] = "\xE5\xA4\xB4\xE5\x8F\x91";
      EXPECT_EQ(function(text, conversion), 0);
      EXPECT_STREQ(reinterpret_cast<char*>(text), "\xE5\xA4\xB4\xE5\x8F\x91");
      EXPECT_EQ(function(nullptr, conversion), 0);
    }
    for (int32_t conversion = 1; conversion <= varnu::kConversionCount; ++conversion)
      EXPECT_EQ(function(nullptr, conversion), 1);
    unsigned char empty[] = "";
    EXPECT_EQ(function(empty, VarnuS2t), 1);
  }
}

struct Case {
  int32_t conversion;
  const char* text;
  const char* expected;
};

// UTF-8: a phrase decides where a character alone would write otherwise
// (发 alone is 發, in 头发 髮); a byte that is no character ends every phrase.
const Case kUtf8Cases[] = {
    {VarnuS2t, "头发", "頭髮"},
    {VarnuS2t, "发展", "發展"},
    {VarnuS2t, "头发发展", "頭髮發展"},
    {VarnuS2t, "皇后后来", "皇后後來"},
    {VarnuS2t, "干部干燥", "幹部乾燥"},
    {VarnuS2t, "面条面对", "麪條面對"},
    {VarnuS2t, "头 发", "頭 發"},
    {VarnuS2t, "头\x80发", "頭\x80發"},              // a stray continuation byte
    {VarnuS2t, "头\xE5\x8F", "頭\xE5\x8F"},          // a truncated character at the end
    {VarnuS2t, "\xE5\x8F头发", "\xE5\x8F頭髮"},      // a truncated one before a phrase
    {VarnuS2t, "头\xE0\x80\x80发", "頭\xE0\x80\x80發"},  // an overlong sequence
    {VarnuS2t, "头\xED\xA0\x80发", "頭\xED\xA0\x80發"},  // an encoded surrogate
    {VarnuS2t, "头\xF8发", "頭\xF8發"},
    {VarnuS2t, "\xF0\xA0\x80\xBE", "\xF0\xA0\x81\x9E"},  // four bytes to four bytes
    {VarnuS2t, "周\xF0\xAB\x96\xAE", "周\xF0\xAB\x96\xAE"},  // OpenCC's 周顗 is shorter: stays
    {VarnuS2t, "abc 123", "abc 123"},
    {VarnuT2s, "頭髮", "头发"},
    {VarnuT2s, "乾燥", "干燥"},
    {VarnuT2s, "幹部", "干部"},
    {VarnuT2s, "二噁英", "二恶英"},  // OpenCC's 二𫫇英 is longer: the characters alone
    {VarnuT2s, "頭\x80髮", "头\x80发"},
    // The single steps: t2tw and t2hk normalize the compatibility ideograph
    // U+F9E7 to 裏 before their variant forms, as every first step does.
    {VarnuT2tw, "\uF9E7着", "裡著"},
    {VarnuT2hk, "\uF9E7悅", "裏悦"},
    {VarnuT2hk, "光\uFA47台", "光漢臺"},  // normalized before HK's phrase 光漢臺 is matched
    {VarnuTw2t, "裡著", "裏着"},
    {VarnuHk2t, "悦綫", "悅線"},
    {VarnuT2jp, "\uF9E7國", "裏国"},
    {VarnuJp2t, "丁寧国", "叮嚀國"},  // a phrase where 丁 and 寧 alone stay
};

TEST(Phrases, Utf8Cases) {
  for (const Case& c : kUtf8Cases)
    EXPECT_EQ(Convert(&VarnuPhrasesUtf8, c.text, c.conversion), c.expected) << c.text;
}

// GBK: 头 CDB7, 发 B7A2, 頭 EE5E, 髮 F38C, 發 B06C, 展 D5B9.
const Case kGbkCases[] = {
    {VarnuS2t, "\xCD\xB7\xB7\xA2", "\xEE\x5E\xF3\x8C"},
    {VarnuS2t, "\xB7\xA2\xD5\xB9", "\xB0\x6C\xD5\xB9"},
    {VarnuS2t, "\xCD\xB7 \xB7\xA2", "\xEE\x5E \xB0\x6C"},
    {VarnuS2t, "\xCD\xB7\xB7\xA2\x81", "\xEE\x5E\xF3\x8C\x81"},          // a lone lead at the end
    {VarnuS2t, "\xCD\xB7\x80\x41\xB7\xA2", "\xEE\x5E\x80\x41\xB0\x6C"},  // a pair that is no character
    {VarnuS2t, "\xCD\xB7\xFF\xFF\xB7\xA2", "\xEE\x5E\xFF\xFF\xB0\x6C"},
    {VarnuS2t, "\xCD", "\xCD"},
    {VarnuT2s, "\xEE\x5E\xF3\x8C", "\xCD\xB7\xB7\xA2"},
    {VarnuT2s, "\xEE\x5E\xF3", "\xCD\xB7\xF3"},
    {VarnuT2tw, "\xFD\x9F", "\xD1\x65"},              // U+F9E7 to 裡
    {VarnuT2jp, "\xFD\x9F", "\xD1\x59"},              // U+F9E7 to 裏
    {VarnuJp2t, "\xB6\xA1\x8C\x8E", "\xB6\xA3\x87\x93"},  // 丁寧 to 叮嚀
};

TEST(Phrases, GbkCases) {
  for (const Case& c : kGbkCases) EXPECT_EQ(Convert(&VarnuPhrases, c.text, c.conversion), c.expected) << c.text;
}

// A run with no place where a phrase could not cross, longer than any phrase.
TEST(Phrases, LongRuns) {
  std::string text, expected, gbk, gbk_expected;
  for (int i = 0; i < 5000; ++i) {
    text += i % 3 ? "头发" : "发展";
    expected += i % 3 ? "頭髮" : "發展";
    gbk += i % 3 ? "\xCD\xB7\xB7\xA2" : "\xB7\xA2\xD5\xB9";
    gbk_expected += i % 3 ? "\xEE\x5E\xF3\x8C" : "\xB0\x6C\xD5\xB9";
  }
  EXPECT_EQ(Convert(&VarnuPhrasesUtf8, text, VarnuS2t), expected);
  EXPECT_EQ(Convert(&VarnuPhrases, gbk, VarnuS2t), gbk_expected);
}

// Bytes that are no character inside a chunk of Chinese text stay, even
// where they hold as many bytes of 0x80 or more as a character would: a
// lead, an ASCII letter, and two continuation bytes (read as one character,
// E5 4F 91 would be 发 and change); or a continuation byte alone, which no
// phrase crosses (头 and 发 stay apart).
TEST(Phrases, IllFormedAmongThreeByteCharacters) {
  struct Case {
    const char* ill;
    const char* converted;
  };
  for (const Case c : {Case{"\xE5O\x91\x80", "\xE5O\x91\x80"}, Case{"头\x91发。", "頭\x91發。"}}) {
    std::string text, expected;
    for (int i = 0; i < 200; ++i) {
      const bool here = i % 50 == 25;
      text += here ? c.ill : "头发。";
      expected += here ? c.converted : "頭髮。";
    }
    EXPECT_EQ(Convert(&VarnuPhrasesUtf8, text, VarnuS2t), expected) << c.ill;
  }
  // A chunk that ends just after a lead without its bytes (E6, then "SQL",
  // which phrases continue, up to the 64-byte block where the chunk must
  // end): the bytes after the lead are not the chunk's, and stay for the
  // next. Each piece apart is converted by the one-unit path.
  std::string head;
  for (int i = 0; i < 20; ++i) head += "头发。";
  head += "ab";
  const std::string middle = "SQL注了", tail = "。头发。头发。";
  ASSERT_EQ(head.size() + 1 + middle.size(), 192u);
  EXPECT_EQ(Convert(&VarnuPhrasesUtf8, head + "\xE6" + middle + "\xE4\xB8" + tail, VarnuS2t),
            Convert(&VarnuPhrasesUtf8, head, VarnuS2t) + "\xE6" + Convert(&VarnuPhrasesUtf8, middle, VarnuS2t) +
                "\xE4\xB8" + Convert(&VarnuPhrasesUtf8, tail, VarnuS2t));
}

// A chain cut into segments is converted a chunk at a time: a chunk never
// ends where a phrase of its second step may cross, judged by what the first
// step writes. 缅 stands before no phrase of s2t, but 緬 begins 緬甸台 of
// HKVariantsPhrases; here 缅 ends just before the first chunk's limit.
TEST(Phrases, ChainChunksEndWhereNoPhraseOfEitherStepCrosses) {
  const std::string utf8 = "缅甸台。", gbk = "\xC3\xE5\xB5\xE9\xCC\xA8\xA1\xA3";
  EXPECT_EQ(Convert(&VarnuPhrasesUtf8, std::string(4092, ' ') + utf8, VarnuS2hk),
            std::string(4092, ' ') + Convert(&VarnuPhrasesUtf8, utf8, VarnuS2hk));
  EXPECT_EQ(Convert(&VarnuPhrases, std::string(4094, ' ') + gbk, VarnuS2hk),
            std::string(4094, ' ') + Convert(&VarnuPhrases, gbk, VarnuS2hk));
}

// Each text ends with its terminator on the last readable byte: a phrase
// lookup that went on past it would fault.
TEST(Phrases, NeverReadsPastTheTerminator) {
  varnu_test::PageEnd page(2);
  ASSERT_TRUE(page.ok());
  struct Edge {
    Function function;
    int32_t conversion;
    const char* text;
  };
  const Edge edges[] = {
      {&VarnuPhrasesUtf8, VarnuS2t, "头"},        {&VarnuPhrasesUtf8, VarnuS2t, "头发"},
      {&VarnuPhrasesUtf8, VarnuS2t, "头\xE5"},    {&VarnuPhrasesUtf8, VarnuS2t, "头\xE5\x8F"},
      {&VarnuPhrasesUtf8, VarnuS2t, "\xF0\xA0"},  {&VarnuPhrasesUtf8, VarnuT2s, "頭"},
      {&VarnuPhrases, VarnuS2t, "\xCD\xB7"},      {&VarnuPhrases, VarnuS2t, "\xCD\xB7\xB7"},
      {&VarnuPhrases, VarnuS2t, "\x81"},          {&VarnuPhrases, VarnuT2s, "\xEE\x5E\xF3"},
      {&VarnuPhrasesUtf8, VarnuS2t, ""},
  };
  for (const Edge& e : edges) {
    const std::size_t length = std::strlen(e.text);
    unsigned char* text = page.end() - length - 1;
    std::memcpy(text, e.text, length + 1);
    EXPECT_EQ(e.function(text, e.conversion), 1);
    EXPECT_EQ(text[length], 0);
  }
}

}  // namespace
