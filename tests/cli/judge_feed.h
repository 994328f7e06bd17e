#pragma once
// The judgement's tests feed texts through these: a text in pieces of a
// given size (every size must give the same verdict), and byte literals
// that may hold NULs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/judge.h"

namespace varnu::cli::judge_feed {

using Bytes = std::string;

template <std::size_t N>
Bytes B(const char (&literal)[N]) {
  return Bytes(literal, N - 1);
}

inline JudgeState Fed(const Bytes& text, std::size_t piece = SIZE_MAX) {
  JudgeState state;
  StartJudgement(state);
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = std::min(piece, text.size() - at);
    FeedJudgement(state, p + at, n);
    at += n;
  }
  return state;
}

inline Judgement JudgeText(const Bytes& text, Encoding source) { return Judge(Fed(text), source, true); }

}  // namespace varnu::cli::judge_feed
