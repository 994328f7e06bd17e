// VarnuUtf8 against the round trip through GBK: decode the UTF-8, take each
// character that CP936 holds to its GBK code, run Varnu on the code, and
// write the character of the code it gives. The characters and their codes
// come from Python's codecs (gbk_utf8_dump.py), not from the UTF-8 tables.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/utf8.h"
#include "tests/support/convert.h"
#include "tests/support/page_end.h"
#include "varnu.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using varnu::Kernel;

struct Character {
  std::uint8_t lead, trail;
  Bytes utf8;
};

struct Repertoire {
  std::vector<Character> characters;  // in GBK code order
  std::map<std::string, int> index_of_utf8;  // keyed by the UTF-8 bytes
  std::map<int, int> index_of_code;
};

const Repertoire& Gbk() {
  static const Repertoire r = [] {
    Repertoire out;
    std::FILE* f = std::fopen(VARNU_UTF8_DUMP, "rb");
    if (f == nullptr) return out;
    std::uint8_t record[7];
    while (std::fread(record, 1, sizeof record, f) == sizeof record) {
      Character c{record[0], record[1], Bytes(record + 3, record + 3 + record[2])};
      out.index_of_utf8[std::string(c.utf8.begin(), c.utf8.end())] = static_cast<int>(out.characters.size());
      out.index_of_code[c.lead << 8 | c.trail] = static_cast<int>(out.characters.size());
      out.characters.push_back(c);
    }
    std::fclose(f);
    return out;
  }();
  return r;
}

// The character a GBK character becomes in `mode`, by Varnu on its code.
const Bytes& ThroughGbk(const Character& c, int mode) {
  std::uint8_t unit[3] = {c.lead, c.trail, 0};
  Varnu(unit, mode);
  const auto it = Gbk().index_of_code.find(unit[0] << 8 | unit[1]);
  if (it == Gbk().index_of_code.end()) {
    ADD_FAILURE() << "mode " << mode << " wrote a code without a character";
    return c.utf8;
  }
  return Gbk().characters[it->second].utf8;
}

// The length of the well-formed UTF-8 sequence at `p` (the bytes up to
// `end`), or 0 when none starts there.
std::size_t WellFormedLength(const std::uint8_t* p, const std::uint8_t* end) {
  const std::size_t left = static_cast<std::size_t>(end - p);
  const auto cont = [&](std::size_t k, std::uint8_t low = 0x80, std::uint8_t high = 0xBF) {
    return k < left && p[k] >= low && p[k] <= high;
  };
  const std::uint8_t b = p[0];
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const bool second = b == 0xE0 ? cont(1, 0xA0) : b == 0xED ? cont(1, 0x80, 0x9F) : cont(1);
    return second && cont(2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const bool second = b == 0xF0 ? cont(1, 0x90) : b == 0xF4 ? cont(1, 0x80, 0x8F) : cont(1);
    return second && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// The round trip of a string (no terminator): well-formed characters that
// GBK holds go through Varnu; every other byte stays.
Bytes RoundTrip(const Bytes& in, int mode) {
  Bytes out;
  const std::uint8_t* p = in.data();
  const std::uint8_t* end = p + in.size();
  while (p < end) {
    const std::size_t n = WellFormedLength(p, end);
    if (n == 0) {
      out.push_back(*p++);
      continue;
    }
    const Bytes character(p, p + n);
    const auto it = Gbk().index_of_utf8.find(std::string(character.begin(), character.end()));
    const Bytes& written = it == Gbk().index_of_utf8.end() ? character : ThroughGbk(Gbk().characters[it->second], mode);
    out.insert(out.end(), written.begin(), written.end());
    p += n;
  }
  return out;
}

// What a conversion may not touch follows the terminator: a character that
// both modes change, and the rest of one cut by the terminator.
const Bytes kGuard = {0xE7, 0x99, 0xBC, 0xE5, 0x8F, 0x91, 0x99, 0xBC};

enum class Path { kEntry, kKernel };
struct Runner {
  const char* name;
  Path path;
  Kernel kernel;
};

std::vector<Runner> Runners() {
  std::vector<Runner> out = {{"VarnuUtf8", Path::kEntry, Kernel::kScalar}};
  for (Kernel k : varnu::kAllKernels)
    if (varnu::Utf8KernelAvailable(k)) out.push_back({varnu::KernelName(k), Path::kKernel, k});
  return out;
}

void RunOn(const Runner& r, std::uint8_t* text, int mode) {
  if (r.path == Path::kEntry)
    EXPECT_EQ(VarnuUtf8(text, mode), 1);
  else
    varnu::RunUtf8Kernel(r.kernel, text, mode);
}

// Converts `in` with the guard behind its terminator; the guard must stay.
Bytes Convert(const Runner& r, const Bytes& in, int mode) {
  Bytes buffer = in;
  buffer.push_back(0);
  buffer.insert(buffer.end(), kGuard.begin(), kGuard.end());
  RunOn(r, buffer.data(), mode);
  EXPECT_TRUE(std::equal(kGuard.begin(), kGuard.end(), buffer.end() - static_cast<std::ptrdiff_t>(kGuard.size())) &&
              buffer[in.size()] == 0)
      << r.name << ": bytes at or after the terminator changed";
  buffer.resize(in.size());
  return buffer;
}

using varnu_test::Hex;

TEST(VarnuUtf8Entry, OnlyModesThreeAndFourTouchTheText) {
  const std::string original = "\xE7\x99\xBC \xE5\x8F\x91";  // 發 发: one of them changes in either mode
  for (int32_t mode : {0, 1, 2, 5, 6, 7, 8, -1, -3, INT_MIN, INT_MAX}) {
    std::string text = original;
    EXPECT_EQ(VarnuUtf8(reinterpret_cast<unsigned char*>(text.data()), mode), 0) << mode;
    EXPECT_EQ(text, original) << mode;
    EXPECT_EQ(VarnuUtf8(nullptr, mode), 0) << mode;
  }
  for (int32_t mode : {3, 4}) {
    EXPECT_EQ(VarnuUtf8(nullptr, mode), 1);
    unsigned char empty[2] = {0, 0xE7};
    EXPECT_EQ(VarnuUtf8(empty, mode), 1);
    EXPECT_EQ(empty[1], 0xE7);
  }
  std::string text = original;
  EXPECT_EQ(VarnuUtf8(reinterpret_cast<unsigned char*>(text.data()), 3), 1);
  EXPECT_EQ(text, "\xE5\x8F\x91 \xE5\x8F\x91");
  EXPECT_EQ(VarnuUtf8(reinterpret_cast<unsigned char*>(text.data()), 4), 1);
  EXPECT_EQ(text, "\xE7\x99\xBC \xE7\x99\xBC");
}

class Utf8Mode : public testing::TestWithParam<int> {};

// Every character that GBK holds, alone behind 0 to 2 ASCII bytes, through
// VarnuUtf8; then all of them in one string through every kernel.
TEST_P(Utf8Mode, EveryGbkCharacterMatchesTheRoundTrip) {
  const int mode = GetParam();
  const Repertoire& gbk = Gbk();
  ASSERT_EQ(gbk.characters.size(), 21791u) << "no dump of the GBK characters at " VARNU_UTF8_DUMP;
  const Runner entry = Runners()[0];
  int changed = 0, mismatches = 0;
  Bytes all, all_want;
  for (std::size_t i = 0; i < gbk.characters.size(); ++i) {
    const Character& c = gbk.characters[i];
    const Bytes& want = ThroughGbk(c, mode);
    changed += want != c.utf8;
    Bytes in(i % 3, 'a');
    in.insert(in.end(), c.utf8.begin(), c.utf8.end());
    Bytes expected(i % 3, 'a');
    expected.insert(expected.end(), want.begin(), want.end());
    const Bytes got = Convert(entry, in, mode);
    if (got != expected && ++mismatches <= 8)
      ADD_FAILURE() << "GBK " << std::hex << (c.lead << 8 | c.trail) << ": " << Hex(c.utf8) << "gave " << Hex(got)
                    << "want " << Hex(expected);
    all.insert(all.end(), c.utf8.begin(), c.utf8.end());
    all_want.insert(all_want.end(), want.begin(), want.end());
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(changed, 2000) << "mode " << mode << " changed too few characters";
  for (const Runner& r : Runners()) EXPECT_TRUE(Convert(r, all, mode) == all_want) << r.name;
}

INSTANTIATE_TEST_SUITE_P(Modes, Utf8Mode, testing::Values(3, 4),
                         [](const testing::TestParamInfo<int>& info) { return "mode" + std::to_string(info.param); });

// What is not a well-formed character stays, and a well-formed one next to
// it still changes; each case also stands across a block's end.
TEST(VarnuUtf8, IllFormedBytesStayAndTheirNeighboursConvert) {
  struct Case {
    const char* what;
    int mode;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"a changed character", 3, "\xE7\x99\xBC", "\xE5\x8F\x91"},
      {"a stray continuation byte before and after", 3, "\x99\xE7\x99\xBC\xBC", "\x99\xE5\x8F\x91\xBC"},
      {"a lead without continuation", 3, "\xE7\x41\xBC", "\xE7\x41\xBC"},
      {"a lead followed by a lead", 3, "\xE7\xE7\x99\xBC", "\xE7\xE5\x8F\x91"},
      {"a truncated character before a whole one", 3, "\xE7\x99\xE7\x99\xBC", "\xE7\x99\xE5\x8F\x91"},
      {"a truncated character before the terminator", 3, "a\xE7\x99", "a\xE7\x99"},
      {"a lone lead before the terminator", 3, "a\xE7", "a\xE7"},
      {"the second byte not a continuation byte", 3, "\xE7\xD9\xBC", "\xE7\xD9\xBC"},
      {"the third byte not a continuation byte", 3, "\xE7\x99\xFC", "\xE7\x99\xFC"},
      {"an overlong form of U+0000", 3, "\xE0\x80\x80", "\xE0\x80\x80"},
      {"an overlong form of U+07FF", 4, "\xE0\x9F\xBF", "\xE0\x9F\xBF"},
      {"an encoded surrogate", 3, "\xED\xA0\x80\xED\xBF\xBF", "\xED\xA0\x80\xED\xBF\xBF"},
      {"a four-byte character", 3, "\xF0\xA0\x80\x80", "\xF0\xA0\x80\x80"},
      {"an overlong four-byte form of a changed character", 3, "\xF0\x87\x99\xBC", "\xF0\x87\x99\xBC"},
      {"a four-byte lead before a changed character", 3, "\xF0\xE7\x99\xBC", "\xF0\xE5\x8F\x91"},
      {"a two-byte character and a byte 0xFF", 4, "\xC2\xB7\xFF\xE5\x8F\x91", "\xC2\xB7\xFF\xE7\x99\xBC"},
      {"bracket and quote pairs", 3, "\xE3\x80\x8C\xE3\x80\x8E\xEF\xB9\x90",
       "\xE2\x80\x98\xE2\x80\x9C\xEF\xBC\x8C"},
      {"bracket and quote pairs back", 4, "\xE2\x80\x98\xE2\x80\x9C", "\xE3\x80\x8C\xE3\x80\x8E"},
      {"a character GBK lacks", 3, "\xEA\xB0\x80", "\xEA\xB0\x80"},
      {"a character that stays in mode 4", 4, "\xE9\x9D\xA2", "\xE9\x9D\xA2"},
  };
  for (const Case& c : cases) {
    const std::string in = c.in, want = c.want;
    ASSERT_EQ(in.size(), want.size()) << c.what;
    EXPECT_TRUE(Bytes(want.begin(), want.end()) == RoundTrip(Bytes(in.begin(), in.end()), c.mode))
        << c.what << ": the round trip disagrees with the case";
    for (const Runner& r : Runners()) {
      for (std::size_t prefix : {std::size_t{0}, std::size_t{1}, std::size_t{61}, std::size_t{62}, std::size_t{63},
                                 std::size_t{64}, std::size_t{125}, std::size_t{127}}) {
        Bytes text(prefix, 'x'), expected(prefix, 'x');
        text.insert(text.end(), in.begin(), in.end());
        expected.insert(expected.end(), want.begin(), want.end());
        // A block of plain text behind it, so that the case is inside the blocks.
        for (Bytes* b : {&text, &expected}) b->insert(b->end(), 140, '.');
        if (in.back() == '\x99' || in.back() == '\xE7') {  // cut by the terminator: nothing may follow
          text.resize(prefix + in.size());
          expected.resize(prefix + in.size());
        }
        EXPECT_EQ(Hex(Convert(r, text, c.mode)), Hex(expected)) << c.what << ", " << r.name << ", prefix " << prefix;
      }
    }
  }
}

// Random strings of the pieces that matter, of lengths around the blocks and
// the chunks, at every alignment, through every kernel.
Bytes RandomText(std::mt19937& rng, std::size_t length) {
  static const std::vector<Bytes> pieces = {
      {'a'}, {'\n'}, {0x80}, {0xBF}, {0xC2, 0xB7}, {0xE7}, {0xE7, 0x99}, {0xE7, 0x99, 0xBC}, {0xE5, 0x8F, 0x91},
      {0xE9, 0xBA, 0xB5}, {0xE9, 0x9D, 0xA2}, {0xE4, 0xB8, 0xAD}, {0xE3, 0x80, 0x8C}, {0xEF, 0xB9, 0x90},
      {0xE0, 0x80, 0x80}, {0xED, 0xA0, 0x80}, {0xF0, 0x9F, 0x98, 0x80}, {0xF0}, {0xFF}, {0xEF, 0xBF, 0xBD}};
  const Repertoire& gbk = Gbk();
  Bytes out;
  while (out.size() < length) {
    const unsigned r = rng();
    const Bytes& piece = r % 3 == 0 && !gbk.characters.empty() ? gbk.characters[(r >> 4) % gbk.characters.size()].utf8
                                                                : pieces[(r >> 4) % pieces.size()];
    out.insert(out.end(), piece.begin(), piece.end());
  }
  out.resize(length);
  return out;
}

TEST(VarnuUtf8, KernelsMatchTheRoundTripOnRandomText) {
  ASSERT_FALSE(Gbk().characters.empty());
  std::mt19937 rng(13);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n < 200; ++n) lengths.push_back(n);
  for (std::size_t n : {8190, 8191, 8192, 8193, 8194, 8195, 8196, 8197, 16389, 40000}) lengths.push_back(n);
  for (int mode : {3, 4}) {
    for (std::size_t length : lengths) {
      const Bytes in = RandomText(rng, length);
      const Bytes want = RoundTrip(in, mode);
      for (const Runner& r : Runners()) {
        const Bytes got = Convert(r, in, mode);
        ASSERT_TRUE(got == want) << r.name << ", mode " << mode << ", length " << length;
      }
    }
  }
}

// Strings whose terminator is the last byte of a page, the next page
// unmapped: a read past the terminator faults.
TEST(VarnuUtf8, StringAtTheEndOfAPageReadsNothingBeyond) {
  varnu_test::PageEnd pages(4);  // room for strings longer than one chunk
  ASSERT_TRUE(pages.ok());
  std::uint8_t* const end = pages.end();  // first unreadable byte
  std::mt19937 rng(5);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {8191, 8192, 8193, 8194, 8195, 8196, 12000, 16383})
    if (n < pages.readable()) lengths.push_back(n);
  const Bytes tails[] = {{}, {0xE7}, {0xE7, 0x99}, {0xE7, 0x99, 0xBC}};
  for (const Runner& r : Runners()) {
    for (int mode : {3, 4}) {
      for (std::size_t length : lengths) {
        Bytes in = RandomText(rng, length);
        const Bytes& tail = tails[length % 4];
        if (tail.size() <= length) std::copy(tail.begin(), tail.end(), in.end() - static_cast<std::ptrdiff_t>(tail.size()));
        std::uint8_t* text = end - length - 1;
        if (length > 0) std::memcpy(text, in.data(), length);
        text[length] = 0;
        RunOn(r, text, mode);
        ASSERT_TRUE(Bytes(text, text + length) == RoundTrip(in, mode)) << r.name << ", length " << length;
      }
    }
  }
}

}  // namespace
