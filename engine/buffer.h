#pragma once
// VarnuBuffer by a chosen kernel, for the tests: the entry runs the
// preferred one. The block walks over many texts (buffer_blocks.h) of the
// vector kernels' builds convert the blocks from p while a byte of the buffer
// follows them, at most a chunk, and return where the walk goes on.
#include <cstddef>
#include <cstdint>

#include "engine/kernels.h"
#include "engine/processor.h"

namespace varnu {

// Converts text[0, length), texts that NULs end, by `mode` (1..7) with
// `kernel`, which must be available.
void ConvertBuffer(Kernel kernel, std::uint8_t* text, std::size_t length, int mode);

#ifdef VARNU_X86
namespace buffer_sse2 {
std::uint8_t* Blocks(const std::uint16_t* table, std::uint8_t* p, const std::uint8_t* stop, int mode);
}
namespace buffer_avx2 {
std::uint8_t* Blocks(const std::uint16_t* table, std::uint8_t* p, const std::uint8_t* stop, int mode);
}
#endif

}  // namespace varnu
