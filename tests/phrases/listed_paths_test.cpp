// The listed paths' AVX-512 bodies and the UTF-8 path's AVX2 build against
// their SSE2 ones, on text dense with the keys of the tables' phrases: the
// same output, byte for byte, for a step with a table of units alone (GBK
// s2t, t2s), one without (jp2t, t2jp), a chain cut into segments (s2tw) and
// UTF-8 (s2t, t2s).
// What either writes is checked against the plain reading by the fuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/phrases/listed.h"
#include "engine/phrases/match_memo.h"
#include "tables/phrase_tables.h"
#include "varnu.h"

namespace {

void PutCode(std::string& text, std::uint32_t code, bool utf8) {
  if (!utf8) {
    if (code >= 0x100) text += char(code >> 8);
    text += char(code & 0xFF);
  } else if (code < 0x80) {
    text += char(code);
  } else if (code < 0x800) {
    text += char(0xC0 | code >> 6);
    text += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += char(0xE0 | code >> 12);
    text += char(0x80 | (code >> 6 & 0x3F));
    text += char(0x80 | (code & 0x3F));
  } else {
    text += char(0xF0 | code >> 18);
    text += char(0x80 | (code >> 12 & 0x3F));
    text += char(0x80 | (code >> 6 & 0x3F));
    text += char(0x80 | (code & 0x3F));
  }
}

// Phrase keys of `table` whole, their first characters alone, ASCII and
// ideographs, at random; the keys of `groups` groups only, when given, so
// that the same ones come again and again.
std::string DenseText(const varnu::PhraseTable& table, bool utf8, unsigned seed, std::size_t groups = 0) {
  std::vector<std::uint64_t> slots;
  for (std::uint32_t h = 0; h < (1u << table.prefix_bits); ++h)
    if (table.prefixes[h] != 0) slots.push_back(table.prefixes[h]);
  std::mt19937 random(seed);
  if (groups != 0) {
    std::shuffle(slots.begin(), slots.end(), random);
    slots.resize(groups);
  }
  std::string text;
  while (text.size() < (1u << 17)) {
    const std::uint64_t slot = slots[random() % slots.size()];
    const std::uint8_t* group = table.groups + (slot & 0x3FFFFF);
    const unsigned pick = random() % 10;
    if (pick < 6) {
      PutCode(text, std::uint32_t(slot >> 43), utf8);
      PutCode(text, std::uint32_t(slot >> 22 & 0x1FFFFF), utf8);
      text.append(reinterpret_cast<const char*>(group + 2), group[0]);
    } else if (pick < 8) {
      PutCode(text, std::uint32_t(slot >> 43), utf8);
    } else if (pick < 9) {
      text += char('a' + random() % 26);
    } else {
      PutCode(text, utf8 ? 0x4E00 + random() % 0x51A6 : (0xB0 + random() % 0x48) << 8 | (0xA1 + random() % 0x5E),
              utf8);
    }
  }
  return text;
}

std::string Convert(bool utf8, const std::string& text, int32_t conversion) {
  std::vector<unsigned char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  EXPECT_EQ((utf8 ? VarnuPhrasesUtf8 : VarnuPhrases)(buffer.data(), conversion), 1);
  return std::string(buffer.begin(), buffer.end() - 1);
}

TEST(ListedPaths, ExtensionsAndSse2WriteTheSame) {
#ifdef VARNU_X86_64
  const struct {
    const varnu::PhraseTable* keys;
    bool utf8;
    int32_t conversion;
  } cases[] = {{&varnu::PhrasesS2tGbk, false, VarnuS2t},   {&varnu::PhrasesT2sGbk, false, VarnuT2s},
               {&varnu::PhrasesJp2tGbk, false, VarnuJp2t}, {&varnu::PhrasesT2sGbk, false, VarnuT2jp},
               {&varnu::PhrasesS2tGbk, false, VarnuS2tw},  {&varnu::PhrasesS2tUtf8, true, VarnuS2t},
               {&varnu::PhrasesT2sUtf8, true, VarnuT2s}};
  for (const auto& c : cases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const std::string text = DenseText(*c.keys, c.utf8, seed);
      varnu::phrase::AllowListedExtensions(true);
      const std::string with = Convert(c.utf8, text, c.conversion);
      varnu::phrase::AllowListedExtensions(false);
      const std::string without = Convert(c.utf8, text, c.conversion);
      varnu::phrase::AllowListedExtensions(true);
      EXPECT_NE(with, text) << c.conversion;
      EXPECT_EQ(with, without) << "conversion " << c.conversion << ", seed " << seed;
    }
  }
#else
  GTEST_SKIP() << "the listed paths are built for x86-64";
#endif
}

// The memo of the GBK path's matches answers as the matcher does: texts of
// a few groups' keys (most matches answered by the memo), a phrase's
// neighbours at random, with the memo from the start, from its usual place
// (64 KiB in) and never.
TEST(ListedPaths, RememberedMatchesWriteWhatTheMatcherWrites) {
#ifdef VARNU_X86_64
  const struct {
    const varnu::PhraseTable* keys;
    int32_t conversion;
  } cases[] = {{&varnu::PhrasesS2tGbk, VarnuS2t},
               {&varnu::PhrasesT2sGbk, VarnuT2s},
               {&varnu::PhrasesJp2tGbk, VarnuJp2t},
               {&varnu::PhrasesS2tGbk, VarnuS2twp}};
  const std::size_t usual = varnu::phrase::MatchesRememberedFrom();
  for (const auto& c : cases) {
    for (const std::size_t groups : {std::size_t(40), std::size_t(400)}) {
      std::string text = DenseText(*c.keys, false, unsigned(groups), groups);
      text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());  // the whole text converts
      varnu::phrase::RememberMatchesFrom(~std::size_t(0));
      const std::string matched = Convert(false, text, c.conversion);
      for (const std::size_t from : {std::size_t(0), usual}) {
        varnu::phrase::RememberMatchesFrom(from);
        EXPECT_EQ(Convert(false, text, c.conversion), matched)
            << "conversion " << c.conversion << ", " << groups << " groups, memo from " << from;
      }
      EXPECT_NE(matched, text) << "conversion " << c.conversion << ", " << groups << " groups";
    }
  }
  varnu::phrase::RememberMatchesFrom(usual);
#else
  GTEST_SKIP() << "the listed paths are built for x86-64";
#endif
}

}  // namespace
