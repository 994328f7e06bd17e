// What judge_bench and judge_utf8_bench share: a corpus file read whole,
// the judgement fed it in 256 KiB pieces as the command reads it, and the
// median of the rounds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/judge.h"

namespace varnu::bench {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

inline volatile int g_sink;

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The whole file into `text`; false if it cannot be opened.
inline bool ReadCorpus(const std::string& path, Bytes& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The seconds one judgement of `text` as `source` takes.
inline double JudgeOnce(const Bytes& text, cli::Encoding source) {
  const auto start = Clock::now();
  cli::JudgeState state;
  cli::StartJudgement(state);
  constexpr std::size_t kPiece = 256 * 1024;
  for (std::size_t at = 0; at < text.size(); at += kPiece)
    cli::FeedJudgement(state, text.data() + at, std::min(kPiece, text.size() - at));
  g_sink = static_cast<int>(cli::Judge(state, source, true).refused);
  return Seconds(start);
}

}  // namespace varnu::bench
