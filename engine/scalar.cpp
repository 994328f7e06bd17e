// The scalar code-page kernel: the byte loops over the pair tables, built by
// any compiler. Varnu runs it where no block kernel is built (off x86) or
// where the processor runs none, and on 32-bit Windows, where it was
// measured faster than the block kernels (dispatch.cpp).
#include <cstdint>

#include "engine/kernel_entries.h"

#define VARNU_KERNEL_NS scalar
#include "engine/kernel_impl.h"

namespace varnu {
namespace scalar {

void Run(std::uint8_t* text, int mode) { RunByteLoops(text, mode); }

}  // namespace scalar
}  // namespace varnu
