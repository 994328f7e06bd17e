#pragma once
// The characters of a resized conversion as 32-bit codes: a code point, or
// kRawByte | byte for a byte that is no character (ill-formed UTF-8, GBK's
// 0x80, a pair that is no GBK character, a lone lead), which matches nothing
// and is written back as it was (kRawByte | kRawPair | lead << 8 | trail for
// a GBK pair that is no character: it stays one unit, as Varnu reads it);
// kSegmentEnd between OpenCC's segments.
#include <cstddef>
#include <cstdint>

#include "tables/phrase_resize_tables.h"

namespace varnu::resize {

inline constexpr std::uint32_t kRawByte = 0x80000000u;
inline constexpr std::uint32_t kRawPair = 0x40000000u;
inline constexpr std::uint32_t kSegmentEnd = 0xFFFFFFFFu;

// Writes a raw unit's bytes; returns their count.
inline std::size_t RawBytes(std::uint32_t code, std::uint8_t* out) {
  if (code & kRawPair) {
    out[0] = static_cast<std::uint8_t>(code >> 8);
    out[1] = static_cast<std::uint8_t>(code);
    return 2;
  }
  out[0] = static_cast<std::uint8_t>(code);
  return 1;
}

// The code of the unit at text[0, length) (length > 0) and its byte count.
struct Decoded {
  std::uint32_t code;
  std::size_t size;
};

inline bool Continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

inline Decoded DecodeUtf8(const std::uint8_t* text, std::size_t length) {
  const std::uint8_t b = text[0];
  if (b < 0x80) return {b, 1};
  // Second-byte bounds of each lead, so that overlong forms, surrogates and
  // code points above U+10FFFF are bytes of their own.
  std::size_t size = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  std::uint32_t code = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    size = 2, code = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    size = 3, code = b & 0x0F;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    size = 4, code = b & 0x07;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return {kRawByte | b, 1};
  }
  if (length < size || text[1] < low || text[1] > high) return {kRawByte | b, 1};
  for (std::size_t i = 1; i < size; ++i) {
    if (!Continuation(text[i])) return {kRawByte | b, 1};
    code = code << 6 | (text[i] & 0x3F);
  }
  return {code, size};
}

// A byte of 0x81 or more takes the next with it, as Varnu reads GBK, except
// a NUL, which ends a text: the lead then stands alone.
inline Decoded DecodeGbk(const std::uint8_t* text, std::size_t length) {
  const std::uint8_t lead = text[0];
  if (lead < 0x80) return {lead, 1};
  if (lead == 0x80 || length < 2 || text[1] == 0) return {kRawByte | lead, 1};
  const std::uint8_t trail = text[1];
  if (lead <= 0xFE && trail >= 0x40 && trail <= 0xFE) {
    const std::uint16_t code = GbkToUnicode[(lead - 0x81) * 191 + trail - 0x40];
    if (code != 0) return {code, 2};
  }
  return {kRawByte | kRawPair | lead << 8 | trail, 2};
}

// Writes the bytes of `code` at out[0, 4); returns their count (0 for
// kSegmentEnd).
inline std::size_t EncodeUtf8(std::uint32_t code, std::uint8_t* out) {
  if (code == kSegmentEnd) return 0;
  if (code & kRawByte) return RawBytes(code, out);
  if (code < 0x80) {
    out[0] = static_cast<std::uint8_t>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | code >> 6);
    out[1] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | code >> 12);
    out[1] = static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | code >> 18);
  out[1] = static_cast<std::uint8_t>(0x80 | (code >> 12 & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
  return 4;
}

// Only code points that came from GBK text or from an entry for GBK reach
// here, so every one has its pair.
inline std::size_t EncodeGbk(std::uint32_t code, std::uint8_t* out) {
  if (code == kSegmentEnd) return 0;
  if (code & kRawByte) return RawBytes(code, out);
  if (code < 0x80) {
    out[0] = static_cast<std::uint8_t>(code);
    return 1;
  }
  const std::uint16_t pair = code <= 0xFFFF ? UnicodeToGbk[code] : 0;
  out[0] = static_cast<std::uint8_t>(pair >> 8);
  out[1] = static_cast<std::uint8_t>(pair);
  return 2;
}

}  // namespace varnu::resize
