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
  const std::uint16_t* targets;
};

inline Utf8Table Utf8TableOf(int mode) {
  return mode == 3 ? Utf8Table{Utf8TradToSimpBlocks, Utf8TradToSimpTargets}
                   : Utf8Table{Utf8SimpToTradBlocks, Utf8SimpToTradTargets};
}

inline bool IsThreeByteLead(std::uint8_t b) { return (b & 0xF0) == 0xE0; }

// `u` is a three-byte lead and u[1], u[2] lie before the terminator. The two
// must be continuation bytes; overlong forms and surrogates then decode to
// code points that no table holds, so they stay.
inline void ConvertAt(Utf8Table table, std::uint8_t* u) {
  const unsigned b1 = u[1], b2 = u[2];
  if ((((b1 & 0xC0) ^ 0x80) | ((b2 & 0xC0) ^ 0x80)) != 0) return;
  const unsigned c = (u[0] & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
  const unsigned target = table.targets[table.blocks[c >> 6] + (c & 0x3F)];
  if (target == 0) return;
  u[0] = static_cast<std::uint8_t>(0xE0 | target >> 12);
  u[1] = static_cast<std::uint8_t>(0x80 | (target >> 6 & 0x3F));
  u[2] = static_cast<std::uint8_t>(0x80 | (target & 0x3F));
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
// Two bytes more than the blocks cover let a lead at a block's end read its
// continuation bytes inside the chunk.
inline constexpr std::size_t kChunk = 8192;

template <class Masks>
inline void RunBlocks(std::uint8_t* p, int mode) {
  const Utf8Table table = Utf8TableOf(mode);
  for (;;) {
    const void* nul = std::memchr(p, 0, kChunk + 2);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : kChunk + 2;
    std::size_t i = 0;
    for (; i + 64 + 2 <= n; i += 64) {
      std::uint8_t* block = p + i;
      for (std::uint64_t leads = Masks::Leads(block); leads != 0; leads &= leads - 1)
        ConvertAt(table, block + __builtin_ctzll(leads));
    }
    p += i;  // leads decide alone: any position may start the next chunk
    if (nul != nullptr) return ByteLoop(table, p);
  }
}

}  // namespace VARNU_UTF8_NS
}  // namespace varnu
