#pragma once
// The UTF-8 tables of modes 3 and 4 (tables/gen/utf8.py), keyed by the bytes
// of a three-byte character read as a little-endian word w (lead lowest):
// Blocks[w & 0x3F0F] is the offset in Masks of the 64 characters that share
// the lead's low four bits and the second byte's low six, and
// Masks[offset + (w >> 16 & 0x3F)] is the XOR that turns the character's
// bytes into its target's, 0 when it stays. Keys without a pair share the
// empty block at offset 0. Every source and target is a three-byte
// character, so a conversion keeps the text's length.
#include <cstdint>

namespace varnu {

inline constexpr int kUtf8BlockKeys = 0x4000;  // w & 0x3F0F

extern const std::uint16_t Utf8TradToSimpBlocks[kUtf8BlockKeys];
extern const std::uint32_t Utf8TradToSimpMasks[];
extern const std::uint16_t Utf8SimpToTradBlocks[kUtf8BlockKeys];
extern const std::uint32_t Utf8SimpToTradMasks[];

}  // namespace varnu
