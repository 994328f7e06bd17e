// VarnuUtf8, its kernels' dispatch, and the byte loop that any compiler
// builds (the only kernel on 32-bit and non-x86 targets).
#include "engine/utf8.h"
#include "varnu.h"

// Converts a zero-terminated UTF-8 string in place by mode 3 or 4. The entry point checks mode and
// pointer, asks for the fastest kernel that both this build and the processor can run, and hands
// it the text. The byte loop, built here from the shared passes under this namespace name, serves
// when neither vector kernel is available.
#define VARNU_UTF8_NS utf8_bytes
#include "engine/utf8_kernel_impl.h"

namespace varnu {

#if defined(__x86_64__) || defined(_M_X64)
#define VARNU_UTF8_SSE2 1
namespace utf8_sse2 {
void Run(std::uint8_t* text, int mode);
}
#if defined(__GNUC__) || defined(__clang__)
// The run-time test for this kernel needs __builtin_cpu_supports, a GCC and Clang builtin.
#define VARNU_UTF8_AVX2 1
namespace utf8_avx2 {
void Run(std::uint8_t* text, int mode);
}
#endif
#endif

const char* Utf8KernelName(Utf8Kernel kernel) {
  switch (kernel) {
    case Utf8Kernel::kBytes: return "bytes";
    case Utf8Kernel::kSse2: return "sse2";
    case Utf8Kernel::kAvx2: return "avx2";
  }
  return "?";
}

bool Utf8KernelAvailable(Utf8Kernel kernel) {
  switch (kernel) {
    case Utf8Kernel::kBytes: return true;
    case Utf8Kernel::kSse2:
#ifdef VARNU_UTF8_SSE2
      return true;
#else
      return false;
#endif
    case Utf8Kernel::kAvx2:
#ifdef VARNU_UTF8_AVX2
      // Both are required: the AVX2 kernel is built for BMI too, and a processor lacking either
      // could stop on an illegal instruction.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#else
      return false;
#endif
  }
  return false;
}

Utf8Kernel PreferredUtf8Kernel() {
  if (Utf8KernelAvailable(Utf8Kernel::kAvx2)) return Utf8Kernel::kAvx2;
  if (Utf8KernelAvailable(Utf8Kernel::kSse2)) return Utf8Kernel::kSse2;
  return Utf8Kernel::kBytes;
}

void RunUtf8Kernel(Utf8Kernel kernel, std::uint8_t* text, int mode) {
  switch (kernel) {
#ifdef VARNU_UTF8_SSE2
    case Utf8Kernel::kSse2: return utf8_sse2::Run(text, mode);
#endif
#ifdef VARNU_UTF8_AVX2
    case Utf8Kernel::kAvx2: return utf8_avx2::Run(text, mode);
#endif
    // Also taken for a vector kernel this build leaves out, so the text is converted all the same.
    default: return utf8_bytes::ByteLoop(utf8_bytes::Utf8TableOf(mode), text);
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
