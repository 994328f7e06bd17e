// VarnuUtf8 and the choice among the UTF-8 kernels.
#include "engine/kernel_entries.h"
#include "engine/processor.h"
#include "engine/utf8.h"
#include "varnu.h"

namespace varnu {

bool Utf8KernelAvailable(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar: return true;
#ifdef VARNU_X86_64
    case Kernel::kSse2: return true;  // the x86-64 baseline
    case Kernel::kAvx2: return ProcessorHas(kAvx2Feature | kBmi1Feature);
#else
    default: return false;
#endif
  }
  return false;
}

Kernel PreferredUtf8Kernel() {
  if (Utf8KernelAvailable(Kernel::kAvx2)) return Kernel::kAvx2;
  if (Utf8KernelAvailable(Kernel::kSse2)) return Kernel::kSse2;
  return Kernel::kScalar;
}

void RunUtf8Kernel(Kernel kernel, std::uint8_t* text, int mode) {
  switch (kernel) {
#ifdef VARNU_X86_64
    case Kernel::kSse2: return utf8_sse2::Run(text, mode);
    case Kernel::kAvx2: return utf8_avx2::Run(text, mode);
#endif
    default: return utf8_scalar::Run(text, mode);
  }
}

}  // namespace varnu

extern "C" VARNU_API int32_t VARNU_CALL VarnuUtf8(unsigned char* text, int32_t mode) {
  using namespace varnu;
  // As in Varnu: a rejected mode touches nothing, null or not.
  if (mode != GBKCToS && mode != GBKSToC) return 0;
  if (text == nullptr) return 1;
  RunUtf8Kernel(PreferredUtf8Kernel(), text, mode);
  return 1;
}
