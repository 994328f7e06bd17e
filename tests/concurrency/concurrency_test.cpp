// Many threads converting their own buffers in every mode at once get the
// same bytes as one thread. Built under ThreadSanitizer by
// tools/test-sanitizers.sh, where any data race fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <latch>
#include <random>
#include <thread>
#include <vector>

#include "tables/conversions.h"
#include "varnu.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Job {
  int32_t mode;
  Bytes input;     // with its terminator
  Bytes expected;  // converted by one thread, before any other thread runs
};

// Text that reaches every branch of the passes: ASCII, pairs of every lead
// and trail byte, and lone lead bytes; no NUL inside.
Bytes MixedText(std::mt19937& rng, std::size_t size) {
  Bytes text(size);
  for (auto& b : text) {
    const unsigned r = rng();
    b = r % 3 == 0 ? static_cast<std::uint8_t>(0x20 + (r >> 8) % 0x5F) : static_cast<std::uint8_t>(0x40 + (r >> 8) % 0xC0);
  }
  text.push_back(0);
  return text;
}

std::vector<Job> MakeJobs() {
  std::mt19937 rng(2024);
  std::vector<Job> jobs;
  for (int32_t mode = 1; mode <= varnu::kModeCount; ++mode) {
    for (int i = 0; i < 3; ++i) {
      // Mode 6 searches a table for every unit: smaller texts keep it quick.
      Job job{mode, MixedText(rng, mode == 6 ? 300 + 37 * i : 4000 + 511 * i), {}};
      job.expected = job.input;
      EXPECT_EQ(Varnu(job.expected.data(), mode), 1);
      jobs.push_back(std::move(job));
    }
  }
  return jobs;
}

TEST(Concurrency, ThreadsConvertingTheirOwnBuffersMatchOneThread) {
  const std::vector<Job> jobs = MakeJobs();
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 8u, 16u);
  constexpr int kRounds = 16;
  std::atomic<int> mismatches{0};
  std::atomic<int> conversions{0};
  std::latch start(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      Bytes buffer;
      start.arrive_and_wait();  // all threads convert at the same time
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < jobs.size(); ++k) {
          const Job& job = jobs[(k + t * 5 + round) % jobs.size()];  // each thread its own order
          buffer = job.input;
          if (Varnu(buffer.data(), job.mode) != 1 || buffer != job.expected) ++mismatches;
          ++conversions;
        }
      }
    });
  }
  for (auto& thread : pool) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(conversions.load(), static_cast<int>(threads * kRounds * jobs.size()));
}

// Threads that share nothing but a rejected mode or a null text get the
// same answers as one thread.
TEST(Concurrency, RejectedModesAndNullTextsFromManyThreads) {
  constexpr int32_t kModes[] = {0, varnu::kModeCount + 1, -1, INT32_MIN, 1, 4, varnu::kModeCount};
  std::atomic<int> wrong{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 8; ++t) {
    pool.emplace_back([&] {
      Bytes text = {0xB9, 0xFA, 'A', 0};
      for (int i = 0; i < 1000; ++i) {
        for (int32_t mode : kModes) {
          const bool valid = mode >= 1 && mode <= varnu::kModeCount;
          if (Varnu(nullptr, mode) != (valid ? 1 : 0)) ++wrong;
          if (!valid && (Varnu(text.data(), mode) != 0 || text != Bytes{0xB9, 0xFA, 'A', 0})) ++wrong;
        }
      }
    });
  }
  for (auto& thread : pool) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
