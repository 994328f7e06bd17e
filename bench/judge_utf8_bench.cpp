// The speed of the judgement of UTF-8 text (--utf8) beside the conversions
// of the same bytes, on the UTF-8 corpora of bench/make_corpora.py.
//
//   judge_utf8_bench [--corpus=DIR] [--rounds=N] [FILE...]
//
// For each NAME.utf8 of the corpus (or each FILE): MB/s (10^6 bytes a
// second, median of the rounds) of the judgement fed the whole file in
// 256 KiB pieces as the command reads it, of VarnuUtf8Buffer in mode 4 and
// of VarnuPhrasesUtf8Buffer in s2t, one thread each, and the judgement's
// time as a share of each. The files are read whole first; neither side's
// time includes reading.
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

double ConvertOnce(const Bytes& text, Bytes& buffer, bool phrases) {
  std::memcpy(buffer.data(), text.data(), text.size());
  const auto start = Clock::now();
  g_sink = phrases ? VarnuPhrasesUtf8Buffer(buffer.data(), buffer.size(), VarnuS2t)
                   : VarnuUtf8Buffer(buffer.data(), buffer.size(), 4);
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = VARNU_DEFAULT_CORPUS;
  int rounds = 9;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--corpus=", 0) == 0) dir = arg.substr(9);
    else if (arg.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(arg.c_str() + 9));
    else if (arg.rfind("--", 0) != 0) files.push_back(arg);
    else {
      std::fprintf(stderr, "usage: judge_utf8_bench [--corpus=DIR] [--rounds=N] [FILE...]\n");
      return 2;
    }
  }
  if (files.empty())
    for (const char* name : {"gbk-simp-mixed", "gbk-simp-dense", "gbk-trad-mixed", "gbk-trad-dense", "ja-gbk-mixed",
                             "big5-mixed", "big5-dense", "sjis-mixed", "sjis-dense"})
      files.push_back(dir + "/" + name + ".utf8");
  std::printf("%-24s %6s %12s %12s %8s %12s %8s\n", "file", "MiB", "judge MB/s", "mode 4 MB/s", "share",
              "s2t MB/s", "share");
  int found = 0;
  for (const std::string& file : files) {
    Bytes text;
    if (!ReadCorpus(file, text)) continue;
    ++found;
    Bytes buffer(text.size());
    std::vector<double> judge, mode, phrases;
    for (int r = 0; r < rounds; ++r) {
      judge.push_back(JudgeOnce(text, varnu::cli::Encoding::kUtf8));
      mode.push_back(ConvertOnce(text, buffer, false));
      phrases.push_back(ConvertOnce(text, buffer, true));
    }
    const double j = Median(judge), m = Median(mode), p = Median(phrases);
    const std::string name = file.substr(file.find_last_of('/') + 1);
    std::printf("%-24s %6.1f %12.0f %12.0f %7.1f%% %12.0f %7.1f%%\n", name.c_str(), text.size() / 1048576.0,
                text.size() / j / 1e6, text.size() / m / 1e6, 100 * j / m, text.size() / p / 1e6, 100 * j / p);
  }
  if (found == 0) {
    std::fprintf(stderr, "judge_utf8_bench: no UTF-8 corpora in %s (python3 bench/make_corpora.py)\n", dir.c_str());
    return 1;
  }
  return 0;
}
