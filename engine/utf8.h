#pragma once
// Modes 3 and 4 on UTF-8 text. A three-byte character changes when its
// code point has a target in the mode's UTF-8 table (tables/utf8_tables.h);
// every other byte stays. A lead byte 0xE0..0xEF followed by two
// continuation bytes is a well-formed character whatever stands before it,
// since no lead byte is ever a continuation byte: so each lead is decided on
// its own, and ill-formed sequences, ASCII and other characters are left as
// they are.
#include <cstdint>

#include "engine/kernels.h"

namespace varnu {

// The UTF-8 kernels, of the same names as the code-page kernels (kernels.h):
// the scalar one everywhere, SSE2 and AVX2 (with BMI1) on x86-64 only.
bool Utf8KernelAvailable(Kernel kernel);

// The fastest available UTF-8 kernel.
Kernel PreferredUtf8Kernel();

// Converts the zero-terminated UTF-8 `text` (never null) in place by mode 3
// or 4 with `kernel`, which must be available.
void RunUtf8Kernel(Kernel kernel, std::uint8_t* text, int mode);

}  // namespace varnu
