#pragma once
// One step a unit at a time (Convert): each unit converted alone as it is
// read, with a short list of the originals since the last place no phrase
// crosses, put back and matched phrase by phrase where the decisive filter
// says a phrase may decide; OpenCC's normalization ahead of where it reads.
// The listed paths leave their chunks' ends and what they refuse to it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/phrases/encodings.h"
#include "engine/phrases/matcher.h"
#include "tables/phrase_tables.h"

namespace varnu {
namespace phrase {

// A unit converted alone by the fast path, with its original code.
struct Seen {
  std::uint8_t* at;
  std::uint32_t code;
};

// How many units the fast path keeps back to the last place no phrase can
// cross; past that it looks for a nearer one.
inline constexpr int kSeen = 64;

template <typename Encoding>
void PutBack(const Seen* seen, int from, int count) {
  for (int k = from; k < count; ++k)
    if (seen[k].code < kNoCode) Encoding::Write(seen[k].at, Encoding::LengthOf(seen[k].code), seen[k].code);
}

// The last k in [0, count) such that no phrase crosses from unit k to the
// one after it (`next` after the last); -1 when there is none.
inline int LastClearing(const PhraseTable& table, const Seen* seen, int count, std::uint32_t next) {
  for (int k = count - 1; k >= 0; --k) {
    if (!MayCross(table, seen[k].code, next)) return k;
    next = seen[k].code;
  }
  return -1;
}

// Whether a phrase the decisive filter knows may hold the unit at p beside
// the one before it (`before`) or after it.
template <typename Encoding>
inline bool MayDecide(const PhraseTable& table, std::uint32_t before, const std::uint8_t* p, Unit unit) {
  if (InFilter(table.decisive, table.decisive_bits, before, unit.code)) return true;
  if (p[unit.length] == 0) return false;
  return InFilter(table.decisive, table.decisive_bits, unit.code, Encoding::Read(p + unit.length).code);
}

// OpenCC normalizes the whole text before it matches a phrase. The
// one-unit-at-a-time path does it ahead of where it reads: at least kAhead
// bytes, past the longest key (and the unit after it) of any table.
inline constexpr std::size_t kAhead = 128;
inline constexpr std::size_t kNormalizeWindow = 4096;

// Whether a byte pair that may begin a compatibility ideograph starts in
// [from, end) (UTF-8: EF A4..EF AB, F0 AF; GBK: FD 9C..FD A0, FE 40..FE 4F),
// with the byte at `end` inside the string: where none does, OpenCC's
// normalization changes nothing there.
template <typename Encoding>
bool MayNormalize(const std::uint8_t* from, const std::uint8_t* end) {
  auto any = [&](std::uint8_t first, std::uint8_t low, std::uint8_t high) {
    for (const std::uint8_t* q = from;; ++q) {
      q = static_cast<const std::uint8_t*>(std::memchr(q, first, std::size_t(end - q)));
      if (q == nullptr) return false;
      if (q[1] >= low && q[1] <= high) return true;  // q[1] is at most the terminator
    }
  };
  if constexpr (std::is_same_v<Encoding, Utf8>) return any(0xEF, 0xA4, 0xAB) || any(0xF0, 0xAF, 0xAF);
  return any(0xFD, 0x9C, 0xA0) || any(0xFE, 0x40, 0x4F);
}

// Normalizes from p, a unit's start, through the window of bytes that begins
// at `from` (at or after p); returns where that window ends, and whether
// that is the terminator. Units are walked only where MayNormalize says.
template <typename Encoding>
const std::uint8_t* NormalizeAhead(std::uint8_t* p, const std::uint8_t* from, bool* to_the_end) {
  if (from < p) from = p;
  // memchr stops at the terminator, as the listed paths rely on too.
  const void* nul = std::memchr(from, 0, kNormalizeWindow);
  const std::size_t n = nul != nullptr ? std::size_t(static_cast<const std::uint8_t*>(nul) - from) : kNormalizeWindow;
  const std::uint8_t* const end = from + n;
  if (MayNormalize<Encoding>(from, end)) ConvertRunAlone<Encoding>(Encoding::Norm(), p, end);
  *to_the_end = nul != nullptr;
  return end;
}

// One step from `text`, a place no phrase crosses, to the terminator, or to
// the first such place at or after `stop`; returns where it ends. Adds to
// `*spots`, when given, the places where phrases were matched.
template <typename Encoding>
std::uint8_t* Convert(const PhraseTable& table, std::uint8_t* text, const std::uint8_t* stop = nullptr,
                      std::size_t* spots = nullptr) {
  Seen seen[kSeen];
  int count = 0;                  // units in seen, since `boundary`
  std::uint8_t* boundary = text;  // no phrase crosses here
  std::uint32_t before = 0, before_code = kNoCode;
  std::uint8_t* p = text;
  const std::uint8_t* normalized = text;  // OpenCC's normalization is done before this
  bool to_the_end = false;                // and that is the terminator
  while (*p != 0) {
    if (!to_the_end && normalized < p + kAhead) [[unlikely]]
      normalized = NormalizeAhead<Encoding>(p, normalized, &to_the_end);
    const Unit unit = Encoding::Read(p);
    const std::uint32_t cell = CellOf(table, unit.code);
    // Without branches: whether a phrase may cross here is no better guessed
    // than the text.
    const bool clear = !(before & kPhraseLeads) || !(cell & kPhraseFollows);
    if (clear && stop != nullptr && p >= stop) [[unlikely]]
      return p;
    if (const std::size_t n = SequenceAt<Encoding>(cell, p, kNoLimit)) [[unlikely]] {
      p = boundary = p + n;  // nothing in it changes, and no phrase crosses it
      count = 0;
      before = 0;
      before_code = kNoCode;
      continue;
    }
    boundary = clear ? p : boundary;
    count = clear ? 0 : count;
    bool resolve = (cell & kPhraseAmbiguous) && MayDecide<Encoding>(table, before_code, p, unit);
    if (!resolve && count == kSeen) [[unlikely]] {
      const int k = LastClearing(table, seen, count, unit.code);
      if (k < 0) {
        resolve = true;
      } else {
        boundary = k + 1 < count ? seen[k + 1].at : p;
        for (int i = k + 1; i < count; ++i) seen[i - k - 1] = seen[i];
        count -= k + 1;
      }
    }
    if (resolve) {
      if (spots != nullptr) ++*spots;
      // Put the units back from the nearest place no phrase crosses, and
      // match phrases from there until a segment ends past this unit.
      const int k = LastClearing(table, seen, count, unit.code);
      std::uint8_t* from = k < 0 ? boundary : k + 1 < count ? seen[k + 1].at : p;
      PutBack<Encoding>(seen, k + 1, count);
      p = boundary = ConvertByPhrases<Encoding>(table, from, p, false);
      count = 0;
      before = 0;
      before_code = kNoCode;
      continue;
    }
    seen[count++] = {p, unit.code};
    const std::uint32_t target = cell & kPhraseTarget;
    // Every well-formed unit is written, as itself where it stays.
    if (unit.code < kNoCode) Encoding::Write(p, unit.length, target != 0 ? target : unit.code);
    before = cell;
    before_code = unit.code;
    p += unit.length;
  }
  return p;
}

}  // namespace phrase
}  // namespace varnu
