// VarnuPhrasesTo and VarnuPhrasesUtf8To at their edges: the room given, the
// conversions refused, NULs between texts, and bytes that are no character.
// Their agreement with OpenCC is resize_check.py's.
#include <gtest/gtest.h>

#include <string>

#include "tables/conversions.h"
#include "varnu.h"

namespace {

using Function = int64_t(VARNU_CALL*)(const unsigned char*, size_t, unsigned char*, size_t, int32_t);

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string Convert(Function function, const std::string& text, int32_t conversion) {
  const int64_t need = function(Bytes(text), text.size(), nullptr, 0, conversion);
  EXPECT_GE(need, 0);
  std::string out(static_cast<std::size_t>(need), '\0');
  EXPECT_EQ(function(Bytes(text), text.size(), reinterpret_cast<unsigned char*>(out.data()), out.size(), conversion),
            need);
  return out;
}

TEST(PhrasesResize, WritesNoMoreThanTheRoomAndReturnsTheWholeLength) {
  const std::string text = "用户的算法";  // s2twp: 使用者的演算法, 21 bytes from 15
  for (Function function : {&VarnuPhrasesUtf8To}) {
    for (std::size_t room : {0u, 1u, 4u, 20u, 21u, 30u}) {
      std::string out(40, '#');
      EXPECT_EQ(function(Bytes(text), text.size(), reinterpret_cast<unsigned char*>(out.data()), room, VarnuS2twp), 21)
          << room;
      const std::size_t written = room < 21 ? room : 21;
      EXPECT_EQ(out.substr(0, written), std::string("使用者的演算法").substr(0, written)) << room;
      EXPECT_EQ(out.substr(written), std::string(40 - written, '#')) << room;
    }
  }
  EXPECT_EQ(VarnuPhrasesUtf8To(nullptr, 5, nullptr, 0, VarnuS2t), 0);
  EXPECT_EQ(VarnuPhrasesTo(Bytes(text), 0, nullptr, 0, VarnuS2t), 0);
}

TEST(PhrasesResize, RefusesUnknownConversionsWritingNothing) {
  for (Function function : {&VarnuPhrasesTo, &VarnuPhrasesUtf8To}) {
    for (int32_t conversion : {0, -1, varnu::kConversionCount + 1, 101}) {
      std::string out(8, '#');
      EXPECT_EQ(function(Bytes("abc"), 3, reinterpret_cast<unsigned char*>(out.data()), out.size(), conversion), -1);
      EXPECT_EQ(out, std::string(8, '#'));
    }
  }
}

TEST(PhrasesResize, ANulEndsATextAndEveryNulStays) {
  struct Case {
    Function function;
    int32_t conversion;
    std::string first, second;
  };
  const Case cases[] = {
      {&VarnuPhrasesUtf8To, VarnuS2twp, "用", "户"},      // no phrase across it
      {&VarnuPhrasesUtf8To, VarnuS2twp, "⿰户", "x"},  // no sequence across it: 户 is no operand
      {&VarnuPhrasesUtf8To, VarnuS2tw, "二", "𫫇英"},
      {&VarnuPhrasesTo, VarnuS2twp, "\xD3\xC3", "\xBB\xA7"},
  };
  for (const Case& c : cases) {
    const std::string joined = c.first + std::string(1, '\0') + c.second;
    EXPECT_EQ(Convert(c.function, joined, c.conversion),
              Convert(c.function, c.first, c.conversion) + std::string(1, '\0') +
                  Convert(c.function, c.second, c.conversion))
        << c.first;
  }
}

TEST(PhrasesResize, BytesThatAreNoCharacterStayAndNoPhraseCrossesThem) {
  struct Case {
    Function function;
    std::string text, expected;
  };
  const Case cases[] = {
      {&VarnuPhrasesUtf8To, "用户", "使用者"},
      {&VarnuPhrasesUtf8To, "用\xFF户", "用\xFF戶"},
      {&VarnuPhrasesUtf8To, "用\xE6户", "用\xE6戶"},          // a truncated sequence
      {&VarnuPhrasesUtf8To, "\xED\xA0\x80用户", "\xED\xA0\x80使用者"},  // a surrogate
      {&VarnuPhrasesUtf8To, "\xC0\xAF\xF4\x90\x80\x80", "\xC0\xAF\xF4\x90\x80\x80"},
      {&VarnuPhrasesUtf8To, "⿰\xFF户", "⿰\xFF戶"},          // no sequence holds one
      {&VarnuPhrasesTo, "\xD3\xC3\xBB\xA7", "\xCA\xB9\xD3\xC3\xD5\xDF"},  // 用户 使用者
      {&VarnuPhrasesTo, "\xD3\xC3\x80\xBB\xA7", "\xD3\xC3\x80\x91\xF4"},   // the euro byte: 户 戶
      // A lead takes the next byte as Varnu does, '0' too: no character.
      {&VarnuPhrasesTo, "\xD3\xC3\x81\x30\xBB\xA7", "\xD3\xC3\x81\x30\x91\xF4"},
      {&VarnuPhrasesTo, "\xD3\xC3\xFF\xBB\xA7", "\xD3\xC3\xFF\xBB\xA7"},  // 0xFF 0xBB, then a lone lead
      {&VarnuPhrasesTo, "\xD3\xC3\xBB", "\xD3\xC3\xBB"},  // a lone lead at the end
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.function, c.text, VarnuS2twp), c.expected) << c.text;
}

TEST(PhrasesResize, GbkPassesOverTargetsGbkLacks) {
  // t2s writes 二噁英 as 二𫫇英: GBK lacks 𫫇, so there the characters go
  // alone (噁 恶); s2t writes 朱鹮 as 朱䴉, and 鹮 alone as 䴉 too: it stays.
  EXPECT_EQ(Convert(&VarnuPhrasesUtf8To, "二噁英", VarnuT2s), "二𫫇英");
  EXPECT_EQ(Convert(&VarnuPhrasesTo, "\xB6\xFE\x87\x66\xD3\xA2", VarnuT2s), "\xB6\xFE\xB6\xF1\xD3\xA2");
  EXPECT_EQ(Convert(&VarnuPhrasesUtf8To, "朱鹮", VarnuS2t), "朱䴉");
  EXPECT_EQ(Convert(&VarnuPhrasesTo, "\xD6\xEC\xFB\x71", VarnuS2t), "\xD6\xEC\xFB\x71");
}

}  // namespace
