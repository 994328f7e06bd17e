#pragma once
// The UTF-8 tables of modes 3 and 4 (tables/gen/utf8.py): for a three-byte
// character of code point c, Blocks[c >> 6] is the offset in Targets of the
// 64 code points that share c >> 6, and Targets[offset + (c & 63)] is the
// code point c becomes, 0 when it stays. Blocks without a pair share the
// empty block at offset 0. Every source and target is a three-byte
// character, so a conversion keeps the text's length.
#include <cstdint>

namespace varnu {

inline constexpr int kUtf8Blocks = 1024;  // code points 0..0xFFFF

extern const std::uint16_t Utf8TradToSimpBlocks[kUtf8Blocks];
extern const std::uint16_t Utf8TradToSimpTargets[];
extern const std::uint16_t Utf8SimpToTradBlocks[kUtf8Blocks];
extern const std::uint16_t Utf8SimpToTradTargets[];

}  // namespace varnu
