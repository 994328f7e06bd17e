// VarnuBuffer and VarnuUtf8Buffer against one Varnu (VarnuUtf8) call per
// text: random buffers of every length up to a few hundred bytes, with NULs
// anywhere (first and last byte too), lone leads before a NUL and at the very
// end, and last texts long enough to be split, dense with leads (the walk of
// the scan) or with one-byte characters. The buffer ends where its
// allocation's guard begins: under AddressSanitizer the guard is
// unaddressable, and in any build it must come back unchanged.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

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
  for (bool dense : {false, true}) {
    const std::vector<Bytes> buffers = Buffers(CodePageAlphabet(dense), dense ? 11 : 7);
    for (int mode = 1; mode <= 7; ++mode) {
      for (const Bytes& data : buffers) {
        ASSERT_EQ(ConvertGuarded(VarnuBuffer, data, mode), ConvertEachText(Varnu, data, mode))
            << "mode " << mode << ", " << data.size() << " bytes, dense " << dense;
      }
    }
  }
}

TEST(VarnuBuffer, LastTextsThatAreSplit) {
  // A long last text of leads alone (the scan is walked to find the split),
  // with the position of a stray byte or a pair varied around the split; and
  // one with one-byte characters only before the end.
  for (int mode = 1; mode <= 7; ++mode) {
    for (std::size_t length = 60; length <= 140; ++length) {
      for (std::size_t odd = 0; odd < 8; ++odd) {
        Bytes data(length, 0xB9);
        for (std::size_t i = 1; i < length; i += 2) data[i] = 0xFA;
        data[length - 1 - odd * 9 % length] = 0xB1;  // a half-width katakana in Shift-JIS
        if (odd & 1) data[odd] = 'a';
        ASSERT_EQ(ConvertGuarded(VarnuBuffer, data, mode), ConvertEachText(Varnu, data, mode))
            << "mode " << mode << ", " << length << " bytes, " << odd;
        Bytes ascii_end = data;
        ascii_end[length - 2 - odd] = 'x';
        ascii_end[length - 3 - odd] = 'y';
        ASSERT_EQ(ConvertGuarded(VarnuBuffer, ascii_end, mode), ConvertEachText(Varnu, ascii_end, mode))
            << "mode " << mode << ", " << length << " bytes, " << odd;
      }
    }
  }
}

TEST(VarnuBuffer, ShortTextsBesideLongOnes) {
  // Short texts are walked together and long ones go to the kernel, which
  // takes over inside a text at the 64th byte or so: texts of lengths around
  // that, of leads alone, one-byte characters or a mix, in every order.
  std::mt19937 random(3);
  const Bytes leads = CodePageAlphabet(true), mixed = CodePageAlphabet(false);
  const std::size_t lengths[] = {0, 1, 2, 3, 62, 63, 64, 65, 66, 127, 128, 129, 300};
  for (int mode = 1; mode <= 7; ++mode) {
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
      ASSERT_EQ(ConvertGuarded(VarnuBuffer, data, mode), ConvertEachText(Varnu, data, mode))
          << "mode " << mode << ", round " << round;
    }
  }
}

TEST(VarnuBuffer, ModesAndNullText) {
  unsigned char text[] = {0xB9, 0xFA, 0, 0xB9, 0xFA};
  for (int mode : {0, 8, -1}) {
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

}  // namespace
