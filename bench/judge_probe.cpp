// Prints the encoding judgement of texts, for bench/judge_eval.py.
//
//   judge_probe FILE...   one line per file
//   judge_probe -         records from standard input: a decimal byte count,
//                         a newline, that many bytes; one line per record
//
// A line: the likely encoding, its confidence, then for each source (GBK,
// BIG5, Shift-JIS, UTF-8 as --utf8 reads it) "-" when accepted or the
// encoding that won, with "@LINE" after it when only a stretch from that
// line on reads as it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/judge.h"

using varnu::cli::Encoding;

namespace {

void Print(const std::vector<unsigned char>& text) {
  varnu::cli::JudgeState state;
  varnu::cli::StartJudgement(state);
  varnu::cli::FeedJudgement(state, text.data(), text.size());
  const auto any = varnu::cli::Judge(state, Encoding::kGbk, true);
  std::printf("%s %d", varnu::cli::EncodingName(any.likely), any.confidence);
  for (Encoding source : {Encoding::kGbk, Encoding::kBig5, Encoding::kSjis, Encoding::kUtf8}) {
    const auto j = varnu::cli::Judge(state, source, true);
    if (!j.refused)
      std::printf(" -");
    else if (j.mixed)
      std::printf(" %s@%llu", varnu::cli::EncodingName(j.instead), static_cast<unsigned long long>(j.change_line));
    else
      std::printf(" %s", varnu::cli::EncodingName(j.instead));
  }
  if (std::getenv("JUDGE_COSTS") != nullptr) {  // the readings' costs in bits (GBK's the cheaper of Chinese and Japanese), for tuning
    long long cost[varnu::cli::kJudgeReadings];
    for (int r = 0; r < varnu::cli::kJudgeReadings; ++r)
      cost[r] = state.settled ? state.verdict_cost[r] : state.cost[r];
    const long long japanese = state.settled ? state.verdict_gbk_japanese : state.gbk_japanese;
    cost[0] += japanese < 0 ? japanese : 0;
    for (long long c : cost) std::printf(" %.1f", static_cast<double>(c) / 4);
  }
  std::printf("\n");
}

bool ReadFile(const char* path, std::vector<unsigned char>* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  unsigned char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "-") {
    std::vector<unsigned char> text;
    unsigned long size;
    while (std::scanf("%lu", &size) == 1) {
      if (std::getchar() != '\n') return 2;
      text.resize(size);
      if (size > 0 && std::fread(text.data(), 1, size, stdin) != size) return 2;
      Print(text);
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::vector<unsigned char> text;
    if (!ReadFile(argv[i], &text)) {
      std::fprintf(stderr, "judge_probe: cannot read %s\n", argv[i]);
      return 1;
    }
    Print(text);
  }
  return 0;
}
