// In-process throughput of every mode on the corpora of bench/make_corpora.py,
// for each kernel and for the plain passes, beside memcpy and memchr.
//
//   varnu_bench [--corpus=DIR] [Google Benchmark flags]
//
// Each iteration copies the corpus into the buffer (not timed) and converts
// it in place (timed). GB/s is 10^9 bytes of input per second; B/cycle is
// shown where the processor's cycle counter can be read (perf_event).
// glibc's iconv(3) runs in process on the same text as the nearest peer of
// the code-page modes (its output to a buffer of its own). VarnuUtf8 runs
// modes 3 and 4 on the UTF-8 forms of the corpora (NAME.utf8), with each of
// its kernels, beside memcpy of the same bytes. VarnuBuffer runs each mode on
// the mixed corpus cut into short texts (NAME/short-texts: whole characters,
// 20 to 200 bytes, a NUL after each), by the entry and by each kernel.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/buffer.h"
#include "engine/kernels.h"
#include "engine/unit_scan.h"
#include "engine/utf8.h"
#include "reference/passes.h"
#include "tables/cell_tables.h"
#include "tables/pair_tables.h"
#include "varnu.h"

namespace {

using Runner = void (*)(std::uint8_t*, int);

struct Corpus {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// Cycles of this thread in user mode, where the kernel lets us count them.
class CycleCounter {
 public:
  CycleCounter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_CPU_CYCLES;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~CycleCounter() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::uint64_t Read() const {
    std::uint64_t value = 0;
    if (fd_ >= 0 && read(fd_, &value, sizeof value) != sizeof value) value = 0;
    return value;
  }

 private:
  int fd_;
};

void RunPlain(std::uint8_t* text, int mode) { varnu::RunPlainPasses(text, mode); }

void RunEntry(std::uint8_t* text, int mode) { Varnu(text, mode); }

template <varnu::Kernel kKernel>
void RunWith(std::uint8_t* text, int mode) {
  varnu::RunKernel(kKernel, text, mode);
}

// Times `body` on a fresh copy of `input` per iteration.
template <class Body>
void Measure(benchmark::State& state, const std::vector<std::uint8_t>& input, Body body) {
  const std::size_t n = input.size();
  std::vector<std::uint8_t> buffer(n + 1);
  CycleCounter cycles;
  double seconds = 0;
  std::uint64_t cycle_total = 0;
  for (auto _ : state) {
    std::memcpy(buffer.data(), input.data(), n);
    buffer[n] = 0;
    const std::uint64_t c0 = cycles.Read();
    const auto t0 = std::chrono::steady_clock::now();
    body(buffer.data());
    const auto t1 = std::chrono::steady_clock::now();
    cycle_total += cycles.Read() - c0;
    benchmark::DoNotOptimize(buffer.data());
    const double s = std::chrono::duration<double>(t1 - t0).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  const double bytes = static_cast<double>(n) * static_cast<double>(state.iterations());
  state.counters["GB/s"] = bytes / seconds / 1e9;
  if (cycles.ok() && cycle_total > 0) state.counters["B/cycle"] = bytes / static_cast<double>(cycle_total);
}

std::vector<std::uint8_t> Head(const std::vector<std::uint8_t>& bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes;
  std::size_t cut = limit;
  while (cut > 0 && bytes[cut - 1] != '\n') --cut;  // keep whole lines
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)};
}

bool Load(const std::string& dir, const std::string& name, Corpus& out, const char* extension = ".txt") {
  std::ifstream in(dir + "/" + name + extension, std::ios::binary);
  if (!in) return false;
  out.name = name;
  out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A 0x00 would end the string early; real text has none, but be sure.
  for (std::uint8_t& b : out.bytes)
    if (b == 0) b = ' ';
  return true;
}

// The corpus cut into texts of 20 to 200 bytes of whole characters by the
// walk of `mode`, each followed by a NUL (a fixed sequence of lengths).
std::vector<std::uint8_t> ShortTexts(const std::vector<std::uint8_t>& bytes, int mode) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() + bytes.size() / 16);
  std::uint32_t state = 12345;
  std::size_t want = 20, in_text = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t step =
        i + 1 < bytes.size() ? static_cast<std::size_t>(varnu::UnitStep(varnu::ModeScan(mode), bytes[i], bytes[i + 1])) : 1;
    if (in_text + step > want) {
      out.push_back(0);
      state = state * 1103515245u + 12345u;
      want = 20 + (state >> 16) % 181;
      in_text = 0;
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
               bytes.begin() + static_cast<std::ptrdiff_t>(i + step));
    in_text += step;
    i += step;
  }
  return out;
}

std::size_t TablesBytes() {
  return sizeof varnu::GbkToBig5Table + sizeof varnu::GbkTradToSimpTable + sizeof varnu::GbkSimpToTradTable +
         sizeof varnu::Big5ToGbkTable + sizeof varnu::JisOrderTable + sizeof varnu::SjisGbkPairList +
         sizeof varnu::GbkVariantPairList + sizeof varnu::SjisOwnCodeList + sizeof varnu::GbkToBig5PairTable +
         sizeof varnu::Big5ToGbkPairTable +
         sizeof varnu::GbkTradToSimpPairTable + sizeof varnu::GbkSimpToTradPairTable +
         sizeof varnu::Big5ToGbkSimpPairTable + sizeof varnu::GbkToSjisPairTable + sizeof varnu::SjisToGbkPairTable;
}

// glibc iconv from one code page to another, passing over what the target
// lacks, as `iconv -c` does.
struct IconvPeer {
  const char* from;
  const char* to;
};

void RunIconv(benchmark::State& state, const std::vector<std::uint8_t>& input, IconvPeer peer) {
  iconv_t cd = iconv_open((std::string(peer.to) + "//IGNORE").c_str(), peer.from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  std::vector<char> out(input.size() * 2 + 16);
  Measure(state, input, [&](std::uint8_t* text) {
    char* in = reinterpret_cast<char*>(text);
    std::size_t in_left = input.size();
    char* to = out.data();
    std::size_t to_left = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (in_left > 0) {
      const char* before = in;
      if (iconv(cd, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1)) break;
      if (errno != EILSEQ && errno != EINVAL) break;
      // //IGNORE passes over what the target lacks and reports it at the end
      // of a step; a byte that it cannot read at all stops it: skip that.
      if (in == before) {
        const std::size_t skip = static_cast<unsigned char>(*in) >= 0x80 && in_left > 1 ? 2 : 1;
        in += skip;
        in_left -= skip;
      }
    }
    benchmark::DoNotOptimize(out.data());
  });
  iconv_close(cd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = VARNU_DEFAULT_CORPUS;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--corpus=", 9) == 0)
      dir = argv[i] + 9;
    else
      rest.push_back(argv[i]);
  }
  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());

  static std::vector<Corpus> corpora;
  const char* names[] = {"gbk-simp-mixed", "gbk-simp-dense", "gbk-trad-mixed", "gbk-trad-dense", "big5-mixed",
                         "big5-dense",     "sjis-mixed",     "sjis-dense",     "ja-gbk-mixed",   "ja-gbk-dense",
                         "ascii"};
  corpora.reserve(std::size(names));
  for (const char* name : names) {
    Corpus c;
    if (Load(dir, name, c)) corpora.push_back(std::move(c));
  }
  if (corpora.empty()) {
    std::fprintf(stderr, "varnu_bench: no corpora in %s; run bench/make_corpora.py first\n", dir.c_str());
    return 1;
  }
  benchmark::AddCustomContext("varnu tables", std::to_string(TablesBytes()) + " bytes");
  benchmark::AddCustomContext("varnu preferred kernel", varnu::KernelName(varnu::PreferredKernel()));
  benchmark::AddCustomContext("cycle counter", CycleCounter().ok() ? "perf_event" : "unavailable");

  struct ModeCorpora {
    int mode;
    const char* name;
    const char* corpora[3];
    IconvPeer iconv;  // from == nullptr: no code-page peer
  };
  const ModeCorpora modes[] = {
      {1, "GBKToBIG5", {"gbk-simp-mixed", "gbk-simp-dense", "ascii"}, {"CP936", "CP950"}},
      {2, "BIG5ToGBK", {"big5-mixed", "big5-dense", nullptr}, {"CP950", "CP936"}},
      {3, "GBKCToS", {"gbk-trad-mixed", "gbk-trad-dense", nullptr}, {nullptr, nullptr}},
      {4, "GBKSToC", {"gbk-simp-mixed", "gbk-simp-dense", nullptr}, {nullptr, nullptr}},
      {5, "BIG5ToGBKS", {"big5-mixed", "big5-dense", nullptr}, {"CP950", "CP936"}},
      {6, "GBKToSJIS", {"ja-gbk-mixed", "ja-gbk-dense", nullptr}, {"CP936", "CP932"}},
      {7, "SJISToGBK", {"sjis-mixed", "sjis-dense", nullptr}, {"CP932", "CP936"}},
  };
  struct NamedRunner {
    const char* name;
    Runner run;
    varnu::Kernel kernel;
    bool is_kernel;
  };
  const NamedRunner runners[] = {
      {"Varnu", RunEntry, varnu::Kernel::kScalar, false},
      {"scalar", RunWith<varnu::Kernel::kScalar>, varnu::Kernel::kScalar, true},
      {"sse2", RunWith<varnu::Kernel::kSse2>, varnu::Kernel::kSse2, true},
      {"avx2", RunWith<varnu::Kernel::kAvx2>, varnu::Kernel::kAvx2, true},
      {"plain", RunPlain, varnu::Kernel::kScalar, false},
  };

  for (const Corpus& c : corpora) {
    benchmark::RegisterBenchmark(("baseline/memcpy/" + c.name).c_str(), [&c](benchmark::State& state) {
      std::vector<std::uint8_t> to(c.bytes.size());
      Measure(state, c.bytes, [&](std::uint8_t* text) {
        std::memcpy(to.data(), text, c.bytes.size());
        benchmark::DoNotOptimize(to.data());
      });
    })->UseManualTime();
    benchmark::RegisterBenchmark(("baseline/memchr/" + c.name).c_str(), [&c](benchmark::State& state) {
      Measure(state, c.bytes, [&](std::uint8_t* text) {
        benchmark::DoNotOptimize(std::memchr(text, 0, c.bytes.size() + 1));
      });
    })->UseManualTime();
  }
  for (const ModeCorpora& m : modes) {
    for (const char* corpus_name : m.corpora) {
      if (corpus_name == nullptr) continue;
      const Corpus* corpus = nullptr;
      for (const Corpus& c : corpora)
        if (c.name == corpus_name) corpus = &c;
      if (corpus == nullptr) continue;
      if (m.iconv.from != nullptr) {
        const std::string name = "mode" + std::to_string(m.mode) + "_" + m.name + "/" + corpus->name + "/iconv";
        const IconvPeer peer = m.iconv;
        benchmark::RegisterBenchmark(name.c_str(), [corpus, peer](benchmark::State& state) {
          RunIconv(state, corpus->bytes, peer);
        })->UseManualTime();
      }
      for (const NamedRunner& r : runners) {
        if (r.is_kernel && !varnu::KernelAvailable(r.kernel)) continue;
        // The plain mode 6 searches the table for every unit: 1 MiB is plenty.
        auto input = std::make_shared<std::vector<std::uint8_t>>(
            r.run == RunPlain && m.mode == 6 ? Head(corpus->bytes, 1 << 20) : corpus->bytes);
        const std::string name =
            "mode" + std::to_string(m.mode) + "_" + m.name + "/" + corpus->name + "/" + r.name;
        const Runner run = r.run;
        const int mode = m.mode;
        benchmark::RegisterBenchmark(name.c_str(), [input, run, mode](benchmark::State& state) {
          Measure(state, *input, [&](std::uint8_t* text) { run(text, mode); });
        })->UseManualTime();
      }
    }
  }
  // VarnuBuffer on each mode's mixed corpus cut into short texts.
  for (const ModeCorpora& m : modes) {
    const Corpus* corpus = nullptr;
    for (const Corpus& c : corpora)
      if (c.name == m.corpora[0]) corpus = &c;
    if (corpus == nullptr) continue;
    auto input = std::make_shared<std::vector<std::uint8_t>>(ShortTexts(corpus->bytes, m.mode));
    const int mode = m.mode;
    const std::string prefix = "mode" + std::to_string(m.mode) + "_" + m.name + "/" + corpus->name + "/short-texts/";
    benchmark::RegisterBenchmark((prefix + "VarnuBuffer").c_str(), [input, mode](benchmark::State& state) {
      Measure(state, *input, [&](std::uint8_t* text) { VarnuBuffer(text, input->size(), mode); });
    })->UseManualTime();
    for (varnu::Kernel kernel : varnu::kAllKernels) {
      if (!varnu::KernelAvailable(kernel)) continue;
      benchmark::RegisterBenchmark((prefix + varnu::KernelName(kernel)).c_str(),
                                   [input, mode, kernel](benchmark::State& state) {
                                     Measure(state, *input, [&](std::uint8_t* text) {
                                       varnu::ConvertBuffer(kernel, text, input->size(), mode);
                                     });
                                   })
          ->UseManualTime();
    }
  }
  // VarnuUtf8 on the UTF-8 text of the corpora that modes 3 and 4 read.
  static std::vector<Corpus> utf8_corpora;
  const char* utf8_names[] = {"gbk-trad-mixed", "gbk-trad-dense", "gbk-simp-mixed", "gbk-simp-dense"};
  for (const char* name : utf8_names) {
    Corpus c;
    if (Load(dir, name, c, ".utf8")) utf8_corpora.push_back(std::move(c));
  }
  for (const Corpus& c : utf8_corpora) {
    const int mode = c.name.rfind("gbk-trad", 0) == 0 ? 3 : 4;
    const std::string prefix = std::string("utf8_mode") + std::to_string(mode) + "/" + c.name + ".utf8/";
    benchmark::RegisterBenchmark((prefix + "memcpy").c_str(), [&c](benchmark::State& state) {
      std::vector<std::uint8_t> to(c.bytes.size());
      Measure(state, c.bytes, [&](std::uint8_t* text) {
        std::memcpy(to.data(), text, c.bytes.size());
        benchmark::DoNotOptimize(to.data());
      });
    })->UseManualTime();
    benchmark::RegisterBenchmark((prefix + "VarnuUtf8").c_str(), [&c, mode](benchmark::State& state) {
      Measure(state, c.bytes, [&](std::uint8_t* text) { VarnuUtf8(text, mode); });
    })->UseManualTime();
    for (varnu::Kernel kernel : varnu::kAllKernels) {
      if (!varnu::Utf8KernelAvailable(kernel)) continue;
      benchmark::RegisterBenchmark((prefix + varnu::KernelName(kernel)).c_str(),
                                   [&c, mode, kernel](benchmark::State& state) {
                                     Measure(state, c.bytes, [&](std::uint8_t* text) {
                                       varnu::RunUtf8Kernel(kernel, text, mode);
                                     });
                                   })
          ->UseManualTime();
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
