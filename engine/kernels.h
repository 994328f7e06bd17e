#pragma once
// The kernels: builds of the same conversion for different instruction sets,
// in two families. The code-page kernels (here) run Varnu's modes 1..7 and
// give, for every mode, exactly the bytes of the reference passes
// (reference/passes.h); the UTF-8 kernels (utf8.h) run VarnuUtf8's modes 3
// and 4. The tests run every available kernel of each family; the entries
// run the preferred one.
#include <cstdint>

namespace varnu {

enum class Kernel {
  kScalar,  // byte loops over the tables; any compiler
  kSse2,    // 64-byte blocks, masks from 16-byte vectors; x86 with SSE2 (the x86-64 baseline)
  kAvx2,    // the same from 32-byte vectors; x86 with AVX2 and the bit extensions its family needs
};

inline constexpr Kernel kAllKernels[] = {Kernel::kScalar, Kernel::kSse2, Kernel::kAvx2};

// For the tests and the benchmarks; inline, so the libraries do not hold it.
constexpr const char* KernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar: return "scalar";
    case Kernel::kSse2: return "sse2";
    case Kernel::kAvx2: return "avx2";
  }
  return "?";
}

// The code-page kernels. A kernel is available when it is built for this
// target and this processor runs it.
bool KernelAvailable(Kernel kernel);

// The fastest available code-page kernel for this target.
Kernel PreferredKernel();

// Converts `text` (never null) in place by `mode` (1..7) with `kernel`,
// which must be available.
void RunKernel(Kernel kernel, std::uint8_t* text, int mode);

}  // namespace varnu
