// The portable kernels: byte loops, and 64-byte blocks whose masks are built
// from machine words. Any compiler builds them (the i686 DLL among others).
#include <cstdint>
#include <cstring>

#define VARNU_KERNEL_NS portable
#include "engine/fast_kernel_impl.h"

namespace varnu {
namespace portable {
namespace {

struct SwarMasks {
  static constexpr bool kHasSjis = false;  // its masks cost more than the byte loop saves

  // Bit k of the result is the top bit of byte k (little-endian words):
  // the multiply moves the top bit of each byte into one contiguous field,
  // and no two partial products meet, so nothing carries.
  static std::uint64_t High(const std::uint8_t* block) {
    std::uint64_t high = 0;
    if constexpr (sizeof(std::size_t) == 8) {
      for (int k = 0; k < 64; k += 8) {
        std::uint64_t w;
        std::memcpy(&w, block + k, 8);
        high |= ((w & 0x8080808080808080ull) * 0x0002040810204081ull >> 56) << k;
      }
    } else {
      for (int k = 0; k < 64; k += 4) {
        std::uint32_t w;
        std::memcpy(&w, block + k, 4);
        high |= static_cast<std::uint64_t>((w & 0x80808080u) * 0x00204081u >> 28) << k;
      }
    }
    return high;
  }
  static void Sjis(const std::uint8_t*, std::uint64_t&, std::uint64_t&, std::uint64_t&) {}
};

}  // namespace

void RunBytes(std::uint8_t* text, int mode) { RunByteLoops(text, mode); }
void RunSwar(std::uint8_t* text, int mode) { RunMode<SwarMasks>(text, mode); }

}  // namespace portable
}  // namespace varnu
