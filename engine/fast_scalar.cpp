// The portable kernel: the byte loops over the pair tables, built by any
// compiler. Varnu runs it where no block kernel is built (i686).
#include <cstdint>

#define VARNU_KERNEL_NS portable
#include "engine/fast_kernel_impl.h"

namespace varnu {
namespace portable {

void RunBytes(std::uint8_t* text, int mode) { RunByteLoops(text, mode); }

}  // namespace portable
}  // namespace varnu
