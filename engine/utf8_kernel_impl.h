// The UTF-8 passes, written once and built by each kernel's source inside
// its own namespace: the source defines VARNU_UTF8_NS, includes this file,
// and runs RunBlocks<Masks>, where Masks::Leads(block) has bit k set when
// byte k of the 64 is a three-byte lead (0xE0..0xEF), and
// Masks::Xor(block, masks) XORs 64 bytes of masks into the block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tables/utf8_tables.h"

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

// What to XOR into the three bytes at a lead (`w`, the lead lowest): 0 when
// they stay. Two continuation bytes must follow the lead; overlong forms and
// surrogates then are keys that no table holds, so they stay. Every
// character is converted alike: which characters change is not predictable,
// and a missed branch costs more than the whole lookup.
inline std::uint32_t MaskOf(Utf8Table table, std::uint32_t w) {
  const std::uint32_t mask = table.masks[table.blocks[w & 0x3F0F] + (w >> 16 & 0x3F)];
  return (w & 0xC0C000u) == 0x808000u ? mask : 0;
}

// `u` is a three-byte lead followed by two continuation bytes.
inline void ConvertAt(Utf8Table table, std::uint8_t* u) {
  const std::uint32_t w = u[0] | u[1] << 8 | static_cast<std::uint32_t>(u[2]) << 16;
  const std::uint32_t mask = MaskOf(table, w);
  u[0] = static_cast<std::uint8_t>(u[0] ^ mask);
  u[1] = static_cast<std::uint8_t>(u[1] ^ mask >> 8);
  u[2] = static_cast<std::uint8_t>(u[2] ^ mask >> 16);
}

// From any position to the terminator. A lead's next byte is checked before
// the one after it is read (a continuation byte is never the terminator), and
// only a lead with two continuation bytes is written.
inline void ByteLoop(Utf8Table table, std::uint8_t* p) {
  for (; *p != 0; ++p) {
    if (!IsThreeByteLead(*p) || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) continue;
    ConvertAt(table, p);
  }
}

// The length is found a chunk at a time, so no block read reaches past the
// terminator; a chunk stays in the first-level cache until it is converted.
// Three bytes more than the blocks cover let a lead at a block's end load
// four bytes inside the chunk.
inline constexpr std::size_t kChunk = 8192;

// A block's characters put their masks side by side into `masks`, which is
// then XORed into the block with a few vector stores: two narrow stores per
// character into the text cost more (measured: 1.25 against 1.56 GB/s on
// dense text). The masks of a character at bytes 62 or 63 reach into the
// next block and are XORed with it.
template <class Masks>
inline void RunBlocks(std::uint8_t* p, int mode) {
  const Utf8Table table = Utf8TableOf(mode);
  alignas(64) std::uint8_t masks[64 + 8] = {};
  bool carried = false;  // masks[0..2] hold what the last block's characters left for this one
  for (;;) {
    const void* nul = std::memchr(p, 0, kChunk + 3);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : kChunk + 3;
    std::size_t i = 0;
    for (; i + 64 + 3 <= n; i += 64) {
      std::uint8_t* block = p + i;
      std::uint64_t leads = Masks::Leads(block);
      if (leads == 0 && !carried) continue;
      for (; leads != 0; leads &= leads - 1) {
        const int k = __builtin_ctzll(leads);
        std::uint32_t w;
        std::memcpy(&w, block + k, 4);
        const std::uint32_t mask = MaskOf(table, w & 0xFFFFFFu);
        std::memcpy(masks + k, &mask, 4);  // its fourth byte is 0: a later lead writes over it
      }
      Masks::Xor(block, masks);
      std::uint32_t next;
      std::memcpy(&next, masks + 64, 4);
      std::memset(masks, 0, sizeof masks);
      std::memcpy(masks, &next, 4);
      carried = next != 0;
    }
    if (carried) {  // the bytes after the last block lie before the terminator
      for (int k = 0; k < 3; ++k) p[i + k] ^= masks[k];
      std::memset(masks, 0, 4);
      carried = false;
    }
    p += i;  // leads decide alone: any position may start the next chunk
    if (nul != nullptr) return ByteLoop(table, p);
  }
}

}  // namespace VARNU_UTF8_NS
}  // namespace varnu
