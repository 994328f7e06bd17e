// The speed of VarnuPhrasesUtf8 and VarnuPhrases beside VarnuUtf8 and Varnu
// modes 4 and 3 (one character at a time, by the CP936 pairs), in process on
// one core: each function converts a fresh copy of the corpus, the two of a
// row in turn, and the best of five rounds counts; the ratio is the phrase
// conversion's speed over the other's. The last row sets GBK s2t beside
// itself with the memo of matches turned off.
//   phrases_bench [CORPUS_DIR]
// Reads gbk-simp-dense and gbk-trad-dense, .utf8 and .txt (bench/make_corpora.py).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/phrases/match_memo.h"
#include "varnu.h"

namespace {

#ifdef VARNU_X86_64
// VarnuPhrases with the GBK path's memo of matches turned off.
int32_t VARNU_CALL PhrasesWithoutMemo(unsigned char* text, int32_t conversion) {
  const std::size_t usual = varnu::phrase::MatchesRememberedFrom();
  varnu::phrase::RememberMatchesFrom(~std::size_t(0));
  const int32_t result = VarnuPhrases(text, conversion);
  varnu::phrase::RememberMatchesFrom(usual);
  return result;
}
#endif

using Function = int32_t(VARNU_CALL*)(unsigned char*, int32_t);

std::vector<unsigned char> Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(data.begin(), data.end(), static_cast<unsigned char>(0), static_cast<unsigned char>(' '));
  return data;
}

double BestMBs(Function function, int32_t argument, const std::vector<unsigned char>& text, int rounds) {
  std::vector<unsigned char> copy(text.size() + 1);
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    std::memcpy(copy.data(), text.data(), text.size());
    copy[text.size()] = 0;
    const auto start = std::chrono::steady_clock::now();
    function(copy.data(), argument);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return text.size() / best / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : VARNU_DEFAULT_CORPUS;
  // A phrase conversion and the one-character conversion beside it, measured
  // in turn round after round, so that both see the same machine.
  struct Row {
    const char* corpus;
    const char* what;
    Function function;
    int32_t argument;
    const char* beside;
    Function beside_function;
    int32_t beside_argument;
  };
  const Row rows[] = {
      {"gbk-simp-dense.txt", "VarnuPhrases s2t", &VarnuPhrases, VarnuS2t, "Varnu mode 4", &Varnu, GBKSToC},
      {"gbk-trad-dense.txt", "VarnuPhrases t2s", &VarnuPhrases, VarnuT2s, "Varnu mode 3", &Varnu, GBKCToS},
      {"gbk-simp-dense.utf8", "VarnuPhrasesUtf8 s2t", &VarnuPhrasesUtf8, VarnuS2t, "VarnuUtf8 mode 4", &VarnuUtf8,
       GBKSToC},
      {"gbk-trad-dense.utf8", "VarnuPhrasesUtf8 t2s", &VarnuPhrasesUtf8, VarnuT2s, "VarnuUtf8 mode 3", &VarnuUtf8,
       GBKCToS},
      {"gbk-simp-dense.utf8", "VarnuPhrasesUtf8 s2tw", &VarnuPhrasesUtf8, VarnuS2tw, "VarnuUtf8 mode 4", &VarnuUtf8,
       GBKSToC},
      {"gbk-simp-dense.utf8", "VarnuPhrasesUtf8 s2twp", &VarnuPhrasesUtf8, VarnuS2twp, "VarnuUtf8 mode 4", &VarnuUtf8,
       GBKSToC},
      {"gbk-trad-dense.utf8", "VarnuPhrasesUtf8 tw2s", &VarnuPhrasesUtf8, VarnuTw2s, "VarnuUtf8 mode 3", &VarnuUtf8,
       GBKCToS},
      {"gbk-trad-dense.utf8", "VarnuPhrasesUtf8 tw2sp", &VarnuPhrasesUtf8, VarnuTw2sp, "VarnuUtf8 mode 3", &VarnuUtf8,
       GBKCToS},
      {"gbk-trad-dense.txt", "VarnuPhrases t2tw", &VarnuPhrases, VarnuT2tw, "Varnu mode 3", &Varnu, GBKCToS},
      {"gbk-trad-dense.txt", "VarnuPhrases t2jp", &VarnuPhrases, VarnuT2jp, "Varnu mode 3", &Varnu, GBKCToS},
      {"gbk-trad-dense.txt", "VarnuPhrases jp2t", &VarnuPhrases, VarnuJp2t, "Varnu mode 3", &Varnu, GBKCToS},
#ifdef VARNU_X86_64
      {"gbk-simp-dense.txt", "VarnuPhrases s2t", &VarnuPhrases, VarnuS2t, "s2t without memo", &PhrasesWithoutMemo,
       VarnuS2t},
#endif
  };
  std::printf("%-20s %-24s %8s %-18s %8s %6s\n", "corpus", "function", "MB/s", "beside", "MB/s", "ratio");
  for (const Row& row : rows) {
    const std::vector<unsigned char> text = Load(dir + "/" + row.corpus);
    if (text.empty()) {
      std::fprintf(stderr, "phrases_bench: cannot read %s/%s\n", dir.c_str(), row.corpus);
      return 1;
    }
    double phrases = 0, beside = 0;
    for (int round = 0; round < 5; ++round) {
      phrases = std::max(phrases, BestMBs(row.function, row.argument, text, 1));
      beside = std::max(beside, BestMBs(row.beside_function, row.beside_argument, text, 1));
    }
    std::printf("%-20s %-24s %8.1f %-18s %8.1f %6.2f\n", row.corpus, row.what, phrases, row.beside, beside,
                phrases / beside);
  }
  return 0;
}
