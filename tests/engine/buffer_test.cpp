// VarnuBuffer and VarnuUtf8Buffer against one Varnu (VarnuUtf8) call per
// text, and VarnuPhrasesBuffer and VarnuPhrasesUtf8Buffer against one
// VarnuPhrases (VarnuPhrasesUtf8) call per text: random buffers of every length up to a few hundred bytes, with NULs
// anywhere (first and last byte too), lone leads before a NUL and at the very
// end, and last texts long enough to be split, dense with leads (the walk of
// the scan) or with one-byte characters. The buffer ends where its
// allocation's guard begins: under AddressSanitizer the guard is
// unaddressable, and in any build it must come back unchanged.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/buffer.h"
#include "engine/kernels.h"
#include "tables/conversions.h"
#include "varnu.h"

#if defined(__SANITIZE_ADDRESS__)
#define VARNU_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNU_TEST_ASAN 1
#endif
#endif
#ifdef VARNU_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
using BufferFunction = std::int32_t(VARNU_CALL*)(unsigned char*, std::size_t, std::int32_t);
using TextFunction = std::int32_t(VARNU_CALL*)(unsigned char*, std::int32_t);

// Lead bytes with trails that convert: a pass that read past the end would change them.
constexpr std::uint8_t kGuard[16] = {0xB0, 0xA1, 0xA4, 0x40, 0x82, 0xA0, 0xB9, 0xFA,
                                     0xE0, 0x40, 0xA1, 0xA1, 0x81, 0x40, 0xFE, 0xFE};

// `function` over a copy of `data` that ends right before a guard.
Bytes ConvertGuarded(BufferFunction function, const Bytes& data, int mode) {
  Bytes block(data.size() + sizeof kGuard);
  std::copy(data.begin(), data.end(), block.begin());
  std::memcpy(block.data() + data.size(), kGuard, sizeof kGuard);
#ifdef VARNU_TEST_ASAN
  __asan_poison_memory_region(block.data() + data.size(), sizeof kGuard);
#endif
  EXPECT_EQ(function(block.data(), data.size(), mode), 1);
#ifdef VARNU_TEST_ASAN
  __asan_unpoison_memory_region(block.data() + data.size(), sizeof kGuard);
#endif
  EXPECT_EQ(std::memcmp(block.data() + data.size(), kGuard, sizeof kGuard), 0) << "the guard changed";
  block.resize(data.size());
  return block;
}

// One call of `function` for each text between NULs, on a terminated copy.
Bytes ConvertEachText(TextFunction function, const Bytes& data, int mode) {
  Bytes out;
  std::size_t start = 0;
  while (start <= data.size()) {
    std::size_t end = start;
    while (end < data.size() && data[end] != 0) ++end;
    Bytes text(data.begin() + static_cast<std::ptrdiff_t>(start), data.begin() + static_cast<std::ptrdiff_t>(end));
    text.push_back(0);
    function(text.data(), mode);
    out.insert(out.end(), text.begin(), text.end() - 1);
    if (end < data.size()) out.push_back(0);
    start = end + 1;
  }
  return out;
}

// VarnuBuffer's walk by each available kernel in turn (the entry runs the
// preferred one): the block walks over many texts are each kernel's own.
varnu::Kernel buffer_kernel = varnu::Kernel::kScalar;
std::int32_t VARNU_CALL BufferByKernel(unsigned char* text, std::size_t length, std::int32_t mode) {
  varnu::ConvertBuffer(buffer_kernel, text, length, mode);
  return 1;
}

template <typename Body>
void ForEachKernel(Body body) {
  for (varnu::Kernel kernel : varnu::kAllKernels) {
    if (!varnu::KernelAvailable(kernel)) continue;
    SCOPED_TRACE(varnu::KernelName(kernel));
    buffer_kernel = kernel;
    body();
  }
}

// Random buffers from `alphabet`, with the shapes that matter at the ends.
std::vector<Bytes> Buffers(const Bytes& alphabet, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Bytes> buffers;
  const auto fill = [&](std::size_t length) {
    Bytes b(length);
    for (auto& byte : b) byte = alphabet[random() % alphabet.size()];
    return b;
  };
  for (std::size_t length = 0; length <= 300; ++length) buffers.push_back(fill(length));
  for (std::size_t length : {1000u, 4099u}) buffers.push_back(fill(length));
  const std::size_t count = buffers.size();
  for (std::size_t i = 1; i < count; i += 3) {
    Bytes b = buffers[i];
    b.front() = 0;                      // a NUL first
    buffers.push_back(b);
    b.back() = 0;                       // and last
    buffers.push_back(b);
    b.back() = 0xB9;                    // a lone lead at the very end
    buffers.push_back(b);
    if (b.size() >= 2) {
      b[b.size() - 2] = 0x81;           // a lead before a NUL
      b.back() = 0;
      buffers.push_back(b);
    }
  }
  return buffers;
}

Bytes CodePageAlphabet(bool dense) {
  Bytes a;
  for (int b = 0x80; b <= 0xFF; ++b) a.push_back(static_cast<std::uint8_t>(b));
  // GBK, BIG5 and Shift-JIS codes' bytes, heavier so that units pair up.
  // 0x80 too: GBK reads it alone, and mode 5's two walks part there.
  for (std::uint8_t b : {0xB9, 0xFA, 0xA4, 0x40, 0x82, 0xA0, 0x88, 0x9F, 0xA1, 0xA1, 0xB1, 0x7F, 0x3F, 0x80})
    for (int k = 0; k < 4; ++k) a.push_back(b);
  if (!dense) {
    for (std::uint8_t b : Bytes{'a', 'b', '\n', ' ', '?', 0x40, 0x7E}) for (int k = 0; k < 12; ++k) a.push_back(b);
  }
  a.push_back(0);
  if (!dense) a.insert(a.end(), 6, 0);
  return a;
}

TEST(VarnuBuffer, EveryModeAsOneVarnuCallPerText) {
  ForEachKernel([&] {
    for (bool dense : {false, true}) {
      const std::vector<Bytes> buffers = Buffers(CodePageAlphabet(dense), dense ? 11 : 7);
      for (int mode = 1; mode <= varnu::kModeCount; ++mode) {
        for (const Bytes& data : buffers) {
          ASSERT_EQ(ConvertGuarded(BufferByKernel, data, mode), ConvertEachText(Varnu, data, mode))
              << "mode " << mode << ", " << data.size() << " bytes, dense " << dense;
        }
      }
    }
  });
}

TEST(VarnuBuffer, LastTextsThatAreSplit) {
  // A long last text of leads alone (the scan is walked to find the split),
  // with the position of a stray byte or a pair varied around the split; and
  // one with one-byte characters only before the end.
  ForEachKernel([&] {
    for (int mode = 1; mode <= varnu::kModeCount; ++mode) {
      for (std::size_t length = 60; length <= 140; ++length) {
        for (std::size_t odd = 0; odd < 8; ++odd) {
          Bytes data(length, 0xB9);
          for (std::size_t i = 1; i < length; i += 2) data[i] = 0xFA;
          data[length - 1 - odd * 9 % length] = 0xB1;  // a half-width katakana in Shift-JIS
          if (odd & 1) data[odd] = 'a';
          ASSERT_EQ(ConvertGuarded(BufferByKernel, data, mode), ConvertEachText(Varnu, data, mode))
              << "mode " << mode << ", " << length << " bytes, " << odd;
          Bytes ascii_end = data;
          ascii_end[length - 2 - odd] = 'x';
          ascii_end[length - 3 - odd] = 'y';
          ASSERT_EQ(ConvertGuarded(BufferByKernel, ascii_end, mode), ConvertEachText(Varnu, ascii_end, mode))
              << "mode " << mode << ", " << length << " bytes, " << odd;
        }
      }
    }
  });
}

TEST(VarnuBuffer, ShortTextsBesideLongOnes) {
  // Short texts are walked together, by blocks or bytes, and long ones go to
  // the kernel, which takes over inside a text at a place the walk reaches:
  // texts of lengths around 64 and 512, of leads alone, one-byte characters
  // or a mix, in every order.
  ForEachKernel([&] {
    std::mt19937 random(3);
    const Bytes leads = CodePageAlphabet(true), mixed = CodePageAlphabet(false);
    const std::size_t lengths[] = {0, 1, 2, 3, 62, 63, 64, 65, 66, 127, 128, 129, 300, 511, 512, 513};
    for (int mode = 1; mode <= varnu::kModeCount; ++mode) {
      for (int round = 0; round < 60; ++round) {
        Bytes data;
        for (int t = 0; t < 6; ++t) {
          const Bytes& alphabet = (round + t) % 3 == 0 ? mixed : leads;
          const std::size_t length = lengths[random() % std::size(lengths)];
          for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t b = alphabet[random() % alphabet.size()];
            data.push_back(b == 0 ? 'z' : b);
          }
          if (t < 5 || round % 2 == 0) data.push_back(0);
        }
        ASSERT_EQ(ConvertGuarded(BufferByKernel, data, mode), ConvertEachText(Varnu, data, mode))
            << "mode " << mode << ", round " << round;
      }
    }
  });
}

TEST(VarnuBuffer, EveryHighByteBeforeANulAtEveryPlaceOfABlock) {
  // Texts walked together by blocks meet their ends inside a block: a lead
  // right before a NUL stays (in mode 7 too, where it is no stray byte), and
  // a unit, a stray byte or mode 5's 0x80 before it pairs as in its own call.
  // Each byte 0x80..0xFF before a NUL at each place of three blocks, after
  // leads that pair up to it or leave it alone.
  ForEachKernel([&] {
    for (int mode = 1; mode <= varnu::kModeCount; ++mode) {
      for (int high = 0x80; high <= 0xFF; ++high) {
        for (std::size_t at = 0; at < 192; ++at) {
          Bytes data(200, 'a');
          for (std::size_t i = at % 2; i < at; i += 2) data[i] = 0x82, data[i + 1] = 0xA0;
          if (at % 3 == 0 && at >= 1) data[at - 1] = 0x80;
          data[at] = static_cast<std::uint8_t>(high);
          data[at + 1] = 0;
          data[at + 2] = 0xB9, data[at + 3] = 0xFA;
          ASSERT_EQ(ConvertGuarded(BufferByKernel, data, mode), ConvertEachText(Varnu, data, mode))
              << "mode " << mode << ", byte " << high << " at " << at;
        }
      }
    }
  });
}

TEST(VarnuBuffer, ModesAndNullText) {
  unsigned char text[] = {0xB9, 0xFA, 0, 0xB9, 0xFA};
  for (int mode : {0, varnu::kModeCount + 1, -1}) {
    EXPECT_EQ(VarnuBuffer(text, sizeof text, mode), 0);
    EXPECT_EQ(VarnuBuffer(nullptr, 5, mode), 0);
  }
  EXPECT_EQ(std::memcmp(text, "\xB9\xFA\0\xB9\xFA", 5), 0);
  EXPECT_EQ(VarnuBuffer(nullptr, 5, 1), 1);
  EXPECT_EQ(VarnuBuffer(text, 0, 1), 1);
  EXPECT_EQ(VarnuBuffer(text, sizeof text, GBKToBIG5), 1);
  EXPECT_EQ(std::memcmp(text, "\xB0\xEA\0\xB0\xEA", 5), 0);
}

Bytes Utf8Alphabet() {
  Bytes a = {'a', '\n', 0, 0, 0xFF, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80};
  // 國, 国, 體, 体 and their bytes alone.
  for (const char* c : {"\xE5\x9C\x8B", "\xE5\x9B\xBD", "\xE9\xAB\x94", "\xE4\xBD\x93"})
    for (int k = 0; k < 6; ++k) a.insert(a.end(), c, c + 3);
  return a;
}

TEST(VarnuUtf8Buffer, AsOneVarnuUtf8CallPerText) {
  const std::vector<Bytes> buffers = Buffers(Utf8Alphabet(), 5);
  for (int mode : {3, 4}) {
    for (const Bytes& data : buffers) {
      ASSERT_EQ(ConvertGuarded(VarnuUtf8Buffer, data, mode), ConvertEachText(VarnuUtf8, data, mode))
          << "mode " << mode << ", " << data.size() << " bytes";
    }
    // Continuation bytes alone at the end of a long last text.
    for (std::size_t k = 0; k <= 5; ++k) {
      Bytes data;
      for (int i = 0; i < 30; ++i) data.insert(data.end(), {0xE5, 0x9C, 0x8B});
      data.insert(data.end(), k, 0x8B);
      data.insert(data.end(), {0xE5, 0x9B});
      ASSERT_EQ(ConvertGuarded(VarnuUtf8Buffer, data, mode), ConvertEachText(VarnuUtf8, data, mode)) << k;
    }
  }
  unsigned char text[] = "\xE5\x9C\x8B";
  EXPECT_EQ(VarnuUtf8Buffer(text, 3, 1), 0);
  EXPECT_EQ(VarnuUtf8Buffer(nullptr, 3, 3), 1);
  EXPECT_EQ(VarnuUtf8Buffer(text, 3, 3), 1);
  EXPECT_EQ(std::memcmp(text, "\xE5\x9B\xBD", 3), 0);
}


// Characters of phrases and their parts (头发 發展 面條 幹部 皇后 後來, 爲),
// blanks, letters, NULs and a lone lead, in GBK or UTF-8.
Bytes PhraseAlphabet(bool utf8) {
  Bytes a = {'a', ' ', '\n', 0, 0};
  if (!utf8) a.push_back(0xB9);
  for (const char* c : {"头", "发", "展", "面", "条", "干", "部", "皇", "后", "来", "为"}) {
    std::string text = c;
    if (!utf8) {
      // The same characters in GBK.
      static const std::pair<const char*, const char*> kGbk[] = {
          {"头", "\xCD\xB7"}, {"发", "\xB7\xA2"}, {"展", "\xD5\xB9"}, {"面", "\xC3\xE6"}, {"条", "\xCC\xF5"},
          {"干", "\xB8\xC9"}, {"部", "\xB2\xBF"}, {"皇", "\xBB\xCA"}, {"后", "\xBA\xF3"}, {"来", "\xC0\xB4"},
          {"为", "\xCE\xAA"}};
      for (const auto& [u, g] : kGbk)
        if (text == u) text = g;
    }
    for (int k = 0; k < 3; ++k) a.insert(a.end(), text.begin(), text.end());
  }
  return a;
}

Bytes Repeated(const char* piece, std::size_t bytes) {
  Bytes out;
  while (out.size() < bytes) out.insert(out.end(), piece, piece + std::strlen(piece));
  return out;
}

TEST(VarnuPhrasesBuffer, AsOneVarnuPhrasesCallPerText) {
  for (bool utf8 : {false, true}) {
    const BufferFunction buffer = utf8 ? VarnuPhrasesUtf8Buffer : VarnuPhrasesBuffer;
    const TextFunction each = utf8 ? VarnuPhrasesUtf8 : VarnuPhrases;
    const std::vector<Bytes> buffers = Buffers(PhraseAlphabet(utf8), utf8 ? 13 : 17);
    for (int conversion : {VarnuS2t, VarnuT2s, VarnuS2tw, VarnuS2twp, VarnuT2jp}) {
      for (const Bytes& data : buffers) {
        ASSERT_EQ(ConvertGuarded(buffer, data, conversion), ConvertEachText(each, data, conversion))
            << "conversion " << conversion << ", " << data.size() << " bytes, UTF-8 " << utf8;
      }
    }
  }
}

TEST(VarnuPhrasesBuffer, LongLastTextsSplitAfterABlank) {
  // More than the 16 KiB that convert on the stack: split after the last
  // blank, with phrases (头发, 发展) on both sides of it and across NULs.
  for (bool utf8 : {false, true}) {
    const BufferFunction buffer = utf8 ? VarnuPhrasesUtf8Buffer : VarnuPhrasesBuffer;
    const TextFunction each = utf8 ? VarnuPhrasesUtf8 : VarnuPhrases;
    const char* phrases = utf8 ? "头发展头发" : "\xCD\xB7\xB7\xA2\xD5\xB9\xCD\xB7\xB7\xA2";
    for (std::size_t blank : {std::size_t{1}, std::size_t{7}, std::size_t{4000}, std::size_t{16380}}) {
      Bytes data = Repeated(phrases, 40000);
      data.insert(data.begin(), {0xCE, 0xAA, 0});
      data[data.size() - blank] = ' ';
      data[data.size() - blank - 1] = 'a';
      ASSERT_EQ(ConvertGuarded(buffer, data, VarnuS2t), ConvertEachText(each, data, VarnuS2t))
          << "blank " << blank << " from the end, UTF-8 " << utf8;
    }
  }
  // UTF-8: a blank inside an ideographic description sequence (⿱⿰a 发 stays
  // whole) is no place to split.
  Bytes data = Repeated("x", 20000);
  const char* sequence = "\xE2\xBF\xB1\xE2\xBF\xB0" "a " "\xE5\x8F\x91" "\xE5\xA4\xB4\xE5\x8F\x91";
  data.insert(data.end(), sequence, sequence + std::strlen(sequence));
  ASSERT_EQ(ConvertGuarded(VarnuPhrasesUtf8Buffer, data, VarnuS2t), ConvertEachText(VarnuPhrasesUtf8, data, VarnuS2t));
}

TEST(VarnuPhrasesBuffer, LongLastTextsWithoutABlank) {
  // No blank in the last 16 KiB: split between characters; what comes
  // before the split's reach is as one call gives it, and nothing past the
  // end is touched (ConvertGuarded).
  for (bool utf8 : {false, true}) {
    const BufferFunction buffer = utf8 ? VarnuPhrasesUtf8Buffer : VarnuPhrasesBuffer;
    const TextFunction each = utf8 ? VarnuPhrasesUtf8 : VarnuPhrases;
    for (std::size_t size : {std::size_t{16385}, std::size_t{40001}}) {
      const Bytes data = Repeated(utf8 ? "头发展" : "\xCD\xB7\xB7\xA2\xD5\xB9\x80", size);
      size = data.size();
      const Bytes whole = ConvertEachText(each, data, VarnuS2t);
      const Bytes got = ConvertGuarded(buffer, data, VarnuS2t);
      const std::size_t before = size - (std::size_t{17} << 10) > size ? 0 : size - (std::size_t{17} << 10);
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before), whole.begin()));
      EXPECT_EQ(got.size(), size);
    }
  }
}

TEST(VarnuPhrasesBuffer, ConversionsAndNullText) {
  unsigned char text[] = {0xCD, 0xB7, 0xB7, 0xA2, 0, 0xCD, 0xB7};  // 头发, 头
  for (const BufferFunction buffer : {VarnuPhrasesBuffer, VarnuPhrasesUtf8Buffer}) {
    for (int conversion : {0, 15, -1}) {
      EXPECT_EQ(buffer(text, sizeof text, conversion), 0);
      EXPECT_EQ(buffer(nullptr, 5, conversion), 0);
    }
    EXPECT_EQ(buffer(nullptr, 5, VarnuS2t), 1);
    EXPECT_EQ(buffer(text, 0, VarnuS2t), 1);
  }
  EXPECT_EQ(std::memcmp(text, "\xCD\xB7\xB7\xA2\0\xCD\xB7", 7), 0);
  EXPECT_EQ(VarnuPhrasesBuffer(text, sizeof text, VarnuS2t), 1);
  EXPECT_EQ(std::memcmp(text, "\xEE\x5E\xF3\x8C\0\xEE\x5E", 7), 0);  // 頭髮, 頭
}

// VarnuChainForms over the whole GBK grid: a unit changes only where the mode
// would write its filler ("??" for mode 6), and then into one the mode writes
// otherwise; 爲 啓 羣 take their Taiwan forms before mode 1, 錄 內 their
// Japanese forms before mode 6.
TEST(VarnuChainForms, EveryGbkUnitAgainstWhatTheModeWrites) {
  for (int mode : {VarnuGBKToBIG5, VarnuGBKToSJIS}) {
    int changed = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        unsigned char unit[3] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail), 0};
        unsigned char alone[3] = {unit[0], unit[1], 0};
        ASSERT_EQ(VarnuChainForms(unit, 2, mode), 1);
        Varnu(alone, mode);
        const bool filler = mode == VarnuGBKToBIG5 ? alone[0] == 0xA1 && alone[1] == 0x40
                                                   : alone[0] == '?' && alone[1] == '?';
        if (unit[0] == lead && unit[1] == trail) continue;
        ++changed;
        ASSERT_TRUE(filler) << std::hex << lead << trail << ": changed, though mode " << mode << " holds it";
        Varnu(unit, mode);
        const bool still = mode == VarnuGBKToBIG5 ? unit[0] == 0xA1 && unit[1] == 0x40
                                                  : unit[0] == '?' && unit[1] == '?';
        ASSERT_FALSE(still) << std::hex << lead << trail << ": its form is no better";
      }
    }
    EXPECT_GT(changed, 50) << "mode " << mode;
  }
  // 爲 啓 羣 after 0x80 (a character of its own) and before a lone lead.
  unsigned char big5[] = "\x80\xA0\x91\x86\x99\xC1\x74\xB9";
  EXPECT_EQ(VarnuChainForms(big5, 8, VarnuGBKToBIG5), 1);
  EXPECT_EQ(std::memcmp(big5, "\x80\x9E\xE9\x86\xA2\xC8\xBA\xB9", 8), 0);  // 為 啟 群
  unsigned char sjis[] = "\xE4\x9B\x83\xC8\xCE\xAA";  // 錄 內 为
  EXPECT_EQ(VarnuChainForms(sjis, 6, VarnuGBKToSJIS), 1);
  EXPECT_EQ(std::memcmp(sjis, "\xE5\x68\xC4\xDA\xCE\xAA", 6), 0);  // 録 内 为
  // Nothing at or past the length: a lead there stays unpaired.
  unsigned char cut[] = "\xA0\x91\xA0\x91";
  EXPECT_EQ(VarnuChainForms(cut, 3, VarnuGBKToBIG5), 1);
  EXPECT_EQ(std::memcmp(cut, "\x9E\xE9\xA0\x91", 4), 0);
  for (int mode : {0, 2, 3, 4, 5, 7, 8}) EXPECT_EQ(VarnuChainForms(cut, 4, mode), 0) << mode;
  EXPECT_EQ(VarnuChainForms(nullptr, 4, VarnuGBKToSJIS), 1);
}

}  // namespace
