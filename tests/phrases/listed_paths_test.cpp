// The listed GBK path's AVX-512 marks and sift against its SSE2 ones, on
// text dense with the keys of the tables' phrases: the same output, byte for
// byte, for a step with a table of units alone (s2t, t2s), one without
// (jp2t, t2jp) and a chain cut into segments (s2tw). What either writes is
// checked against the plain reading by the fuzzer.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/phrases/listed.h"
#include "tables/phrase_tables.h"
#include "varnu.h"

namespace {

void PutCode(std::string& text, std::uint32_t code) {
  if (code >= 0x100) text += char(code >> 8);
  text += char(code & 0xFF);
}

// Phrase keys of `table` whole, their first characters alone, ASCII and
// GB2312 ideographs, at random.
std::string DenseText(const varnu::PhraseTable& table, unsigned seed) {
  std::vector<std::uint64_t> slots;
  for (std::uint32_t h = 0; h < (1u << table.prefix_bits); ++h)
    if (table.prefixes[h] != 0) slots.push_back(table.prefixes[h]);
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < (1u << 17)) {
    const std::uint64_t slot = slots[random() % slots.size()];
    const std::uint8_t* group = table.groups + (slot & 0x3FFFFF);
    const unsigned pick = random() % 10;
    if (pick < 6) {
      PutCode(text, std::uint32_t(slot >> 43));
      PutCode(text, std::uint32_t(slot >> 22 & 0x1FFFFF));
      text.append(reinterpret_cast<const char*>(group + 2), group[0]);
    } else if (pick < 8) {
      PutCode(text, std::uint32_t(slot >> 43));
    } else if (pick < 9) {
      text += char('a' + random() % 26);
    } else {
      PutCode(text, (0xB0 + random() % 0x48) << 8 | (0xA1 + random() % 0x5E));
    }
  }
  return text;
}

std::string Convert(const std::string& text, int32_t conversion) {
  std::vector<unsigned char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  EXPECT_EQ(VarnuPhrases(buffer.data(), conversion), 1);
  return std::string(buffer.begin(), buffer.end() - 1);
}

TEST(ListedPaths, Avx512AndSse2WriteTheSame) {
#ifdef VARNU_X86_64
  const struct {
    const varnu::PhraseTable* keys;
    int32_t conversion;
  } cases[] = {{&varnu::PhrasesS2tGbk, VarnuS2t},   {&varnu::PhrasesT2sGbk, VarnuT2s},
               {&varnu::PhrasesJp2tGbk, VarnuJp2t}, {&varnu::PhrasesT2sGbk, VarnuT2jp},
               {&varnu::PhrasesS2tGbk, VarnuS2tw}};
  for (const auto& c : cases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const std::string text = DenseText(*c.keys, seed);
      varnu::phrase::AllowListedAvx512(true);
      const std::string with = Convert(text, c.conversion);
      varnu::phrase::AllowListedAvx512(false);
      const std::string without = Convert(text, c.conversion);
      varnu::phrase::AllowListedAvx512(true);
      EXPECT_NE(with, text) << c.conversion;
      EXPECT_EQ(with, without) << "conversion " << c.conversion << ", seed " << seed;
    }
  }
#else
  GTEST_SKIP() << "the listed paths are built for x86-64";
#endif
}

}  // namespace
