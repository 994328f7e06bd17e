#include "engine/fast_kernel.h"

namespace varnu {

namespace portable {
void RunBytes(std::uint8_t* text, int mode);
void RunSwar(std::uint8_t* text, int mode);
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

const char* KernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar: return "scalar";
    case Kernel::kSwar: return "swar";
    case Kernel::kSse2: return "sse2";
    case Kernel::kAvx2: return "avx2";
  }
  return "?";
}

bool KernelAvailable(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar: return true;
    case Kernel::kSwar:
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      return true;
#elif defined(_WIN32)
      return true;
#else
      return false;
#endif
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
  if (KernelAvailable(Kernel::kAvx2)) return Kernel::kAvx2;
#endif
#ifdef VARNU_X86_64_KERNELS
  return Kernel::kSse2;
#else
  // Measured on i686: masks from 32-bit words cost more than they save on
  // CJK text, and pay only on ASCII, so the byte loops serve there.
  return Kernel::kScalar;
#endif
}

void RunKernel(Kernel kernel, std::uint8_t* text, int mode) {
  switch (kernel) {
    case Kernel::kScalar: return portable::RunBytes(text, mode);
    case Kernel::kSwar: return portable::RunSwar(text, mode);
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
