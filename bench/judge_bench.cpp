// The speed of the command's encoding judgement beside Varnu's conversion
// of the same bytes, on the corpora of bench/make_corpora.py.
//
//   judge_bench [--corpus=DIR] [--rounds=N]
//
// For each corpus: MB/s (10^6 bytes a second, median of the rounds) of the
// judgement fed the whole file in 256 KiB pieces as the command reads it,
// of VarnuBuffer in the mode that reads the corpus's page, and the
// judgement's time as a share of the conversion's; then the MB/s of the
// full scoring of the window alone (the first KiB, scored in every reading
// before the first checkpoint, judged afresh many times). The files are
// read whole first; neither side's time includes reading.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/judge_timing.h"
#include "cli/judge.h"
#include "varnu.h"

namespace {

using namespace varnu::bench;

// The first KiB, judged `times` times afresh.
double WindowOnce(const Bytes& text, int times) {
  const std::size_t size = std::min<std::size_t>(text.size(), varnu::cli::kJudgeCheckpoint - 1);
  const auto start = Clock::now();
  for (int t = 0; t < times; ++t) {
    varnu::cli::JudgeState state;
    varnu::cli::StartJudgement(state);
    varnu::cli::FeedJudgement(state, text.data(), size);
    g_sink = static_cast<int>(state.cost[0]);
  }
  return Seconds(start) / times;
}

double ConvertOnce(const Bytes& text, Bytes& buffer, int mode) {
  std::memcpy(buffer.data(), text.data(), text.size());
  const auto start = Clock::now();
  g_sink = VarnuBuffer(buffer.data(), buffer.size(), mode);
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = VARNU_DEFAULT_CORPUS;
  int rounds = 9;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--corpus=", 0) == 0) dir = arg.substr(9);
    else if (arg.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(arg.c_str() + 9));
    else {
      std::fprintf(stderr, "usage: judge_bench [--corpus=DIR] [--rounds=N]\n");
      return 2;
    }
  }
  const struct {
    const char* name;
    int mode;
  } corpora[] = {{"gbk-simp-mixed", 1}, {"gbk-simp-dense", 1}, {"gbk-trad-mixed", 3}, {"gbk-trad-dense", 3},
                 {"ja-gbk-mixed", 6},   {"ja-gbk-dense", 6},   {"big5-mixed", 2},     {"big5-dense", 2},
                 {"sjis-mixed", 7},     {"sjis-dense", 7},     {"ascii", 1}};
  std::printf("%-16s %6s %12s %12s %8s %12s\n", "corpus", "MiB", "judge MB/s", "mode MB/s", "share", "window MB/s");
  int found = 0;
  for (const auto& c : corpora) {
    Bytes text;
    if (!ReadCorpus(dir + "/" + c.name + ".txt", text)) continue;
    ++found;
    Bytes buffer(text.size());
    std::vector<double> judge, convert, window;
    for (int r = 0; r < rounds; ++r) {
      judge.push_back(JudgeOnce(text, varnu::cli::Encoding::kGbk));
      convert.push_back(ConvertOnce(text, buffer, c.mode));
      window.push_back(WindowOnce(text, 1000));
    }
    const double j = Median(judge), v = Median(convert), w = Median(window);
    std::printf("%-16s %6.1f %12.0f %12.0f %7.1f%% %12.0f\n", c.name, text.size() / 1048576.0,
                text.size() / j / 1e6, text.size() / v / 1e6, 100 * j / v,
                std::min<std::size_t>(text.size(), varnu::cli::kJudgeCheckpoint - 1) / w / 1e6);
  }
  if (found == 0) {
    std::fprintf(stderr, "judge_bench: no corpora in %s (python3 bench/make_corpora.py)\n", dir.c_str());
    return 1;
  }
  return 0;
}
