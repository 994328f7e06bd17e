// Streaming conversion against one whole-buffer Varnu call per NUL-separated
// string, for many block sizes, read patterns and thread counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>
#include <initializer_list>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/stream.h"
#include "tables/conversions.h"
#include "varnu.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using varnu::cli::ConvertChain;
using varnu::cli::ConvertStream;
using varnu::cli::StreamMode;
using varnu::cli::StreamOptions;
using varnu::cli::StreamResult;
using varnu::cli::StreamStatus;

// Each NUL-separated string converted by its own call; the NULs copied.
// With `utf8` the call is VarnuUtf8.
Bytes Reference(const Bytes& input, StreamMode mode) {
  Bytes out;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = start;
    while (end < input.size() && input[end] != 0) ++end;
    Bytes text(input.begin() + start, input.begin() + end);
    text.push_back(0);
    if (varnu::cli::IsPhraseMode(mode.mode) && mode.utf8)
      VarnuPhrasesUtf8(text.data(), varnu::cli::PhraseConversion(mode.mode));
    else if (varnu::cli::IsPhraseMode(mode.mode))
      VarnuPhrases(text.data(), varnu::cli::PhraseConversion(mode.mode));
    else if (mode.utf8)
      VarnuUtf8(text.data(), mode.mode);
    else
      Varnu(text.data(), mode.mode);
    out.insert(out.end(), text.begin(), text.end() - 1);
    if (end < input.size()) out.push_back(0);
    start = end + 1;
  }
  return out;
}

// Gives the input in reads of random length; can fail after `fail_after` bytes.
struct Source {
  const Bytes* input;
  std::atomic<std::size_t> offset{0};  // read by the writer thread too
  std::mt19937 random{1};
  std::size_t max_read = 1;
  std::size_t fail_after = SIZE_MAX;
};

long ReadSource(void* context, std::uint8_t* buffer, std::size_t size) {
  Source& source = *static_cast<Source*>(context);
  if (source.offset >= source.fail_after) {
    errno = EIO;
    return -1;
  }
  std::size_t n = std::uniform_int_distribution<std::size_t>(1, source.max_read)(source.random);
  n = std::min({n, size, source.input->size() - source.offset, source.fail_after - source.offset});
  std::copy_n(source.input->data() + source.offset.load(), n, buffer);
  source.offset += n;
  return static_cast<long>(n);
}

struct Sink {
  Bytes out;
  int writes_left = INT32_MAX;
  const Source* source = nullptr;
  std::size_t most_held = 0;  // the most bytes read but not yet written
};

int WriteSink(void* context, const std::uint8_t* buffer, std::size_t size) {
  Sink& sink = *static_cast<Sink*>(context);
  if (sink.writes_left-- <= 0) {
    errno = ENOSPC;
    return -1;
  }
  if (sink.source != nullptr)
    sink.most_held = std::max(sink.most_held, sink.source->offset - sink.out.size());
  sink.out.insert(sink.out.end(), buffer, buffer + size);
  return 0;
}

struct Streamed {
  StreamResult result;
  Sink sink;
};

Streamed Stream(const Bytes& input, StreamMode mode, std::size_t block, int threads,
           std::size_t max_read, std::size_t fail_after = SIZE_MAX, int writes = INT32_MAX) {
  Source source{&input};
  source.max_read = max_read;
  source.random.seed(static_cast<unsigned>(block * 31 + max_read));
  source.fail_after = fail_after;
  Streamed run;
  run.sink.writes_left = writes;
  run.sink.source = &source;
  StreamOptions options;
  options.block_size = block;
  options.threads = threads;
  run.result = ConvertStream(mode, ReadSource, &source, WriteSink, &run.sink, options);
  return run;
}

// Inputs that stress the cuts: every byte value, NULs, lone leads at the
// ends, long runs with no two bytes below 0x80 in a row, and runs that mode 7
// marks byte by byte.
std::vector<Bytes> Inputs() {
  std::mt19937 random(20240601);
  auto pick = [&](const Bytes& alphabet, std::size_t length) {
    Bytes text(length);
    for (auto& b : text) b = alphabet[random() % alphabet.size()];
    return text;
  };
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  Bytes no_nul(all.begin() + 1, all.end());
  const Bytes dense = {0xB9, 0xFA, 0xD6, 0xD0, 0x81, 0x40, 0xA1, 0xA1, 0xB0, 0x5C, 0x87, 0xF8, 0x20};
  const Bytes sjis = {0x81, 0x40, 0x82, 0xA0, 0xA1, 0xB1, 0xFD, 0x80, 0xE0, 0x7F, 0x41, 0x0A, 0xED};
  const Bytes stray = {0xA1, 0xB2, 0xDF, 0x80, 0xFD, 0xFF, 0xA0};
  // 0x80 among BIG5 and GBK units: where mode 5's two walks part, joined
  // again by a byte below 0x40 (the line feed), or, without one, only where
  // the walks happen to meet.
  const Bytes parted = {0x80, 0xA4, 0x40, 0xB0, 0xEA, 0xA4, 0xA4, 0x41, 0x7E, 0x87, 0xF8, 0x0A};
  const Bytes unjoined(parted.begin(), parted.end() - 1);

  std::vector<Bytes> inputs = {{}, {0}, {0xB0}, {0x41, 0xB0}, {0xB0, 0, 0xB0}, {0, 0, 0x81}};
  inputs.push_back(pick(all, 5000));
  inputs.push_back(pick(no_nul, 20000));
  inputs.push_back(pick(dense, 20000));
  inputs.push_back(pick(sjis, 20000));
  inputs.push_back(pick(stray, 3000));
  inputs.push_back(pick(parted, 20000));
  inputs.push_back(pick(unjoined, 20000));
  Bytes mixed;
  for (int i = 0; i < 40; ++i) {
    const Bytes& alphabet = i % 3 == 0 ? dense : i % 3 == 1 ? sjis : no_nul;
    const Bytes part = pick(alphabet, random() % 700);
    mixed.insert(mixed.end(), part.begin(), part.end());
    if (i % 7 == 0) mixed.push_back(0);
  }
  inputs.push_back(mixed);
  return inputs;
}

TEST(Stream, EqualsOneCallPerStringForEveryBlockSizeAndThreadCount) {
  const std::vector<Bytes> inputs = Inputs();
  const std::size_t blocks[] = {1, 2, 3, 7, 64, 255, 256, 257, 4096, 65536};
  for (std::int32_t mode = 1; mode <= varnu::kModeCount; ++mode) {
    for (std::size_t n = 0; n < inputs.size(); ++n) {
      const Bytes expected = Reference(inputs[n], {mode});
      for (std::size_t block : blocks) {
        for (int threads : {1, 3}) {
          if (threads > 1 && block < 3) continue;  // slow, and no piece to share out
          for (std::size_t max_read : {std::size_t{1}, std::size_t{5000}}) {
            const Streamed run = Stream(inputs[n], {mode}, block, threads, max_read);
            ASSERT_EQ(run.result.status, StreamStatus::kOk);
            ASSERT_EQ(run.result.bytes_written, expected.size());
            ASSERT_TRUE(run.sink.out == expected)
                << "mode " << mode << " input " << n << " block " << block << " threads "
                << threads << " reads up to " << max_read;
          }
        }
      }
    }
  }
}

// Each input through the chain in one stream against the pipe (each mode
// over the whole output of the one before), for the block sizes given, reads
// of twice a block and one byte, and one or three threads.
void ExpectChainEqualsThePipe(const std::vector<std::int32_t>& plain, bool utf8, const std::vector<Bytes>& inputs,
                              std::initializer_list<std::size_t> blocks) {
  std::string name;
  std::vector<StreamMode> chain;
  for (std::int32_t mode : plain) {
    name += std::to_string(mode) + " ";
    chain.push_back({mode, utf8});
  }
  for (std::size_t n = 0; n < inputs.size(); ++n) {
    Bytes expected = inputs[n];
    for (StreamMode mode : chain) expected = Reference(expected, mode);
    for (std::size_t block : blocks) {
      for (int threads : {1, 3}) {
        if (threads > 1 && block < 64) continue;  // slow, and little to share out
        Source source{&inputs[n]};
        source.max_read = block * 2 + 1;
        Sink sink;
        StreamOptions options;
        options.block_size = block;
        options.threads = threads;
        const StreamResult result =
            ConvertChain(chain.data(), chain.size(), ReadSource, &source, WriteSink, &sink, options);
        ASSERT_EQ(result.status, StreamStatus::kOk);
        ASSERT_TRUE(sink.out == expected) << "chain " << name << "input " << n << " block " << block
                                          << " threads " << threads;
      }
    }
  }
}

// A chain of modes gives the bytes of the pipe: each mode over the whole
// output of the one before. Every chain of two, and longer ones, over the
// inputs that stress the cuts, for block sizes, read patterns and threads.
TEST(Stream, ChainEqualsThePipeForEveryBlockSizeAndThreadCount) {
  const std::vector<Bytes> inputs = Inputs();
  std::vector<std::vector<std::int32_t>> chains;
  for (std::int32_t a = 1; a <= varnu::kModeCount; ++a)
    for (std::int32_t b = 1; b <= varnu::kModeCount; ++b) chains.push_back({a, b});
  chains.push_back({4, 1, 2, 6, 7});
  chains.push_back({7, 7, 7});
  for (const std::vector<std::int32_t>& chain : chains) {
    ExpectChainEqualsThePipe(chain, false, inputs, {1, 3, 64, 257, 4096});
  }
}

TEST(Stream, ChainReadFailureIsReported) {
  const Bytes input = Inputs()[9];
  const StreamMode chain[] = {{6}, {7}};
  Source source{&input};
  source.max_read = 100;
  source.fail_after = 7000;
  Sink sink;
  StreamOptions options;
  options.block_size = 512;
  const StreamResult result = ConvertChain(chain, 2, ReadSource, &source, WriteSink, &sink, options);
  EXPECT_EQ(result.status, StreamStatus::kReadFailed);
  EXPECT_EQ(result.error, EIO);
  EXPECT_LE(sink.out.size(), 7000u);
}

TEST(Stream, ManyThreadsEqualOneOnLargeRandomInput) {
  std::mt19937 random(7);
  Bytes input(3'000'000);
  for (auto& b : input) {
    // Mostly double-byte text with some ASCII and a rare NUL.
    const unsigned r = random() % 1000;
    b = r == 0 ? 0 : r < 250 ? static_cast<std::uint8_t>(0x20 + r % 0x5F)
                             : static_cast<std::uint8_t>(0x80 + random() % 0x80);
  }
  for (std::int32_t mode = 1; mode <= varnu::kModeCount; ++mode) {
    const Streamed one = Stream(input, {mode}, 1 << 16, 1, 1 << 20);
    ASSERT_TRUE(one.sink.out == Reference(input, {mode})) << "mode " << mode;
    for (int threads : {2, 4, 15}) {
      const Streamed many = Stream(input, {mode}, 1 << 16, threads, 1 << 20);
      EXPECT_TRUE(many.sink.out == one.sink.out) << "mode " << mode << " threads " << threads;
    }
  }
}

// Text with no two bytes below 0x80 in a row has no easy cut; the stream must
// still hand its output on block by block instead of holding it.
TEST(Stream, HoldsAtMostABlockAndACarryOfTextWithoutAsciiPairs) {
  Bytes katakana(1000000, 0xB1);  // mode 7 marks each on its own
  Bytes dense;
  for (int i = 0; i < 500000; ++i) dense.insert(dense.end(), {0xB9, 0xFA});
  Bytes parted = dense;  // mode 5's walks part at each 0x80, and no byte below 0x40 joins them
  for (std::size_t i = 0; i < parted.size(); i += 999) parted[i] = 0x80;
  for (const Bytes* input : {&katakana, &dense, &parted}) {
    for (std::int32_t mode : {1, 5, 6, 7}) {
      const Streamed run = Stream(*input, {mode}, 4096, 1, 4096);
      ASSERT_TRUE(run.sink.out == Reference(*input, {mode})) << "mode " << mode;
      EXPECT_LE(run.sink.most_held, 4096 + varnu::cli::kCarryLimit) << "mode " << mode;
    }
  }
}

TEST(Stream, ReadFailureStopsWithAConvertedPrefix) {
  const Bytes input = Inputs()[9];
  for (std::int32_t mode : {1, 6, 7}) {
    const Bytes expected = Reference(input, {mode});
    for (int threads : {1, 4}) {
      const Streamed run = Stream(input, {mode}, 512, threads, 100, 7000);
      EXPECT_EQ(run.result.status, StreamStatus::kReadFailed);
      EXPECT_EQ(run.result.error, EIO);
      EXPECT_LE(run.sink.out.size(), 7000u);
      EXPECT_TRUE(std::equal(run.sink.out.begin(), run.sink.out.end(), expected.begin()))
          << "mode " << mode << " threads " << threads;
    }
  }
}

TEST(Stream, WriteFailureStopsAndIsReported) {
  const Bytes input = Inputs()[8];
  for (int threads : {1, 4}) {
    const Streamed run = Stream(input, {1}, 256, threads, 1000, SIZE_MAX, 3);
    EXPECT_EQ(run.result.status, StreamStatus::kWriteFailed);
    EXPECT_EQ(run.result.error, ENOSPC);
    EXPECT_EQ(run.result.bytes_written, run.sink.out.size());
    EXPECT_LT(run.sink.out.size(), input.size());
  }
}

// UTF-8 text that stresses the cuts: characters that modes 3 and 4 change
// (three bytes), characters of two and four bytes, and ill-formed pieces that
// VarnuUtf8 leaves (truncated, overlong, surrogate, stray continuation bytes,
// bytes that begin nothing), with NULs and long runs of continuation bytes.
std::vector<Bytes> Utf8Inputs() {
  const std::vector<Bytes> tokens = {
      {0xE5, 0x9C, 0x8B}, {0xE9, 0xAB, 0x94}, {0xE5, 0x9B, 0xBD}, {0xE4, 0xBD, 0x93},  // 國體国体
      {0xE8, 0xAA, 0x9E}, {0xE8, 0xAF, 0xAD},                                        // 語语
      {0x41}, {0x0A}, {0}, {0xC3, 0xA9}, {0xF0, 0x9F, 0x98, 0x80},
      {0xE5, 0x9C}, {0xE5}, {0x8B}, {0x9C, 0x8B}, {0xE0, 0x80, 0x80}, {0xED, 0xA0, 0x80},
      {0xFF}, {0xC0, 0xAF}, {0xF4, 0x90, 0x80, 0x80}};
  std::mt19937 random(20261223);
  auto pick = [&](std::size_t count, std::size_t first_token, std::size_t token_count) {
    Bytes text;
    for (std::size_t i = 0; i < count; ++i) {
      const Bytes& token = tokens[first_token + random() % token_count];
      text.insert(text.end(), token.begin(), token.end());
    }
    return text;
  };
  std::vector<Bytes> inputs = {{}, {0xE5}, {0xE5, 0x9C}, {0xE5, 0x9C, 0x8B}, {0x8B, 0x8B, 0x8B, 0x8B}};
  inputs.push_back(pick(8000, 0, 6));              // dense, every character changes
  inputs.push_back(pick(8000, 0, tokens.size()));  // everything mixed
  Bytes bytes(20000);  // raw bytes of leads, continuations, ASCII and NUL
  const Bytes alphabet = {0xE5, 0xE9, 0x9C, 0x8B, 0xAB, 0x94, 0xBD, 0x41, 0, 0xF0, 0xC3};
  for (auto& b : bytes) b = alphabet[random() % alphabet.size()];
  inputs.push_back(bytes);
  Bytes runs = pick(500, 0, 6);
  runs.insert(runs.end(), 70000, 0x8B);  // no lead for longer than any carry
  const Bytes more = pick(500, 0, 6);
  runs.insert(runs.end(), more.begin(), more.end());
  inputs.push_back(runs);
  return inputs;
}

TEST(Stream, Utf8EqualsOneCallPerStringForEveryBlockSizeAndThreadCount) {
  const std::vector<Bytes> inputs = Utf8Inputs();
  for (StreamMode mode : {StreamMode{3, true}, StreamMode{4, true}}) {
    for (std::size_t n = 0; n < inputs.size(); ++n) {
      const Bytes expected = Reference(inputs[n], {mode});
      for (std::size_t block : {1, 2, 3, 4, 5, 7, 64, 257, 4096, 65536}) {
        for (int threads : {1, 3}) {
          if (threads > 1 && block < 3) continue;
          for (std::size_t max_read : {std::size_t{1}, std::size_t{5000}}) {
            const Streamed run = Stream(inputs[n], {mode}, block, threads, max_read);
            ASSERT_EQ(run.result.status, StreamStatus::kOk);
            ASSERT_TRUE(run.sink.out == expected)
                << "mode " << mode.mode << " input " << n << " block " << block
                << " threads " << threads << " reads up to " << max_read;
            // The carry of UTF-8 text is at most three bytes.
            if (threads == 1) {
              EXPECT_LE(run.sink.most_held, block + 3) << "input " << n << " block " << block;
            }
          }
        }
      }
    }
  }
  // The inputs do change: a stream that converted nothing would pass above.
  EXPECT_NE(Reference(inputs[5], {3, true}), inputs[5]);
  EXPECT_NE(Reference(inputs[5], {4, true}), inputs[5]);
}

// Text dense with the phrases that decide a character's form, in GBK or
// UTF-8, with a space, tab or line end every few dozen characters, a NUL now
// and then, and stray bytes: the cuts fall after the blanks.
Bytes PhraseText(bool utf8, std::uint32_t seed) {
  static const char* const kWords[] = {"头发", "发展", "皇后", "后来", "干部", "干燥", "面条", "面对",
                                       "理发", "头发很长", "以后", "中国", "文字", "，", "。", "a"};
  static const char* const kGbkWords[] = {"\xcd\xb7\xb7\xa2", "\xb7\xa2\xd5\xb9", "\xbb\xca\xba\xf3",
                                          "\xba\xf3\xc0\xb4", "\xb8\xc9\xb2\xbf", "\xb8\xc9\xd4\xef",
                                          "\xc3\xe6\xcc\xf5", "\xc3\xe6\xb6\xd4", "\xc0\xed\xb7\xa2",
                                          "\xcd\xb7\xb7\xa2\xba\xdc\xb3\xa4", "\xd2\xd4\xba\xf3",
                                          "\xd6\xd0\xb9\xfa", "\xce\xc4\xd7\xd6", "\xa3\xac", "\xa1\xa3", "a"};
  std::mt19937 random(seed);
  Bytes text;
  for (int i = 0; i < 3000; ++i) {
    const std::size_t w = random() % 16;
    const char* word = utf8 ? kWords[w] : kGbkWords[w];
    text.insert(text.end(), word, word + std::char_traits<char>::length(word));
    const unsigned r = random() % 40;
    if (r == 0) text.push_back('\n');
    if (r == 1) text.push_back(' ');
    if (r == 2) text.push_back('\t');
    if (r == 3 && i % 11 == 0) text.push_back(0);
    if (r == 4 && i % 13 == 0) text.push_back(0xB0);  // a stray byte
  }
  return text;
}

TEST(Stream, PhrasesEqualOneCallPerStringForEveryBlockSize) {
  for (bool utf8 : {false, true}) {
    for (std::int32_t mode : varnu::cli::PhraseModes()) {
      // t2s reads traditional text: the simplified text through s2t.
      const std::int32_t s2t = varnu::cli::PhraseModes()[0];
      Bytes input = PhraseText(utf8, static_cast<std::uint32_t>(mode));
      if (varnu::cli::ModeName(mode)[0] != 's') input = Reference(input, {s2t, utf8});
      const Bytes expected = Reference(input, {mode, utf8});
      // Those between simplified and traditional text change it (those
      // between traditional forms may find little to change here).
      const std::string name = varnu::cli::ModeName(mode);
      if (name[0] == 's' || name.back() == 's') {
        ASSERT_NE(expected, input) << name;
      }
      for (std::size_t block : {1, 3, 64, 257, 4096}) {
        for (int threads : {1, 3}) {
          if (threads > 1 && block < 64) continue;
          const Streamed run = Stream(input, {mode, utf8}, block, threads, block * 2 + 1);
          ASSERT_EQ(run.result.status, StreamStatus::kOk);
          std::size_t at = 0;
          while (at < run.sink.out.size() && at < expected.size() && run.sink.out[at] == expected[at]) ++at;
          ASSERT_TRUE(run.sink.out == expected) << "mode " << mode << " utf8 " << utf8 << " block " << block
                                                << " threads " << threads << ": differs at byte " << at;
        }
      }
    }
  }
  // In a chain with the code-page modes, as the pipe.
  ExpectChainEqualsThePipe({varnu::cli::PhraseModes()[0], 1}, false, {PhraseText(false, 5)}, {1, 64, 4096});
  ExpectChainEqualsThePipe({2, varnu::cli::PhraseModes()[1]}, false, {PhraseText(false, 6)}, {1, 64, 4096});
}

TEST(Stream, Utf8ChainEqualsThePipe) {
  const std::vector<Bytes> inputs = Utf8Inputs();
  const std::vector<std::vector<std::int32_t>> chains = {{3, 4}, {4, 3}, {4, 4, 3}};
  for (const std::vector<std::int32_t>& chain : chains) ExpectChainEqualsThePipe(chain, true, inputs, {1, 3, 64, 4096});
}

}  // namespace
