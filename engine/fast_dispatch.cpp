#include "engine/fast_kernel.h"

#include <atomic>

namespace varnu {

namespace portable {
void RunBytes(std::uint8_t* text, int mode);
}  // namespace portable
#if defined(__x86_64__) || defined(_M_X64)
#define VARNU_X86_64_KERNELS 1
namespace sse2 {
void Run(std::uint8_t* text, int mode);
}
#if defined(__GNUC__) || defined(__clang__)
#define VARNU_AVX2_KERNEL 1
namespace avx2 {
void Run(std::uint8_t* text, int mode);
}
#endif
#endif

bool KernelAvailable(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar: return true;
    case Kernel::kSse2:
#ifdef VARNU_X86_64_KERNELS
      return true;
#else
      return false;
#endif
    case Kernel::kAvx2:
#ifdef VARNU_AVX2_KERNEL
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
  }
  return false;
}

Kernel PreferredKernel() {
#ifdef VARNU_AVX2_KERNEL
  // The processor is probed on the first call only. Threads that meet here
  // first all store the same answer, so a relaxed atomic serves; it needs
  // no guard, and no runtime library to provide one.
  static std::atomic<int> chosen{-1};
  int kernel = chosen.load(std::memory_order_relaxed);
  if (kernel < 0) {
    kernel = static_cast<int>(KernelAvailable(Kernel::kAvx2) ? Kernel::kAvx2 : Kernel::kSse2);
    chosen.store(kernel, std::memory_order_relaxed);
  }
  return static_cast<Kernel>(kernel);
#elif defined(VARNU_X86_64_KERNELS)
  return Kernel::kSse2;
#else
  // Measured on i686: block masks from 32-bit words cost more than they save
  // on CJK text, and pay only on ASCII, so the byte loops serve there.
  return Kernel::kScalar;
#endif
}

void RunKernel(Kernel kernel, std::uint8_t* text, int mode) {
  switch (kernel) {
    case Kernel::kScalar: return portable::RunBytes(text, mode);
#ifdef VARNU_X86_64_KERNELS
    case Kernel::kSse2: return sse2::Run(text, mode);
#endif
#ifdef VARNU_AVX2_KERNEL
    case Kernel::kAvx2: return avx2::Run(text, mode);
#endif
    default: return portable::RunBytes(text, mode);
  }
}

}  // namespace varnu
