// --resize in a stream: the pieces are cut where nothing spans, so the
// answer is the one of the whole text for every block size and read size,
// alone and in chains, and --check counts what the length-keeping answer
// passes over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/resize_stream.h"
#include "cli/stream.h"
#include "varnu.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using varnu::cli::StreamMode;

constexpr std::int32_t kS2twp = varnu::cli::kPhraseModes + VarnuS2twp;

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Gives `text` in reads of 1 to `most` bytes.
struct Source {
  const Bytes* text;
  std::size_t at = 0;
  std::size_t most = 1;
  std::mt19937 random{7};
};

long Read(void* context, std::uint8_t* out, std::size_t size) {
  Source& source = *static_cast<Source*>(context);
  std::size_t n = std::uniform_int_distribution<std::size_t>(1, source.most)(source.random);
  n = std::min({n, size, source.text->size() - source.at});
  std::copy_n(source.text->data() + source.at, n, out);
  source.at += n;
  return static_cast<long>(n);
}

int Write(void* context, const std::uint8_t* data, std::size_t size) {
  static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), data, data + size);
  return 0;
}

Bytes Whole(const Bytes& text, StreamMode mode) {
  Bytes out;
  varnu::cli::ConvertResized(text.data(), text.size(), mode, &out, nullptr);
  return out;
}

Bytes Streamed(const Bytes& text, const std::vector<StreamMode>& modes, std::size_t block, std::size_t most,
               std::uint64_t* passed_over = nullptr) {
  Source source{&text};
  source.most = most;
  Bytes out;
  varnu::cli::StreamOptions options;
  options.block_size = block;
  options.passed_over = passed_over;
  EXPECT_EQ(varnu::cli::ConvertChain(modes.data(), modes.size(), Read, &source, Write, &out, options).status,
            varnu::cli::StreamStatus::kOk);
  return out;
}

// Lines of phrases that grow and shrink, sequences that hold a line feed or
// stand near one, long lines and NULs.
Bytes Utf8Text() {
  const std::string lines[] = {"用户退出代码为零。\n", "⿰\n户用户\n", "⿰木\n算法\n", "英伟达\0乙肝\n",
                               std::string(300, 'a') + "⿱" + std::string(200, 'b') + "\n用户\n", "二𫫇英的算法", "\n\n"};
  std::mt19937 random(3);
  std::string text;
  for (int i = 0; i < 400; ++i) text += lines[random() % std::size(lines)];
  return Of(text);
}

// GBK: a lead before a line feed takes it as its trail.
Bytes GbkText() {
  const std::string lines[] = {"\xD3\xC3\xBB\xA7\n",             // 用户
                               "\xCB\xE3\xB7\xA8\xD3\n\xC3\n",  // 算法, a lead before the line feed
                               "a\n\xBB\xA7", std::string(1, '\0'), "\x80\n"};
  std::mt19937 random(5);
  std::string text;
  for (int i = 0; i < 600; ++i) text += lines[random() % std::size(lines)];
  return Of(text);
}

TEST(ResizeStream, EveryBlockAndReadSizeGivesTheWholeTextsAnswer) {
  for (bool utf8 : {true, false}) {
    const Bytes text = utf8 ? Utf8Text() : GbkText();
    const StreamMode mode{.mode = kS2twp, .utf8 = utf8, .resize = true};
    const Bytes whole = Whole(text, mode);
    ASSERT_NE(whole.size(), text.size());
    for (std::size_t block : {1u, 2u, 3u, 5u, 64u, 255u, 4096u, 1u << 20})
      for (std::size_t most : {1u, 7u, 1000u})
        EXPECT_EQ(Streamed(text, {mode}, block, most), whole) << utf8 << " " << block << " " << most;
  }
}

TEST(ResizeStream, ChainsRunEachModeOnWhatTheOneBeforeWrote) {
  const Bytes text = GbkText();
  const StreamMode resized{.mode = kS2twp, .resize = true};
  // s2twp,1: BIG5 after the resized answer; 4,s2twp: the answer to mode 4's text.
  Bytes expected = Whole(text, resized);
  expected.push_back(0);
  VarnuBuffer(expected.data(), expected.size() - 1, GBKToBIG5);
  expected.pop_back();
  EXPECT_EQ(Streamed(text, {resized, {GBKToBIG5, false}}, 64, 9), expected);
  Bytes four = text;
  VarnuBuffer(four.data(), four.size(), GBKSToC);
  EXPECT_EQ(Streamed(text, {{GBKSToC, false}, resized}, 64, 9), Whole(four, resized));
}

TEST(ResizeStream, CheckCountsThePhrasesOfAnotherLengthPassedOver) {
  const std::string line = "用户的算法\n";  // 用户 and 算法: two per line
  std::string text;
  for (int i = 0; i < 1000; ++i) text += line;
  for (std::size_t block : {3u, 4096u}) {
    std::uint64_t passed_over = 0;
    const Bytes kept = Streamed(Of(text), {{kS2twp, true}}, block, 100, &passed_over);
    EXPECT_EQ(passed_over, 2000u) << block;
    EXPECT_EQ(kept.size(), text.size());  // the answer itself keeps the length
  }
}

TEST(ResizeStream, CutsOnlyWhereNothingSpans) {
  struct Case {
    std::string data;
    bool utf8;
    std::size_t cut;
  };
  const Case cases[] = {
      {"ab\ncd", true, 3},
      {"ab\ncd\n", true, 6},
      {std::string("a\0b", 3), true, 2},
      {"⿰\nab", true, 0},                              // the sequence may hold the line feed
      {"⿰" + std::string(256, 'x') + "\nab", true, 260},  // too far back to reach it
      {"ab\ncd", false, 3},
      {"a\xD3\ncd", false, 0},                         // a trail after a lead
      {"\ncd", false, 1},
      {"abcd", false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(varnu::cli::LastResizeCut(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size(), c.utf8),
              c.cut)
        << c.data;
}

}  // namespace
