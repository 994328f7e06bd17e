#pragma once
// The entry of each kernel build, one namespace per build, for the
// dispatchers (dispatch.cpp, utf8_dispatch.cpp). Each converts the
// zero-terminated `text` in place by `mode`.
#include <cstdint>

#include "engine/processor.h"

namespace varnu {

// The code-page kernels, modes 1..7 (scalar.cpp, sse2.cpp, avx2.cpp).
namespace scalar {
void Run(std::uint8_t* text, int mode);
}
#ifdef VARNU_X86
namespace sse2 {
void Run(std::uint8_t* text, int mode);
}
namespace avx2 {
void Run(std::uint8_t* text, int mode);
}
#endif

// The UTF-8 kernels, modes 3 and 4 (utf8_scalar.cpp, utf8_sse2.cpp,
// utf8_avx2.cpp). The vector ones are built for x86-64 only.
namespace utf8_scalar {
void Run(std::uint8_t* text, int mode);
}
#ifdef VARNU_X86_64
namespace utf8_sse2 {
void Run(std::uint8_t* text, int mode);
}
namespace utf8_avx2 {
void Run(std::uint8_t* text, int mode);
}
#endif

}  // namespace varnu
