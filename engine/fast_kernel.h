#pragma once
// The kernels: one interface over builds for different ISAs. Every kernel
// gives, for every mode, exactly the bytes of the reference passes
// (reference/passes.h). The tests run every available kernel; Varnu runs
// PreferredKernel().
#include <cstdint>

namespace varnu {

enum class Kernel {
  kScalar,  // byte loops over the pair tables; any compiler
  kSse2,    // 64-byte blocks, masks from 16-byte vectors, units listed first; x86 with SSE2 (the x86-64 baseline)
  kAvx2,    // the same from 32-byte vectors; x86 with AVX2, BMI1/2 and POPCNT
};

inline constexpr Kernel kAllKernels[] = {Kernel::kScalar, Kernel::kSse2, Kernel::kAvx2};

// For the tests and the benchmark; inline, so the libraries do not hold it.
constexpr const char* KernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar: return "scalar";
    case Kernel::kSse2: return "sse2";
    case Kernel::kAvx2: return "avx2";
  }
  return "?";
}

bool KernelAvailable(Kernel kernel);  // built for this target and run by this processor

// The fastest available kernel; the processor is probed on the first call only.
Kernel PreferredKernel();

// Converts `text` (never null) in place by `mode` (1..7) with `kernel`,
// which must be available.
void RunKernel(Kernel kernel, std::uint8_t* text, int mode);

}  // namespace varnu
