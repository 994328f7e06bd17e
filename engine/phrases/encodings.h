#pragma once
// What the phrase conversions read one unit at a time: a UTF-8 or GBK unit
// and its code, the cell of a code in a phrase table, the table's filters of
// pairs, and OpenCC's ideographic description sequences, which stay whole.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/unit_scan.h"
#include "tables/phrase_tables.h"

namespace varnu {
namespace phrase {

// A code no cell holds: ill-formed bytes.
inline constexpr std::uint32_t kNoCode = 0x110000;

struct Unit {
  int length;
  std::uint32_t code;
};

// UTF-8: a well-formed character has its code point; every ill-formed byte
// is a unit of its own that stays.
struct Utf8 {
  static bool Continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

  [[gnu::always_inline]] static Unit Read(const std::uint8_t* p) {
    const std::uint8_t b = p[0];
    if (b < 0x80) return {1, b};
    if (b >= 0xC2 && b <= 0xDF) {
      if (Continuation(p[1])) return {2, std::uint32_t(b & 0x1F) << 6 | (p[1] & 0x3F)};
      return {1, kNoCode};
    }
    if (b >= 0xE0 && b <= 0xEF) {
      if (!Continuation(p[1]) || !Continuation(p[2])) return {1, kNoCode};
      const std::uint32_t code = std::uint32_t(b & 0x0F) << 12 | std::uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
      if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return {1, kNoCode};
      return {3, code};
    }
    if (b >= 0xF0 && b <= 0xF4 && Continuation(p[1]) && Continuation(p[2]) && Continuation(p[3])) {
      const std::uint32_t code = std::uint32_t(b & 0x07) << 18 | std::uint32_t(p[1] & 0x3F) << 12 |
                                 std::uint32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
      if (code >= 0x10000 && code <= 0x10FFFF) return {4, code};
    }
    return {1, kNoCode};
  }

  static int LengthOf(std::uint32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4; }
  static constexpr std::uint32_t kLongestUnit = 4;  // the most bytes Read looks at
  static const PhraseTable& Norm() { return PhrasesNormUtf8; }
  static constexpr bool kHoldsIds = true;

  // The generator keeps only targets of the source's length.
  [[gnu::always_inline]] static void Write(std::uint8_t* p, int length, std::uint32_t code) {
    switch (length) {
      case 1:
        p[0] = std::uint8_t(code);
        break;
      case 2:
        p[0] = std::uint8_t(0xC0 | code >> 6);
        p[1] = std::uint8_t(0x80 | (code & 0x3F));
        break;
      case 3:
        p[0] = std::uint8_t(0xE0 | code >> 12);
        p[1] = std::uint8_t(0x80 | (code >> 6 & 0x3F));
        p[2] = std::uint8_t(0x80 | (code & 0x3F));
        break;
      default:
        p[0] = std::uint8_t(0xF0 | code >> 18);
        p[1] = std::uint8_t(0x80 | (code >> 12 & 0x3F));
        p[2] = std::uint8_t(0x80 | (code >> 6 & 0x3F));
        p[3] = std::uint8_t(0x80 | (code & 0x3F));
        break;
    }
  }
};

// GBK: a byte below 0x80 is a character, and so is 0x80 (the euro sign of
// code page 936); a byte of 0x81 or more takes the next one as its trail,
// whatever it is; a lead just before the terminator stays alone.
struct Gbk {
  static Unit Read(const std::uint8_t* p) {
    if (p[0] <= kGbkSingle) return {1, p[0]};
    if (p[1] == 0) return {1, kNoCode};
    return {2, std::uint32_t(p[0]) << 8 | p[1]};
  }

  static int LengthOf(std::uint32_t code) { return code < 0x100 ? 1 : 2; }
  static constexpr std::uint32_t kLongestUnit = 2;
  static const PhraseTable& Norm() { return PhrasesNormGbk; }
  static constexpr bool kHoldsIds = false;

  static void Write(std::uint8_t* p, int length, std::uint32_t code) {
    if (length == 1) {
      p[0] = std::uint8_t(code);
      return;
    }
    p[0] = std::uint8_t(code >> 8);
    p[1] = std::uint8_t(code & 0xFF);
  }
};

inline std::uint32_t CellOf(const PhraseTable& table, std::uint32_t code) {
  if (code >= kNoCode) return 0;
  return table.cells[std::uint32_t(table.pages[code >> 8]) * 256 + (code & 0xFF)];
}

inline std::uint32_t PairHash(std::uint32_t a, std::uint32_t b, int bits) {
  return (a * 0x9E3779B1u + b * 0x85EBCA77u) >> (32 - bits);
}

// The filter's bit of the pair a, b, as a number: the sifts join two of
// them without a branch.
inline std::uint32_t FilterBit(const std::uint32_t* filter, int bits, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t h = PairHash(a, b, bits);
  return filter[h >> 5] >> (h & 31) & 1;
}

inline bool InFilter(const std::uint32_t* filter, int bits, std::uint32_t a, std::uint32_t b) {
  return FilterBit(filter, bits, a, b) != 0;
}

// Whether some phrase holds the characters a, b side by side; true may be
// wrong, false never is.
inline bool MayCross(const PhraseTable& table, std::uint32_t a, std::uint32_t b) {
  return InFilter(table.crossing, table.crossing_bits, a, b);
}

// OpenCC keeps an ideographic description sequence whole, as it is: an
// operator (U+2FF0..U+2FFF, marked kPhraseIds) and its operands, each a
// character or a sequence again, at most 16 deep and 64 characters.
inline int IdsArity(std::uint32_t code) {
  if (code == 0x2FF2 || code == 0x2FF3) return 3;
  if (code == 0x2FFE || code == 0x2FFF) return 1;
  return code >= 0x2FF0 && code <= 0x2FFD ? 2 : 0;
}

template <typename Encoding>
std::size_t IdsPart(const std::uint8_t* p, std::size_t room, int depth, int* characters) {
  if (room == 0 || p[0] == 0 || depth == 0 || *characters >= 64) return 0;
  const Unit unit = Encoding::Read(p);
  if (unit.code >= kNoCode || std::size_t(unit.length) > room) return 0;
  ++*characters;
  std::size_t length = std::size_t(unit.length);
  for (int operand = IdsArity(unit.code); operand > 0; --operand) {
    const std::size_t n = IdsPart<Encoding>(p + length, room - length, depth - 1, characters);
    if (n == 0) return 0;
    length += n;
  }
  return length;
}

// The bytes of the whole sequence that begins at p within `room` bytes, or 0
// when none does (an operator alone, or a sequence cut short, is a
// character like any other).
template <typename Encoding>
std::size_t IdsLength(const std::uint8_t* p, std::size_t room) {
  int characters = 0;
  return IdsPart<Encoding>(p, room, 16, &characters);
}

// The bytes of the whole sequence at p, whose unit's cell is `cell`, within
// `room` bytes; 0 when none begins there (GBK, as its tables read it, holds
// no operator).
template <typename Encoding>
inline std::size_t SequenceAt(std::uint32_t cell, const std::uint8_t* p, std::size_t room) {
  if (!Encoding::kHoldsIds || !(cell & kPhraseIds)) return 0;
  return IdsLength<Encoding>(p, room);
}

}  // namespace phrase
}  // namespace varnu
