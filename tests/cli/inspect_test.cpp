// What the command reads before it converts: UTF-8's well-formedness for
// --utf8, and the judgement over snippets of real text of each code page, of
// any length, none of which it may refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/inspect.h"
#include "cli/judge.h"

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

bool Refused(const std::uint8_t* data, std::size_t size, CodePage page) {
  JudgeState state;
  StartJudgement(state);
  FeedJudgement(state, data, size);
  return Judge(state, page, true).refused;
}

TEST(Utf8Facts, WellFormedness) {
  struct Case {
    const char* text;
    bool whole;
    bool well_formed;
  };
  const Case cases[] = {
      {"plain ASCII text", true, true},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95", true, true},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xE6", false, true},  // cut at the end
      {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xE6", true, false},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xFF", true, false},
      {"\xED\xA0\x80\xE4\xB8\xAD", true, false},  // surrogate
      {"\xE0\x80\xAF\xE4\xB8\xAD", true, false},  // overlong
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true, true},
      {"\xF4\x90\x80\x80", true, false},  // above U+10FFFF
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExamineUtf8(reinterpret_cast<const std::uint8_t*>(c.text), std::char_traits<char>::length(c.text),
                          c.whole)
                  .well_formed,
              c.well_formed)
        << c.text;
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
// still well-formed UTF-8 (the hardest for the UTF-8 reading); and from every
// 251st, snippets of 1 to 64 characters and longer. A snippet with four
// characters of 0x80 or more is never refused; of the shorter ones, whose
// few bytes read plausibly in other encodings too, at most one in 1,000.
void ExpectNeverRefused(const Bytes& data, CodePage page, const std::string& name) {
  const std::vector<std::size_t> starts = CharacterStarts(data, page);
  std::size_t refused = 0;
  std::size_t short_tried = 0;
  std::size_t short_refused = 0;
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
      std::size_t wide = 0;
      for (std::size_t c = k; c < end && wide < 4; ++c) wide += data[starts[c]] >= 0x80;
      if (wide == 0) continue;
      const bool no = Refused(from, starts[end] - starts[k], page);
      if (wide < 4) {
        ++short_tried;
        short_refused += no;
      } else if (no && ++refused <= 3) {
        ADD_FAILURE() << name << ": refused the snippet at byte " << starts[k] << ", "
                      << end - k << " characters";
      }
    }
  }
  EXPECT_LE(short_refused * 1000, short_tried) << name << ": " << short_refused << " of " << short_tried
                                               << " snippets of 1 to 3 characters refused";
  // The whole text.
  EXPECT_FALSE(Refused(data.data(), data.size(), page)) << name;
}

TEST(Judgement, RealTextOfEveryLengthIsNeverRefused) {
  ExpectNeverRefused(ReadFile(VARNU_SAMPLE, SIZE_MAX), CodePage::kGbk, "sample");
  // A hard stretch of the corpora for the UTF-8 reading: GBK characters that
  // are two-byte UTF-8 sequences among troff lines.
  std::string hard;
  for (int i = 0; i < 16; ++i) hard += "\xD6\xB5\n.TP \nevenp\n\xCD\xAC parenb ";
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

// Snippets of the benchmark corpora, when bench/make_corpora.py has made
// them (their UTF-8 and their text read as another page: judge_test.cpp).
TEST(Judgement, CorporaSnippetsAreNeverRefused) {
  int found = 0;
  for (const Corpus& corpus : kCorpora) {
    const std::string base = std::string(VARNU_CORPUS_DIR) + "/" + corpus.name;
    const Bytes text = ReadFile(base + ".txt", std::size_t{1} << 20);
    if (text.empty()) continue;
    ++found;
    ExpectNeverRefused(text, corpus.page, corpus.name);
  }
  if (found == 0) GTEST_SKIP() << "no corpora in " VARNU_CORPUS_DIR;
}

}  // namespace

