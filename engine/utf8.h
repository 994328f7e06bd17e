#pragma once
// Modes 3 and 4 on UTF-8 text. A three-byte character changes when its
// code point has a target in the mode's UTF-8 table (utf8_tables.h); every
// other byte stays. A lead byte 0xE0..0xEF followed by two continuation
// bytes is a well-formed character whatever stands before it, since no lead
// byte is ever a continuation byte: so each lead is decided on its own, and
// ill-formed sequences, ASCII and other characters are left as they are.
#include <cstdint>

namespace varnu {

enum class Utf8Kernel {
  kBytes,  // a byte loop; any compiler
  kSse2,   // x86-64 baseline
  kAvx2,   // x86-64, when the processor has it
};

inline constexpr Utf8Kernel kAllUtf8Kernels[] = {Utf8Kernel::kBytes, Utf8Kernel::kSse2, Utf8Kernel::kAvx2};

const char* Utf8KernelName(Utf8Kernel kernel);
bool Utf8KernelAvailable(Utf8Kernel kernel);
Utf8Kernel PreferredUtf8Kernel();

// Converts the zero-terminated UTF-8 `text` (never null) in place by mode 3
// or 4 with `kernel`, which must be available.
void RunUtf8Kernel(Utf8Kernel kernel, std::uint8_t* text, int mode);

}  // namespace varnu
