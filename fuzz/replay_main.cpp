// Runs a harness without libFuzzer: over committed inputs (files, or every
// file of a folder), and over deterministic random inputs made of the bytes
// that matter to the scanners. Used by the regression tests and wherever no
// fuzzer runtime exists.
//   replay PATH...            run each input file
//   replay --random N [SEED]  run N generated inputs
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.string().c_str());
    return 1;
  }
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return 0;
}

// Bytes at the edges of the grids, NUL and ASCII, then anything.
std::uint8_t PickByte(std::mt19937& rng) {
  static constexpr std::uint8_t kEdges[] = {0x00, 0x20, 0x3F, 0x40, 0x41, 0x5C, 0x7E, 0x7F, 0x80, 0x81, 0x9F,
                                            0xA0, 0xA1, 0xB0, 0xC6, 0xDF, 0xE0, 0xEF, 0xF9, 0xFA, 0xFC, 0xFD, 0xFE, 0xFF};
  const unsigned r = rng();
  if (r % 4 == 0) return kEdges[(r >> 8) % sizeof kEdges];
  if (r % 4 == 1) return static_cast<std::uint8_t>(0x20 + (r >> 8) % 0x5F);
  return static_cast<std::uint8_t>(r >> 8);
}

int RunRandom(long count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> data;
  for (long i = 0; i < count; ++i) {
    data.resize(rng() % 300);
    for (auto& b : data) b = PickByte(rng);
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("replay: %ld random inputs (seed %u) passed\n", count, seed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--random") == 0)
    return RunRandom(std::atol(argv[2]), argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 1u);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH... | --random N [SEED]\n", argv[0]);
    return 2;
  }
  int failures = 0, runs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) failures += RunFile(entry.path()), ++runs;
    } else {
      failures += RunFile(path), ++runs;
    }
  }
  std::printf("replay: %d inputs run\n", runs);
  return failures ? 1 : 0;
}
