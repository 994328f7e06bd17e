#pragma once
// The matcher: the longest phrase of a table at a place, by the group of the
// phrases that begin with its first two characters, and the conversion of a
// run phrase by phrase or character by character.
#include <cstddef>
#include <cstdint>

#include "engine/phrases/encodings.h"
#include "tables/phrase_tables.h"

namespace varnu {
namespace phrase {

// Converts [from, to) character by character.
template <typename Encoding>
void ConvertRunAlone(const PhraseTable& table, std::uint8_t* from, const std::uint8_t* to) {
  while (from < to) {
    const Unit unit = Encoding::Read(from);
    const std::uint32_t cell = CellOf(table, unit.code);
    if (const std::size_t n = SequenceAt<Encoding>(cell, from, std::size_t(to - from))) {
      from += n;
      continue;
    }
    if ((cell & kPhraseTarget) != 0) Encoding::Write(from, unit.length, cell & kPhraseTarget);
    from += unit.length;
  }
}

// The group of the phrases that begin with the characters a, b; null when
// none does. A slot names its two characters whole.
inline const std::uint8_t* GroupOf(const PhraseTable& table, std::uint32_t a, std::uint32_t b) {
  const std::uint64_t pair = std::uint64_t(a) << 21 | b;
  const std::uint32_t mask = (1u << table.prefix_bits) - 1;
  for (std::uint32_t h = PairHash(a, b, table.prefix_bits);; h = (h + 1) & mask) {
    const std::uint64_t slot = table.prefixes[h];
    if (slot == 0) return nullptr;
    if (slot >> 22 == pair) return table.groups + (slot & 0x3FFFFF);
  }
}

// A phrase of a group: its key past the first two characters, then its
// target when it is written.
struct Phrase {
  const std::uint8_t* at;

  std::uint32_t Rest() const { return at[0]; }
  std::uint8_t Flags() const { return at[1]; }
  const std::uint8_t* Key() const { return at + 2; }
  Phrase Next(std::uint32_t key_length) const {
    return {Key() + Rest() + ((Flags() & kPhraseWritten) ? key_length : 0)};
  }
};

// The longest phrase at p no longer than `room` bytes, and its key length:
// one that converts, or with `cutting` any that cuts segments. Reads no byte
// past the first that differs from every key, the terminator among them.
// kTraced: `*read` is how many bytes from p it read, at most (a unit's read
// counts its longest form).
template <typename Encoding, bool kTraced = false>
bool LongestPhrase(const PhraseTable& table, const std::uint8_t* p, Unit unit, std::size_t room, bool cutting,
                   Phrase* found, std::uint32_t* found_length, std::uint32_t* read = nullptr) {
  if constexpr (kTraced) *read = std::uint32_t(unit.length) + 1;
  if (unit.code >= kNoCode || p[unit.length] == 0) return false;
  const Unit second = Encoding::Read(p + unit.length);
  const std::uint32_t prefix = std::uint32_t(unit.length + second.length);
  if constexpr (kTraced) *read = std::uint32_t(unit.length) + Encoding::kLongestUnit;
  if (second.code >= kNoCode || prefix > room || !MayCross(table, unit.code, second.code)) return false;
  const std::uint8_t* group = GroupOf(table, unit.code, second.code);
  if (group == nullptr) return false;
  // The longest come first: the first that matches wins.
  for (Phrase phrase{group};;) {
    const std::uint32_t rest = phrase.Rest(), length = prefix + rest;
    if (length <= room && (cutting || !(phrase.Flags() & kPhraseCutsOnly))) {
      const std::uint8_t* key = phrase.Key();
      std::uint32_t k = 0;
      while (k < rest && key[k] == p[prefix + k]) ++k;
      if constexpr (kTraced) {
        const std::uint32_t compared = prefix + (k < rest ? k + 1 : rest);
        if (compared > *read) *read = compared;
      }
      if (k == rest) {
        *found = phrase;
        *found_length = length;
        return true;
      }
    }
    if (phrase.Flags() & kPhraseLast) return false;
    phrase = phrase.Next(length);
  }
}

template <typename Encoding>
void WritePhrase(const PhraseTable& table, std::uint8_t* at, Phrase phrase, std::uint32_t length) {
  if (phrase.Flags() & kPhraseWritten) {
    const std::uint8_t* target = phrase.Key() + phrase.Rest();
    for (std::uint32_t i = 0; i < length; ++i) at[i] = target[i];
  } else {
    ConvertRunAlone<Encoding>(table, at, at + length);
  }
}

inline constexpr std::size_t kNoLimit = ~std::size_t(0);

// Converts phrase by phrase from `from`, a segment boundary, while it is
// before `end`: past `end` when `within` is false (until the segment that
// holds the unit at `end` ends, a boundary again), else only inside it.
// Returns where it stops.
template <typename Encoding>
std::uint8_t* ConvertByPhrases(const PhraseTable& table, std::uint8_t* from, const std::uint8_t* end, bool within) {
  while (within ? from < end : from <= end) {
    const Unit unit = Encoding::Read(from);
    Phrase phrase;
    std::uint32_t length;
    const std::size_t room = within ? std::size_t(end - from) : kNoLimit;
    const std::uint32_t cell = CellOf(table, unit.code);
    if (const std::size_t n = SequenceAt<Encoding>(cell, from, room)) {
      from += n;
      continue;
    }
    // A phrase begins only with a character that stands before another in one.
    if ((cell & kPhraseLeads) && LongestPhrase<Encoding>(table, from, unit, room, false, &phrase, &length)) {
      WritePhrase<Encoding>(table, from, phrase, length);
      from += length;
      continue;
    }
    if ((cell & kPhraseTarget) != 0) Encoding::Write(from, unit.length, cell & kPhraseTarget);
    from += unit.length;
  }
  return from;
}

}  // namespace phrase
}  // namespace varnu
