// The UTF-8 passes, written once and built by each kernel's source inside
// its own namespace: the source defines VARNU_UTF8_NS, includes this file,
// and runs RunBlocks<Masks>, where Masks::Leads(block) has bit k set when
// byte k of the 64 is a three-byte lead (0xE0..0xEF).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/utf8_tables.h"

namespace varnu {
namespace VARNU_UTF8_NS {

struct Utf8Table {
  const std::uint16_t* blocks;
  const std::uint32_t* masks;
};

inline Utf8Table Utf8TableOf(int mode) {
  return mode == 3 ? Utf8Table{Utf8TradToSimpBlocks, Utf8TradToSimpMasks}
                   : Utf8Table{Utf8SimpToTradBlocks, Utf8SimpToTradMasks};
}

inline bool IsThreeByteLead(std::uint8_t b) { return (b & 0xF0) == 0xE0; }

// The three bytes at a lead (`w`, the lead lowest) as the mode leaves them.
// Two continuation bytes must follow the lead; overlong forms and
// surrogates then are keys that no table holds, so they stay. Every
// character is converted alike, by an XOR that is 0 when it stays: which
// characters change is not predictable, and a missed branch costs more
// than the whole lookup.
inline std::uint32_t Converted(Utf8Table table, std::uint32_t w) {
  const std::uint32_t mask = table.masks[table.blocks[w & 0x3F0F] + (w >> 16 & 0x3F)];
  return (w & 0xC0C000u) == 0x808000u ? w ^ mask : w;
}

inline void Put3(std::uint8_t* u, std::uint32_t bytes) {
  // Two stores, not one of four bytes: the next lead's load would then
  // overlap a pending store and wait for it.
  const std::uint16_t low = static_cast<std::uint16_t>(bytes);
  std::memcpy(u, &low, 2);
  u[2] = static_cast<std::uint8_t>(bytes >> 16);
}

// `u` is a three-byte lead and u[1], u[2] lie before the terminator.
inline void ConvertAt(Utf8Table table, std::uint8_t* u) {
  Put3(u, Converted(table, u[0] | u[1] << 8 | static_cast<std::uint32_t>(u[2]) << 16));
}

// In a block: four bytes from the lead lie before the terminator.
inline void ConvertInBlock(Utf8Table table, std::uint8_t* u) {
  std::uint32_t w;
  std::memcpy(&w, u, 4);
  Put3(u, Converted(table, w & 0xFFFFFFu));
}

// From any position to the terminator. A lead's next byte is checked before
// the one after it is read: a continuation byte is never the terminator.
inline void ByteLoop(Utf8Table table, std::uint8_t* p) {
  for (; *p != 0; ++p) {
    if (!IsThreeByteLead(*p)) continue;
    if ((p[1] & 0xC0) != 0x80) continue;
    ConvertAt(table, p);  // p[2] is at worst the terminator, which fails the check
  }
}

// The length is found a chunk at a time, so no block read reaches past the
// terminator; a chunk stays in the first-level cache until it is converted.
// Three bytes more than the blocks cover let a lead at a block's end load
// four bytes inside the chunk.
inline constexpr std::size_t kChunk = 8192;

template <class Masks>
inline void RunBlocks(std::uint8_t* p, int mode) {
  const Utf8Table table = Utf8TableOf(mode);
  for (;;) {
    const void* nul = std::memchr(p, 0, kChunk + 3);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : kChunk + 3;
    std::size_t i = 0;
    for (; i + 64 + 3 <= n; i += 64) {
      std::uint8_t* block = p + i;
      for (std::uint64_t leads = Masks::Leads(block); leads != 0; leads &= leads - 1)
        ConvertInBlock(table, block + __builtin_ctzll(leads));
    }
    p += i;  // leads decide alone: any position may start the next chunk
    if (nul != nullptr) return ByteLoop(table, p);
  }
}

}  // namespace VARNU_UTF8_NS
}  // namespace varnu
