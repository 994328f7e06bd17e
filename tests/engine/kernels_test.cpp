// Every code-page kernel against the plain passes, which stay the reference:
// all byte pairs behind every alignment, random strings around block and
// chunk boundaries, and strings that end at the edge of an unmapped page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/kernels.h"
#include "reference/passes.h"
#include "tables/cell_tables.h"
#include "tables/conversions.h"
#include "tests/support/convert.h"
#include "tests/support/page_end.h"

namespace {

using varnu::Kernel;
using Bytes = std::vector<std::uint8_t>;
using varnu_test::Hex;


// `text` holds a terminator; the bytes after it are compared too, so a
// write past the terminator shows.
Bytes Plain(Bytes text, int mode) {
  varnu::RunPlainPasses(text.data(), mode);
  return text;
}
Bytes Fast(Bytes text, Kernel kernel, int mode) {
  varnu::RunKernel(kernel, text.data(), mode);
  return text;
}

std::vector<Kernel> AvailableKernels() {
  std::vector<Kernel> out;
  for (Kernel k : varnu::kAllKernels)
    if (varnu::KernelAvailable(k)) out.push_back(k);
  return out;
}

class CodePageKernel : public testing::TestWithParam<Kernel> {};

INSTANTIATE_TEST_SUITE_P(Kernels, CodePageKernel, testing::ValuesIn(AvailableKernels()),
                         [](const testing::TestParamInfo<Kernel>& info) { return varnu::KernelName(info.param); });

// Each pair between ASCII padding and an ASCII suffix long enough that the
// block kernels scan blocks; pads of 0..31 move the pair through the block,
// 62..65 across its end. A second suffix, of backslashes and then a lone
// lead byte before the terminator, ends the string inside the block after.
TEST_P(CodePageKernel, EveryBytePairBehindEveryAlignment) {
  const Kernel kernel = GetParam();
  std::vector<int> pads;
  for (int pad = 0; pad < 32; ++pad) pads.push_back(pad);
  for (int pad = 62; pad <= 65; ++pad) pads.push_back(pad);
  const std::vector<int> few_pads = {0, 1, 62, 63};
  const std::pair<std::string, const std::vector<int>*> suffixes[] = {{std::string(70, 'x'), &pads},
                                                                        {std::string(61, '\\') + "\x81", &few_pads}};
  Bytes unit, input, want;  // reused: the loop runs millions of times
  for (int mode = 1; mode <= varnu::kModeCount; ++mode) {
    int failures = 0;
    for (const auto& [suffix, suffix_pads] : suffixes) {
      for (int pair = 0; pair < 65536 && failures < 5; ++pair) {
        unit.assign({static_cast<std::uint8_t>(pair >> 8), static_cast<std::uint8_t>(pair)});
        unit.insert(unit.end(), suffix.begin(), suffix.end());
        unit.push_back(0);
        unit.push_back(0xB0);  // after the terminator: must stay
        const Bytes expected = Plain(unit, mode);
        for (int pad : *suffix_pads) {
          input.assign(pad, 'A');
          input.insert(input.end(), unit.begin(), unit.end());
          want.assign(pad, 'A');
          want.insert(want.end(), expected.begin(), expected.end());
          varnu::RunKernel(kernel, input.data(), mode);
          if (input != want) {
            ADD_FAILURE() << "mode " << mode << " pad " << pad << " after the padding\n  unit " << Hex(unit) << "\n   got "
                          << Hex(input) << "\n  want " << Hex(want);
            ++failures;
            break;
          }
        }
      }
    }
  }
}

// Mode 6 over every lead 0x81..0xFF and every second byte 0x01..0x3F and
// 0x7F: "?" over the lead alone, the second byte kept, and the unit after it
// (B0 AE, 鞍 to 88 A4) converted; 0x80, a character of its own, stays. The rule is stated here, not taken from
// the reference, which is checked by it too; the pads put the pair at the
// start of the text, across the end of a 64-byte block and across the end of
// a 4096-byte chunk of the listing kernels.
TEST_P(CodePageKernel, ModeSixMarksTheLeadAloneBeforeASecondByteBelow0x40Or0x7F) {
  const Kernel kernel = GetParam();
  const std::uint8_t after[] = {0xB0, 0xAE};
  const std::uint8_t after_want[] = {0x88, 0xA4};
  std::vector<int> seconds;
  for (int b = 0x01; b <= 0x3F; ++b) seconds.push_back(b);
  seconds.push_back(0x7F);
  int failures = 0;
  for (int pad : {0, 1, 2, 3, 62, 63, 64, 65, 4093, 4094, 4095, 4096, 4097}) {
    Bytes text(pad, 'A');
    text.insert(text.end(), {0, 0, after[0], after[1]});
    text.insert(text.end(), 70, 'x');
    text.push_back(0);
    text.push_back(0xB0);  // after the terminator: must stay
    Bytes want = text;
    want[pad + 2] = after_want[0];
    want[pad + 3] = after_want[1];
    Bytes input, plain;
    for (int lead = 0x80; lead <= 0xFF && failures < 5; ++lead) {
      for (int b : seconds) {
        text[pad] = static_cast<std::uint8_t>(lead);
        text[pad + 1] = want[pad + 1] = static_cast<std::uint8_t>(b);
        want[pad] = lead == 0x80 ? 0x80 : '?';
        input = text;
        varnu::RunKernel(kernel, input.data(), 6);
        plain = Plain(text, 6);
        if (input != want || plain != want) {
          ADD_FAILURE() << "pad " << pad << " pair " << Hex(Bytes(text.begin() + pad, text.begin() + pad + 4))
                        << "\n     got " << Hex(Bytes(input.begin() + pad, input.begin() + pad + 4))
                        << "\n   plain " << Hex(Bytes(plain.begin() + pad, plain.begin() + pad + 4))
                        << "\n    want " << Hex(Bytes(want.begin() + pad, want.begin() + pad + 4))
                        << (Bytes(input.begin() + pad + 4, input.end()) == Bytes(want.begin() + pad + 4, want.end())
                                ? ""
                                : " (bytes after the pair differ too)");
          if (++failures >= 5) break;
        }
      }
    }
  }
}

// The byte 0x80 at every place of a dense text (and two in a row), behind
// 0..63 bytes of padding and across the end of a 4096-byte chunk: where GBK
// is read it stands alone and the units after it pair from the next byte;
// BIG5 takes it as a lead, and mode 5 then walks its two passes apart.
TEST_P(CodePageKernel, TheByte0x80AtEveryPlaceMatchesThePlainPasses) {
  const Kernel kernel = GetParam();
  std::mt19937 rng(80);
  // Units of both pages' lead ranges, trails high and low, a line feed and
  // ASCII now and then, so that the parts of mode 5 end at various places.
  Bytes dense;
  while (dense.size() < 160) {
    const unsigned r = rng() % 16;
    if (r == 0) {
      dense.push_back(rng() % 2 ? '\n' : 'a');
      continue;
    }
    dense.push_back(static_cast<std::uint8_t>(0xA1 + rng() % 0x5E));
    dense.push_back(static_cast<std::uint8_t>(r < 6 ? 0x40 + rng() % 0x3F : 0xA1 + rng() % 0x5E));
  }
  std::vector<int> pads;
  for (int pad = 0; pad < 64; ++pad) pads.push_back(pad);
  for (int pad = 4030; pad <= 4100; pad += 7) pads.push_back(pad);
  Bytes text;
  for (int mode = 1; mode <= varnu::kModeCount; ++mode) {
    int failures = 0;
    for (int pad : pads) {
      for (std::size_t at = 0; at < dense.size() && failures < 3; ++at) {
        for (int run = 1; run <= 2; ++run) {
          text.assign(pad, 'A');
          text.insert(text.end(), dense.begin(), dense.end());
          for (int k = 0; k < run && at + k < dense.size(); ++k) text[pad + at + k] = 0x80;
          text.insert(text.end(), 70, 'x');
          text.push_back(0);
          text.push_back(0xB0);  // after the terminator: must stay
          const Bytes want = Plain(text, mode);
          const Bytes got = Fast(text, kernel, mode);
          if (got != want) {
            ADD_FAILURE() << "mode " << mode << " pad " << pad << " 0x80 x" << run << " at " << at << "\n   got "
                          << Hex(Bytes(got.begin() + pad, got.begin() + pad + 40)) << "\n  want "
                          << Hex(Bytes(want.begin() + pad, want.begin() + pad + 40));
            ++failures;
          }
        }
      }
    }
  }
}

// Random text of several mixtures, with lengths around the 64-byte blocks
// and the memchr chunks, and with bytes after the terminator.
TEST_P(CodePageKernel, RandomStringsMatchThePlainPasses) {
  const Kernel kernel = GetParam();
  std::mt19937 rng(20240607);
  struct Mixture {
    const char* name;
    int high_percent;     // bytes >= 0x80
    bool sjis_ranges;     // high bytes drawn from Shift-JIS lead and trail ranges
  };
  const Mixture mixtures[] = {{"ascii", 0, false}, {"sparse", 5, false}, {"half", 50, false},
                              {"dense", 95, false}, {"all-high", 100, false}, {"sjis-dense", 90, true}};
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (std::size_t base : {256, 4096, 8192, 16384})
    for (std::size_t d = 0; d < 5; ++d) {
      lengths.push_back(base - 2 + d);
    }
  for (int mode = 1; mode <= varnu::kModeCount; ++mode) {
    int failures = 0;
    for (const Mixture& mix : mixtures) {
      for (std::size_t length : lengths) {
        for (int round = 0; round < (length <= 200 ? 6 : 1) && failures < 3; ++round) {
          Bytes text(length + 3);
          for (std::size_t i = 0; i < length; ++i) {
            const bool high = static_cast<int>(rng() % 100) < mix.high_percent;
            std::uint8_t b;
            if (!high)
              b = static_cast<std::uint8_t>(1 + rng() % 0x7F);
            else if (mix.sjis_ranges && rng() % 4 != 0)
              b = static_cast<std::uint8_t>(rng() % 2 ? 0x81 + rng() % 0x1F : 0xE0 + rng() % 0x1D);
            else
              b = static_cast<std::uint8_t>(0x80 + rng() % 0x80);
            // Trail bytes that are ASCII punctuation, as 0x5C after a lead.
            if (!high && rng() % 8 == 0) b = rng() % 2 ? 0x5C : 0x40;
            text[i] = b;
          }
          text[length] = 0;
          text[length + 1] = static_cast<std::uint8_t>(0x81 + rng() % 0x7E);
          text[length + 2] = static_cast<std::uint8_t>(0x40 + rng() % 0xBF);
          const Bytes want = Plain(text, mode);
          const Bytes got = Fast(text, kernel, mode);
          if (got != want) {
            std::size_t at = 0;
            while (got[at] == want[at]) ++at;
            ADD_FAILURE() << "mode " << mode << " " << mix.name << " length " << length << " first difference at "
                          << at << "\n input "
                          << Hex(Bytes(text.begin() + (at > 8 ? at - 8 : 0), text.begin() + std::min(at + 8, text.size())));
            ++failures;
          }
        }
      }
    }
  }
}

// Strings whose terminator is the last byte of a page, the next page
// unmapped: a read past the terminator faults.
TEST_P(CodePageKernel, StringAtTheEndOfAPageReadsNothingBeyond) {
  const Kernel kernel = GetParam();
  varnu_test::PageEnd pages(4);  // room for strings longer than one chunk
  ASSERT_TRUE(pages.ok());
  std::uint8_t* const end = pages.end();  // first unreadable byte
  std::mt19937 rng(7);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {8191, 8192, 8193, 12000, 16383})
    if (n < pages.readable()) lengths.push_back(n);
  for (int mode = 1; mode <= varnu::kModeCount; ++mode) {
    for (std::size_t length : lengths) {
      std::uint8_t* text = end - length - 1;
      Bytes input(length + 1, 0);
      for (std::size_t i = 0; i < length; ++i)
        input[i] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 1 + rng() % 0x7F : 0x80 + rng() % 0x80);
      if (length > 0 && rng() % 2) input[length - 1] = 0xB0;  // a lone lead byte before the terminator
      std::memcpy(text, input.data(), input.size());
      varnu::RunKernel(kernel, text, mode);
      const Bytes want = Plain(input, mode);
      ASSERT_EQ(Bytes(text, end), want) << "mode " << mode << " length " << length;
    }
  }
}

TEST(Kernels, ThePreferredKernelIsAvailable) {
  EXPECT_TRUE(varnu::KernelAvailable(varnu::PreferredKernel()));
  EXPECT_TRUE(varnu::KernelAvailable(Kernel::kScalar));
}

}  // namespace
