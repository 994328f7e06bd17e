#include "engine/fast_kernel.h"

#include <atomic>

namespace varnu {

namespace portable {
void RunBytes(std::uint8_t* text, int mode);
}  // namespace portable
#if (defined(__x86_64__) || defined(_M_X64) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VARNU_X86_KERNELS 1
namespace sse2 {
void Run(std::uint8_t* text, int mode);
}
namespace avx2 {
void Run(std::uint8_t* text, int mode);
}
#endif

bool KernelAvailable(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar: return true;
    case Kernel::kSse2:
#if defined(VARNU_X86_KERNELS) && (defined(__x86_64__) || defined(_M_X64))
      return true;
#elif defined(VARNU_X86_KERNELS)
      return __builtin_cpu_supports("sse2");  // not in the baseline of 32-bit x86
#else
      return false;
#endif
    case Kernel::kAvx2:
#ifdef VARNU_X86_KERNELS
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("popcnt");
#else
      return false;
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
#elif defined(VARNU_X86_KERNELS)
  // The processor is probed on the first call only. Threads that meet here
  // first all store the same answer, so a relaxed atomic serves; it needs
  // no guard, and no runtime library to provide one.
  static std::atomic<int> chosen{-1};
  int kernel = chosen.load(std::memory_order_relaxed);
  if (kernel < 0) {
    kernel = static_cast<int>(KernelAvailable(Kernel::kAvx2)   ? Kernel::kAvx2
                              : KernelAvailable(Kernel::kSse2) ? Kernel::kSse2
                                                               : Kernel::kScalar);
    chosen.store(kernel, std::memory_order_relaxed);
  }
  return static_cast<Kernel>(kernel);
#else
  // Without SSE2: block masks from machine words cost more than they save on
  // CJK text, and pay only on ASCII, so the byte loops serve.
  return Kernel::kScalar;
#endif
}

void RunKernel(Kernel kernel, std::uint8_t* text, int mode) {
  switch (kernel) {
    case Kernel::kScalar: return portable::RunBytes(text, mode);
#ifdef VARNU_X86_KERNELS
    case Kernel::kSse2: return sse2::Run(text, mode);
    case Kernel::kAvx2: return avx2::Run(text, mode);
#endif
    default: return portable::RunBytes(text, mode);
  }
}

}  // namespace varnu
