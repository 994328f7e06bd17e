// The scalar UTF-8 kernel: the byte loop, built by any compiler; the only
// UTF-8 kernel off x86-64.
#include <cstdint>

#include "engine/kernel_entries.h"

#define VARNU_UTF8_NS utf8_scalar
#include "engine/utf8_kernel_impl.h"

namespace varnu {
namespace utf8_scalar {

void Run(std::uint8_t* text, int mode) { ByteLoop(Utf8TableOf(mode), text); }

}  // namespace utf8_scalar
}  // namespace varnu
