#pragma once
// The fast passes: one interface over kernels built for different ISAs.
// Every kernel gives, for every mode, exactly the bytes of the plain passes
// in passes.h, which stay as the portable reference. The tests run every
// available kernel; Varnu runs PreferredKernel().
#include <cstdint>

namespace varnu {

enum class Kernel {
  kScalar,  // byte loops over the direct tables; any compiler
  kSwar,    // 64-byte blocks, masks built from 8-byte words; any compiler
  kSse2,    // x86-64 baseline
  kAvx2,    // x86-64, when the processor has it
};

inline constexpr Kernel kAllKernels[] = {Kernel::kScalar, Kernel::kSwar, Kernel::kSse2, Kernel::kAvx2};

const char* KernelName(Kernel kernel);
bool KernelAvailable(Kernel kernel);  // built for this target and run by this processor
Kernel PreferredKernel();

// Converts `text` (never null) in place by `mode` (1..7) with `kernel`,
// which must be available.
void RunKernel(Kernel kernel, std::uint8_t* text, int mode);

}  // namespace varnu
