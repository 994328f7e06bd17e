// Every kernel of every mode beside memcpy and the byte loop, in one
// interleaved run: each round times each contender once on the same text,
// so a burst of load on a shared machine touches all of them alike, and
// the ratios of each round are taken before the medians. No dependencies
// beyond the engine: it builds for i686 Linux and 32-bit Windows too.
//
//   varnu_rounds [--corpus=DIR] [--rounds=N] [--mib=M] [--tsv=FILE]
//   varnu_rounds --kernels
//
// For each mode and corpus it prints the median GB/s (10^9 bytes of input
// per second) of memcpy, each available kernel and the entry Varnu, and
// each one's median ratio to memcpy and to the byte loop ("scalar": one
// pair-table load per unit) of the same round. With --kernels it prints
// only the kernels of both families that this build and processor run, and
// the one each entry chooses.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/kernels.h"
#include "engine/utf8.h"
#include "varnu.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool Load(const std::string& path, std::size_t limit, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (out.size() > limit) {
    std::size_t cut = limit;
    while (cut > 0 && out[cut - 1] != '\n') --cut;  // whole lines
    out.resize(cut);
  }
  for (std::uint8_t& b : out)
    if (b == 0) b = ' ';  // a 0x00 would end the string early
  return true;
}

struct Contender {
  std::string name;
  int kernel;  // index into kAllKernels; -1 memcpy, -2 the entry Varnu
};

// Seconds to convert (or copy) `input` once; the copy into `buffer` is untimed.
double TimeOnce(const Contender& c, const Bytes& input, Bytes& buffer, Bytes& to, int mode) {
  const std::size_t n = input.size();
  std::memcpy(buffer.data(), input.data(), n);
  buffer[n] = 0;
  const auto t0 = std::chrono::steady_clock::now();
  if (c.kernel == -1)
    std::memcpy(to.data(), buffer.data(), n);
  else if (c.kernel == -2)
    Varnu(buffer.data(), mode);
  else
    varnu::RunKernel(varnu::kAllKernels[c.kernel], buffer.data(), mode);
  const auto t1 = std::chrono::steady_clock::now();
  // Keep the work observable.
  volatile std::uint8_t sink = c.kernel == -1 ? to[n / 2] : buffer[n / 2];
  (void)sink;
  return std::chrono::duration<double>(t1 - t0).count();
}

void PrintKernels() {
  std::string pages, utf8;
  for (varnu::Kernel k : varnu::kAllKernels) {
    if (varnu::KernelAvailable(k)) pages += std::string(" ") + varnu::KernelName(k);
    if (varnu::Utf8KernelAvailable(k)) utf8 += std::string(" ") + varnu::KernelName(k);
  }
  std::printf("Varnu: %s (available:%s)\nVarnuUtf8: %s (available:%s)\n", varnu::KernelName(varnu::PreferredKernel()),
              pages.c_str(), varnu::KernelName(varnu::PreferredUtf8Kernel()), utf8.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "bench/corpus", tsv_path;
  int rounds = 15;
  std::size_t mib = 16;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--corpus=", 0) == 0) dir = a.substr(9);
    else if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
    else if (a.rfind("--mib=", 0) == 0) mib = static_cast<std::size_t>(std::max(1, std::atoi(a.c_str() + 6)));
    else if (a.rfind("--tsv=", 0) == 0) tsv_path = a.substr(6);
    else if (a == "--kernels") {
      PrintKernels();
      return 0;
    }
    else {
      std::fprintf(stderr, "usage: varnu_rounds [--corpus=DIR] [--rounds=N] [--mib=M] [--tsv=FILE] | --kernels\n");
      return 2;
    }
  }
  std::vector<Contender> contenders = {{"memcpy", -1}};
  int scalar = -1;
  for (int k = 0; k < static_cast<int>(std::size(varnu::kAllKernels)); ++k)
    if (varnu::KernelAvailable(varnu::kAllKernels[k])) {
      if (varnu::kAllKernels[k] == varnu::Kernel::kScalar) scalar = static_cast<int>(contenders.size());
      contenders.push_back({varnu::KernelName(varnu::kAllKernels[k]), k});
    }
  contenders.push_back({"Varnu", -2});

  struct Case {
    int mode;
    const char* corpus;
  };
  const Case cases[] = {{1, "gbk-simp-mixed"}, {1, "gbk-simp-dense"}, {1, "ascii"},         {2, "big5-mixed"},
                        {2, "big5-dense"},     {3, "gbk-trad-mixed"}, {3, "gbk-trad-dense"}, {4, "gbk-simp-mixed"},
                        {4, "gbk-simp-dense"}, {5, "big5-mixed"},     {5, "big5-dense"},     {6, "ja-gbk-mixed"},
                        {6, "ja-gbk-dense"},   {7, "sjis-mixed"},     {7, "sjis-dense"}};
  FILE* tsv = tsv_path.empty() ? nullptr : std::fopen(tsv_path.c_str(), "w");
  if (tsv) std::fprintf(tsv, "mode\tcorpus\tcontender\tGB/s\tto_memcpy\tto_scalar\n");
  std::printf("preferred kernel: %s; %d rounds, up to %zu MiB a corpus; median GB/s (x memcpy, x scalar)\n",
              varnu::KernelName(varnu::PreferredKernel()), rounds, mib);
  bool any = false;
  for (const Case& c : cases) {
    Bytes input;
    if (!Load(dir + "/" + c.corpus + ".txt", mib << 20, input)) continue;
    any = true;
    Bytes buffer(input.size() + 1), to(input.size() + 1);
    std::vector<std::vector<double>> rate(contenders.size()), to_memcpy(contenders.size()),
        to_scalar(contenders.size());
    for (int r = 0; r < rounds; ++r) {
      std::vector<double> s(contenders.size());
      // A different order each round, so no contender always follows another.
      for (std::size_t j = 0; j < contenders.size(); ++j) {
        const std::size_t k = (j + static_cast<std::size_t>(r)) % contenders.size();
        s[k] = TimeOnce(contenders[k], input, buffer, to, c.mode);
      }
      for (std::size_t k = 0; k < contenders.size(); ++k) {
        rate[k].push_back(static_cast<double>(input.size()) / s[k] / 1e9);
        to_memcpy[k].push_back(s[0] / s[k]);
        if (scalar >= 0) to_scalar[k].push_back(s[static_cast<std::size_t>(scalar)] / s[k]);
      }
    }
    std::printf("mode %d %-15s", c.mode, c.corpus);
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      const double g = Median(rate[k]), m = Median(to_memcpy[k]), b = scalar >= 0 ? Median(to_scalar[k]) : 0;
      if (k == 0)
        std::printf("  %s %.2f", contenders[k].name.c_str(), g);
      else
        std::printf("  %s %.2f (%.2fx, %.2fx)", contenders[k].name.c_str(), g, m, b);
      if (tsv) std::fprintf(tsv, "%d\t%s\t%s\t%.3f\t%.3f\t%.3f\n", c.mode, c.corpus, contenders[k].name.c_str(), g, m, b);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  if (tsv) std::fclose(tsv);
  if (!any) {
    std::fprintf(stderr, "varnu_rounds: no corpora in %s; run bench/make_corpora.py first\n", dir.c_str());
    return 1;
  }
  return 0;
}
