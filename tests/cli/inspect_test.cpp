// The command's input check: real text of each code page, of any length, is
// never refused; UTF-8 and text of another code page are.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/inspect.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace varnu::cli;

Bytes ReadFile(const std::string& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  Bytes data;
  char c;
  while (data.size() < most && in.get(c)) data.push_back(static_cast<std::uint8_t>(c));
  return data;
}

Bytes Of(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

Verdict Judge(const Bytes& data, CodePage page, bool whole = true) {
  return JudgeSample(data.data(), data.size(), whole, page).verdict;
}

TEST(InputCheck, Utf8) {
  struct Case {
    const char* text;
    bool whole;
    bool utf8;
  };
  const Case cases[] = {
      {"plain ASCII text", true, false},
      {"\xE4\xB8\xAD\xE6\x96\x87", true, false},  // two CJK characters: too few to tell
      {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95", true, true},      // four
      {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xE6", false, true},  // cut at the end
      {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xE6", true, false},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xFF", true, false},
      {"\xED\xA0\x80\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95", true, false},  // surrogate
      {"\xE0\x80\xAF\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95", true, false},  // overlong
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LooksLikeUtf8(ExamineUtf8(reinterpret_cast<const std::uint8_t*>(c.text),
                                        std::char_traits<char>::length(c.text), c.whole)),
              c.utf8)
        << c.text;
  // Forty two-byte sequences (accented Latin letters) are UTF-8 too.
  std::string latin;
  for (int i = 0; i < 40; ++i) latin += "e\xC3\xA9 ";
  EXPECT_EQ(Judge(Of(latin.c_str()), CodePage::kGbk), Verdict::kUtf8);
}

// Where each character of `data` starts, by the scan of `page`.
std::vector<std::size_t> CharacterStarts(const Bytes& data, CodePage page) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < data.size();) {
    starts.push_back(i);
    const std::uint8_t a = data[i];
    const bool pair = a >= 0x80 && i + 1 < data.size() &&
                      (page != CodePage::kSjis || !(a >= 0xA1 && a <= 0xDF));
    i += pair ? 2 : 1;
  }
  starts.push_back(data.size());
  return starts;
}

// Snippets that start at a character: from each, the longest one that is
// still well-formed UTF-8 (the hardest for the UTF-8 rule); and from every
// 251st, snippets of 1 to 64 characters and longer.
void ExpectNeverRefused(const Bytes& data, CodePage page, const std::string& name) {
  const std::vector<std::size_t> starts = CharacterStarts(data, page);
  std::size_t refused = 0;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    // Inside a run of one-byte characters the snippets are parts of those
    // that start the run.
    const bool in_run = k > 0 && data[starts[k - 1]] < 0x80 && data[starts[k]] < 0x80;
    if (in_run && k % 251 != 0) continue;
    const std::uint8_t* from = data.data() + starts[k];
    const std::size_t rest = data.size() - starts[k];
    const Utf8Facts facts = ExamineUtf8(from, rest, true);
    std::size_t e = k + 1;
    while (e + 1 < starts.size() && starts[e + 1] - starts[k] <= facts.valid_bytes) ++e;
    std::vector<std::size_t> ends = {e};
    if (k % 251 == 0)
      for (std::size_t n = 1; n <= 1024 && k + n < starts.size(); n = n < 64 ? n + 1 : n * 2)
        ends.push_back(k + n);
    for (std::size_t end : ends) {
      if (JudgeSample(from, starts[end] - starts[k], true, page).verdict != Verdict::kMayBe &&
          ++refused <= 3)
        ADD_FAILURE() << name << ": refused the snippet at byte " << starts[k] << ", "
                      << end - k << " characters";
    }
  }
  // The first block as the command reads it.
  EXPECT_EQ(JudgeSample(data.data(), std::min(data.size(), kSampleBytes), false, page).verdict,
            Verdict::kMayBe)
      << name;
}

TEST(InputCheck, RealTextOfEveryLengthIsNeverRefused) {
  ExpectNeverRefused(ReadFile(VARNU_SAMPLE, SIZE_MAX), CodePage::kGbk, "sample");
  // The hardest stretch of the corpora for the UTF-8 rule: sixteen GBK
  // characters that are two-byte UTF-8 sequences among troff lines.
  std::string hard;
  for (int i = 0; i < 16; ++i) hard += "\xD6\xB5\n.TP \nevenp\n\xCD\xAC parenb ";
  // Sixteen lines of it hold 32 such sequences, still under the threshold.
  ExpectNeverRefused(Of(hard.c_str()), CodePage::kGbk, "troff");
}

struct Corpus {
  const char* name;
  CodePage page;
};
const Corpus kCorpora[] = {
    {"gbk-simp-mixed", CodePage::kGbk}, {"gbk-simp-dense", CodePage::kGbk},
    {"gbk-trad-mixed", CodePage::kGbk}, {"gbk-trad-dense", CodePage::kGbk},
    {"big5-mixed", CodePage::kBig5},    {"big5-dense", CodePage::kBig5},
    {"sjis-mixed", CodePage::kSjis},    {"sjis-dense", CodePage::kSjis},
    {"ja-gbk-mixed", CodePage::kGbk},   {"ja-gbk-dense", CodePage::kGbk},
};

// The benchmark corpora, when bench/make_corpora.py has made them.
TEST(InputCheck, CorporaAreNeverRefusedAndTheirUtf8AlwaysIs) {
  int found = 0;
  for (const Corpus& corpus : kCorpora) {
    const std::string base = std::string(VARNU_CORPUS_DIR) + "/" + corpus.name;
    const Bytes text = ReadFile(base + ".txt", std::size_t{2} << 20);
    if (text.empty()) continue;
    ++found;
    ExpectNeverRefused(text, corpus.page, corpus.name);
    const Bytes utf8 = ReadFile(base + ".utf8", kSampleBytes);
    for (CodePage page : {CodePage::kGbk, CodePage::kBig5, CodePage::kSjis})
      EXPECT_EQ(Judge(utf8, page, false), Verdict::kUtf8) << corpus.name;
  }
  if (found == 0) GTEST_SKIP() << "no corpora in " VARNU_CORPUS_DIR;
}

// Text of another page, as the first block of a file.
TEST(InputCheck, OtherCodePagesAreRefused) {
  struct Wrong {
    const char* corpus;
    CodePage read_as;
  };
  const Wrong cases[] = {
      {"big5-dense", CodePage::kGbk},   {"big5-mixed", CodePage::kGbk},
      {"gbk-simp-dense", CodePage::kSjis}, {"gbk-trad-dense", CodePage::kBig5},
      {"sjis-dense", CodePage::kBig5},  {"sjis-mixed", CodePage::kBig5},
      {"big5-dense", CodePage::kSjis},
  };
  int found = 0;
  for (const Wrong& c : cases) {
    const Bytes text = ReadFile(std::string(VARNU_CORPUS_DIR) + "/" + c.corpus + ".txt", kSampleBytes);
    if (text.empty()) continue;
    ++found;
    EXPECT_EQ(Judge(text, c.read_as, false), Verdict::kNotCodes) << c.corpus << " as " << PageName(c.read_as);
  }
  if (found == 0) GTEST_SKIP() << "no corpora in " VARNU_CORPUS_DIR;
}

}  // namespace

namespace {

// Random text of the bytes where the units' rules turn: NUL, ASCII, the edges
// of the lead and trail ranges of every page, half-width katakana; runs of
// leads of every length, so that units cross 64-byte blocks at both parities.
Bytes RandomText(std::uint32_t& seed, std::size_t size) {
  static const std::uint8_t kBytes[] = {0x00, 0x0A, 0x3F, 0x40, 0x41, 0x7E, 0x7F, 0x80, 0x81, 0x9F, 0xA0,
                                        0xA1, 0xB0, 0xDF, 0xE0, 0xEF, 0xFC, 0xFD, 0xFE, 0xFF, 0xC4, 0xE3};
  Bytes data(size);
  for (std::uint8_t& b : data) {
    seed = seed * 1103515245u + 12345u;
    const std::uint32_t r = seed >> 8;
    b = r % 4 == 0 ? static_cast<std::uint8_t>(r >> 4) : kBytes[(r >> 4) % sizeof kBytes];
  }
  return data;
}

}  // namespace

// The sample's units counted in blocks must be those that Feed counts one
// byte at a time, at every length and at both ends of a sample.
TEST(InputCheck, SampleUnitsAreThoseOfTheByteScan) {
  std::uint32_t seed = 7;
  for (int round = 0; round < 3000; ++round) {
    const Bytes data = RandomText(seed, static_cast<std::size_t>(round % 400));
    for (CodePage page : {CodePage::kGbk, CodePage::kBig5, CodePage::kSjis}) {
      for (bool whole : {false, true}) {
        UnitTally tally = NewTally(page, 0);
        for (std::uint8_t b : data) Feed(tally, b, b);
        if (whole) FinishTally(tally);
        const SampleVerdict judged = JudgeSample(data.data(), data.size(), whole, page);
        if (judged.verdict == Verdict::kUtf8) continue;
        ASSERT_EQ(judged.tally.units, tally.units) << round << " page " << static_cast<int>(page);
        ASSERT_EQ(judged.tally.not_codes, tally.not_codes) << round << " page " << static_cast<int>(page);
      }
    }
  }
}
