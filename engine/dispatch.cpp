// The choice among the code-page kernels.
#include "engine/kernel_entries.h"
#include "engine/kernels.h"
#include "engine/processor.h"

namespace varnu {

bool KernelAvailable(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar: return true;
#ifdef VARNU_X86
    case Kernel::kSse2: return ProcessorHas(kSse2Feature);
    case Kernel::kAvx2: return ProcessorHas(kAvx2Feature | kBmi1Feature | kBmi2Feature | kPopcntFeature);
#else
    default: return false;
#endif
  }
  return false;
}

Kernel PreferredKernel() {
#if defined(_WIN32) && !defined(_WIN64)
  // The block kernels find the terminator with the C library's memchr, a
  // chunk at a time; the msvcrt of 32-bit Windows programs, as measured
  // under Wine, searches at 2.7 GB/s, which makes them slower than the byte
  // loops there (0.7 to 1.0 times).
  return Kernel::kScalar;
#else
  // Off x86 (no SSE2), block masks from machine words would cost more than
  // they save on CJK text, and pay only on ASCII, so no block kernel is
  // built and the byte loops serve.
  if (KernelAvailable(Kernel::kAvx2)) return Kernel::kAvx2;
  if (KernelAvailable(Kernel::kSse2)) return Kernel::kSse2;
  return Kernel::kScalar;
#endif
}

void RunKernel(Kernel kernel, std::uint8_t* text, int mode) {
  switch (kernel) {
#ifdef VARNU_X86
    case Kernel::kSse2: return sse2::Run(text, mode);
    case Kernel::kAvx2: return avx2::Run(text, mode);
#endif
    default: return scalar::Run(text, mode);
  }
}

}  // namespace varnu
