// Phrase-level traditional/simplified conversion in place (VarnuPhrases,
// VarnuPhrasesUtf8), as OpenCC converts: OpenCC's normalization of
// compatibility ideographs first, then at each position the longest phrase
// of the table wins, else the character alone (tables/phrase_tables.h); a
// whole ideographic description sequence stays as it is.
//
// A step over the whole text runs near the speed of a one-character table.
// On x86-64 a chunk of a few KiB, cut after a character that no phrase
// continues, has its units found by masks and converted alone in one loop
// (GBK by a flat grid of units, or for T2s by a 16-bit table whose zeros
// mark the ambiguous units; Chinese UTF-8 by XOR masks), the ambiguous
// ones listed; only where such a unit and a neighbour are a
// pair of some phrase that writes otherwise (the decisive filter) is the
// original text matched phrase by phrase, from the nearest place no phrase
// crosses until a segment ends after that unit. Elsewhere, and at the text's
// end, one unit at a time does the same with a short list of originals.
//
// A chain whose steps OpenCC runs inside the segments of a dictionary
// (s2tw, s2hk, s2twp by S2t's phrases; tw2s, hk2s, tw2sp by T2s's) cuts those
// segments and runs every step inside each. Nothing at or after the
// terminator is read or written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/processor.h"
#include "engine/unit_scan.h"
#include "tables/phrase_tables.h"
#include "varnu.h"

#ifdef VARNU_X86_64
#include <immintrin.h>

// The unit masks and the list of unit offsets of the code-page kernels, for
// the listed GBK fast path (SSE2 is the baseline here).
#define VARNU_KERNEL_NS phrases_sse2
#include "engine/kernel_impl.h"
#include "engine/list_kernel.h"
#undef VARNU_KERNEL_NS
#endif

namespace varnu {
namespace {

// A code no cell holds: ill-formed bytes.
constexpr std::uint32_t kNoCode = 0x110000;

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

inline bool InFilter(const std::uint32_t* filter, int bits, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t h = PairHash(a, b, bits);
  return filter[h >> 5] >> (h & 31) & 1;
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
template <typename Encoding>
bool LongestPhrase(const PhraseTable& table, const std::uint8_t* p, Unit unit, std::size_t room, bool cutting,
                   Phrase* found, std::uint32_t* found_length) {
  if (unit.code >= kNoCode || p[unit.length] == 0) return false;
  const Unit second = Encoding::Read(p + unit.length);
  const std::uint32_t prefix = std::uint32_t(unit.length + second.length);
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

constexpr std::size_t kNoLimit = ~std::size_t(0);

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

// A unit converted alone by the fast path, with its original code.
struct Seen {
  std::uint8_t* at;
  std::uint32_t code;
};

// How many units the fast path keeps back to the last place no phrase can
// cross; past that it looks for a nearer one.
constexpr int kSeen = 64;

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
constexpr std::size_t kAhead = 128;
constexpr std::size_t kNormalizeWindow = 4096;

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

#ifdef VARNU_X86_64
struct PhraseMasks {
  static unsigned Count(unsigned byte) { return phrases_sse2::kListRows.count[byte]; }
};

// Every 64th byte of the 4 KiB after a chunk asked for ahead, into the
// nearest cache only: the chunks are read in turn, each once.
inline void PrefetchNext(const std::uint8_t* line) { _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_NTA); }

// The bits of the zero bytes of a 64-byte block.
inline std::uint64_t ZeroBytes(const std::uint8_t* block) {
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t zeros = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    zeros |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, zero)))) << (16 * k);
  }
  return zeros;
}

// The units of a chunk of GBK text, listed by the kernels' masks, and the
// chunk's bytes as they were before they were converted.
struct ListedChunk {
  std::uint8_t* p;
  std::uint16_t list[phrases_sse2::kListCapacity];
  std::size_t count;
  // The units marked by a zero, by where they begin, and those of them that
  // a phrase may decide.
  // (32 entries more: a block's marks are stored 32 at a time.)
  std::uint16_t marked[phrases_sse2::kListCapacity + 32];
  std::uint16_t deciding[phrases_sse2::kListCapacity + 32];
  // The bytes as they were, from byte 8, after zeros (no character).
  alignas(8) std::uint8_t bytes[8 + phrases_sse2::kListChunk + 16];
  // The bits of the bytes where units begin, by 64-byte block from the
  // second word; zero before and past the whole blocks.
  std::uint64_t starts[phrases_sse2::kListChunk / 64 + 2];
  std::size_t blocks;  // the bytes of the whole blocks ListUnits read
  bool dense = false;  // the last chunk marked one unit in 32 or more

  std::uint8_t* original() { return bytes + 8; }
  const std::uint8_t* original() const { return bytes + 8; }
  std::uint32_t OriginalAt(std::size_t at) const { return std::uint32_t(original()[at]) << 8 | original()[at + 1]; }
  // Whether a unit begins at at - 2 (at is at least 0) or at at + 2 (at most
  // `blocks` + 61).
  std::uint32_t UnitBefore(std::size_t at) const { return starts[(at + 62) >> 6] >> ((at + 62) & 63) & 1; }
  std::uint32_t UnitAfter(std::size_t at) const { return starts[(at + 66) >> 6] >> ((at + 66) & 63) & 1; }
  // The bytes from at - 2 to at + 6, the first highest.
  std::uint64_t Around(std::size_t at) const {
    std::uint64_t w;
    std::memcpy(&w, bytes + 6 + at, 8);
    return __builtin_bswap64(w);
  }
};

// Lists the units of the whole 64-byte blocks of p[0, n) and copies those
// blocks, with the byte after them, to `original` from the same loads;
// returns the bytes the units cover, whole characters from p. With `ahead`,
// the next chunk is asked for meanwhile.
std::size_t ListUnits(ListedChunk& chunk, std::size_t n, bool ahead) {
  const std::uint8_t* const p = chunk.p;
  const __m128i one = _mm_set1_epi8(1);
  std::size_t i = 0, listed = 0;
  std::uint64_t carry = 0;  // 1: byte i is the trail of the unit before it
  for (; i + 64 <= n; i += 64) {
    if (ahead) PrefetchNext(p + phrases_sse2::kListChunk + i);
    // A block holds no terminator, so the bytes whose top bit is set after
    // taking 1 away are the leads, 0x81 or more.
    std::uint64_t leads = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.original() + i + 16 * k), x);
      leads |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_sub_epi8(x, one)))) << (16 * k);
    }
    const std::uint64_t high = leads & ~carry;
    chunk.starts[i / 64 + 1] = 0;
    if (high == 0) {
      carry = 0;
      continue;
    }
    std::uint64_t starts = phrases_sse2::UnitStarts(high);
    // A lead just before the terminator stays alone.
    if (i + 64 == n && (starts & phrases_sse2::kTopBit) != 0 && p[n] == 0) starts &= ~phrases_sse2::kTopBit;
    chunk.starts[i / 64 + 1] = starts;
    carry = starts >> 63;
    listed = phrases_sse2::ListStarts<PhraseMasks>(chunk.list, listed, starts, i);
  }
  chunk.starts[0] = 0;
  chunk.starts[i / 64 + 1] = 0;
  // The trail after the last block (p[n] is at most the terminator), and
  // zeros for the sift's reads past the chunk.
  std::uint8_t* const original = chunk.original();
  std::memset(chunk.bytes, 0, 8);
  std::memset(original + i, 0, 8);
  original[i] = p[i];
  if (i < n) original[i + 1] = p[i + 1];
  chunk.count = listed;
  chunk.blocks = i;
  return i + carry;
}

// The last place in [0, covered) after a character that no phrase continues
// (no phrase crosses it); 0 when there is none. Drops the units after it.
std::size_t CutChunk(const PhraseTable& table, ListedChunk& chunk, std::size_t covered) {
  std::size_t at = covered, k = chunk.count;
  while (at > 0) {
    if (k > 0 && chunk.list[k - 1] + 2u == at) {
      if (!(CellOf(table, chunk.OriginalAt(chunk.list[k - 1])) & kPhraseLeads)) break;
      at -= 2;
      --k;
    } else {
      const std::uint8_t b = chunk.original()[at - 1];
      if (b >= 0x80 || !(CellOf(table, b) & kPhraseLeads)) break;  // a lone lead is no character of a phrase
      --at;
    }
  }
  chunk.count = k;
  return at;
}

// The marks and the sift of ConvertListedAlone by AVX-512: the marked units
// of a block compressed into the list by one compare and one compress; then
// 16 at a time, their bytes, the bits of the unit starts beside them, their
// cells and the words of the decisive filter gathered, and the kept ones
// compressed into `chunk.deciding`.
// GCC 12's AVX-512 intrinsics pass undefined vectors through on purpose,
// which its flow analysis takes for uninitialized ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
VARNU_TARGET_BEGIN("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt")
std::size_t MarkedAvx512(ListedChunk& chunk) {
  const std::uint8_t* const p = chunk.p;
  // Byte k of a block: k.
  const __m512i offsets = _mm512_set_epi64(0x3F3E3D3C3B3A3938, 0x3736353433323130, 0x2F2E2D2C2B2A2928,
                                           0x2726252423222120, 0x1F1E1D1C1B1A1918, 0x1716151413121110,
                                           0x0F0E0D0C0B0A0908, 0x0706050403020100);
  std::size_t marked = 0;
  for (std::size_t b = 0; b * 64 < chunk.blocks; ++b) {
    const __m512i x = _mm512_loadu_si512(p + 64 * b);
    const __mmask64 zeros = _mm512_cmpeq_epi8_mask(x, _mm512_setzero_si512()) & chunk.starts[b + 1];
    if (zeros == 0) continue;  // most blocks of traditional text for T2s
    // Units begin two bytes apart at least: at most 32 in a block.
    const __m512i at = _mm512_maskz_compress_epi8(zeros, offsets);
    const __m512i wide = _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(at)),
                                          _mm512_set1_epi16(static_cast<short>(64 * b)));
    _mm512_storeu_si512(chunk.marked + marked, wide);
    marked += std::size_t(_mm_popcnt_u64(zeros));
  }
  return marked;
}

std::size_t SiftAvx512(const PhraseTable& table, ListedChunk& chunk, std::size_t marked, bool* normalize) {
  std::uint8_t* const p = chunk.p;
  const __m512i low_byte = _mm512_set1_epi32(0xFF);
  const __m512i pages_base = _mm512_setzero_si512();
  const int shift = 32 - table.decisive_bits;
  const int* const starts = reinterpret_cast<const int*>(chunk.starts);
  const int* const decisive = reinterpret_cast<const int*>(table.decisive);
  __m512i flags = _mm512_setzero_si512();
  std::size_t deciding = 0;
  alignas(64) std::uint32_t targets[16];
  for (std::size_t m = 0; m < marked; m += 16) {
    const __mmask16 valid = marked - m >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (marked - m)) - 1);
    const __m512i at = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(valid, chunk.marked + m));
    // Bytes at - 2 .. at + 1 and at + 2 .. at + 5, the first lowest.
    const __m512i low = _mm512_mask_i32gather_epi32(pages_base, valid, at, chunk.bytes + 6, 1);
    const __m512i high = _mm512_mask_i32gather_epi32(pages_base, valid, at, chunk.bytes + 10, 1);
    const __m512i code = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(low, 8), _mm512_set1_epi32(0xFF00)),
                                         _mm512_srli_epi32(low, 24));
    const __m512i before_unit = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(low, low_byte), 8),
                                                _mm512_and_si512(_mm512_srli_epi32(low, 8), low_byte));
    const __m512i before_byte = _mm512_and_si512(_mm512_srli_epi32(low, 8), low_byte);
    const __m512i after_unit = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(high, low_byte), 8),
                                               _mm512_and_si512(_mm512_srli_epi32(high, 8), low_byte));
    const __m512i after_byte = _mm512_and_si512(high, low_byte);
    // The bits of the unit starts at at - 2 and at + 2 (bit at + 62 and at +
    // 66 of the words from the first, which is zero).
    const __m512i j_before = _mm512_add_epi32(at, _mm512_set1_epi32(62));
    const __m512i j_after = _mm512_add_epi32(at, _mm512_set1_epi32(66));
    const __m512i word_before = _mm512_mask_i32gather_epi32(pages_base, valid, _mm512_srli_epi32(j_before, 5), starts, 4);
    const __m512i word_after = _mm512_mask_i32gather_epi32(pages_base, valid, _mm512_srli_epi32(j_after, 5), starts, 4);
    const __m512i thirty_one = _mm512_set1_epi32(31), one = _mm512_set1_epi32(1);
    const __mmask16 unit_before = _mm512_test_epi32_mask(
        _mm512_srlv_epi32(word_before, _mm512_and_si512(j_before, thirty_one)), one);
    const __mmask16 unit_after = _mm512_test_epi32_mask(
        _mm512_srlv_epi32(word_after, _mm512_and_si512(j_after, thirty_one)), one);
    const __m512i before = _mm512_mask_blend_epi32(unit_before, before_byte, before_unit);
    const __m512i after = _mm512_mask_blend_epi32(unit_after, after_byte, after_unit);
    // The cells: pages[code >> 8] (16 bits) * 256 + (code & 0xFF).
    const __m512i page = _mm512_and_si512(
        _mm512_mask_i32gather_epi32(pages_base, valid, _mm512_srli_epi32(code, 8), table.pages, 2),
        _mm512_set1_epi32(0xFFFF));
    const __m512i cell = _mm512_mask_i32gather_epi32(
        pages_base, valid, _mm512_or_si512(_mm512_slli_epi32(page, 8), _mm512_and_si512(code, low_byte)),
        table.cells, 4);
    flags = _mm512_or_si512(flags, cell);
    const __m512i alone = _mm512_and_si512(cell, _mm512_set1_epi32(kPhraseTarget));
    const __m512i target =
        _mm512_mask_blend_epi32(_mm512_test_epi32_mask(alone, alone), code, alone);  // itself where it stays
    _mm512_store_si512(targets, target);
    // The decisive filter's bits of (before, code) and (code, after).
    const __m512i k1 = _mm512_set1_epi32(int(0x9E3779B1u)), k2 = _mm512_set1_epi32(int(0x85EBCA77u));
    const __m512i code1 = _mm512_mullo_epi32(code, k1), code2 = _mm512_mullo_epi32(code, k2);
    const __m512i hash_before = _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(before, k1), code2), shift);
    const __m512i hash_after = _mm512_srli_epi32(_mm512_add_epi32(code1, _mm512_mullo_epi32(after, k2)), shift);
    const __m512i bits_before = _mm512_srlv_epi32(
        _mm512_mask_i32gather_epi32(pages_base, valid, _mm512_srli_epi32(hash_before, 5), decisive, 4),
        _mm512_and_si512(hash_before, thirty_one));
    const __m512i bits_after = _mm512_srlv_epi32(
        _mm512_mask_i32gather_epi32(pages_base, valid, _mm512_srli_epi32(hash_after, 5), decisive, 4),
        _mm512_and_si512(hash_after, thirty_one));
    const __mmask16 hit = _mm512_test_epi32_mask(_mm512_or_si512(bits_before, bits_after), one) &
                          _mm512_test_epi32_mask(cell, _mm512_set1_epi32(kPhraseAmbiguous)) & valid;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.deciding + deciding),
                        _mm512_cvtepi32_epi16(_mm512_maskz_compress_epi32(hit, at)));
    deciding += std::size_t(_mm_popcnt_u32(hit));
    const std::size_t lanes = marked - m < 16 ? marked - m : 16;
    for (std::size_t l = 0; l < lanes; ++l) {
      const std::uint32_t t = targets[l];
      const std::uint8_t bytes[2] = {std::uint8_t(t >> 8), std::uint8_t(t)};
      std::memcpy(p + chunk.marked[m + l], bytes, 2);
    }
  }
  *normalize = (std::uint32_t(_mm512_reduce_or_epi32(flags)) & kPhraseCompatibility) != 0;
  return deciding;
}
VARNU_TARGET_END
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The units that phase 2 wrote as zeros, listed by the rows of the units.
std::size_t MarkedSse2(ListedChunk& chunk) {
  std::size_t marked = 0;
  for (std::size_t b = 0; b * 64 < chunk.blocks; ++b) {
    const std::uint64_t zeros = ZeroBytes(chunk.p + 64 * b) & chunk.starts[b + 1];
    if (zeros != 0) marked = phrases_sse2::ListStarts<PhraseMasks>(chunk.marked, marked, zeros, 64 * b);
  }
  return marked;
}

// Phase 2: every listed unit through the table of units alone, which writes
// a marked unit (ambiguous or normalized) as two zero bytes, as mode 3's and
// 4's loop converts. No other unit writes a zero and the chunk held none, so
// the leads among the zero bytes of the blocks are the marked units, listed
// by the same rows as the units. Each is written alone from its cell, and
// kept, without a branch, where it is ambiguous and its pair with the
// character before or after it is in the decisive filter (a pair more
// kept only costs a match). Returns how many are kept, where they begin in
// `chunk.deciding`; `normalize`: the chunk holds a character that OpenCC
// normalizes first.
std::size_t ConvertListedAlone(const PhraseTable& table, ListedChunk& chunk, bool* normalize) {
  std::uint8_t* const p = chunk.p;
  const std::uint16_t* const pages = table.pages;
  const std::uint32_t* const cells = table.cells;
  const bool avx512 = ProcessorHas(kAvx512Feature);
  std::size_t marked = 0;
  if (table.alone != nullptr) {
    phrases_sse2::ConvertListed(table.alone, p, chunk.list, chunk.count);
    marked = avx512 ? MarkedAvx512(chunk) : MarkedSse2(chunk);
  } else if (!chunk.dense) {
    // A step without that table (the second of a chain, or one whose units
    // are rarely marked) writes the same zeros from its cells.
    for (std::size_t k = 0; k < chunk.count; ++k) {
      std::uint8_t* u = p + chunk.list[k];
      const std::uint32_t code = std::uint32_t(u[0]) << 8 | u[1];
      const std::uint32_t cell = cells[std::uint32_t(pages[code >> 8]) * 256 + (code & 0xFF)];
      const std::uint32_t alone = cell & kPhraseTarget;
      const std::uint32_t kept = (cell & (kPhraseAmbiguous | kPhraseCompatibility)) != 0 ? 0 : 0xFFFF;
      const std::uint32_t target = (alone | (code & (0u - std::uint32_t(alone == 0)))) & kept;
      const std::uint8_t bytes[2] = {std::uint8_t(target >> 8), std::uint8_t(target)};
      std::memcpy(u, bytes, 2);
    }
    marked = avx512 ? MarkedAvx512(chunk) : MarkedSse2(chunk);
  } else {
    // Where they are common (one unit in 32 or more in the last chunk),
    // it lists them as it goes, without a branch.
    for (std::size_t k = 0; k < chunk.count; ++k) {
      std::uint8_t* u = p + chunk.list[k];
      const std::uint32_t code = std::uint32_t(u[0]) << 8 | u[1];
      const std::uint32_t cell = cells[std::uint32_t(pages[code >> 8]) * 256 + (code & 0xFF)];
      const std::uint32_t alone = cell & kPhraseTarget;
      const std::uint32_t target = alone | (code & (0u - std::uint32_t(alone == 0)));
      const std::uint8_t bytes[2] = {std::uint8_t(target >> 8), std::uint8_t(target)};
      std::memcpy(u, bytes, 2);
      chunk.marked[marked] = chunk.list[k];
      marked += (cell & (kPhraseAmbiguous | kPhraseCompatibility)) != 0;
    }
  }
  chunk.dense = marked * 32 >= chunk.count;
  if (avx512) return SiftAvx512(table, chunk, marked, normalize);
  std::uint32_t flags = 0;
  std::size_t deciding = 0;
  for (std::size_t m = 0; m < marked; ++m) {
    const std::size_t at = chunk.marked[m];
    const std::uint64_t around = chunk.Around(at);
    const std::uint32_t code = std::uint32_t(around >> 32 & 0xFFFF);
    const std::uint32_t cell = cells[std::uint32_t(pages[code >> 8]) * 256 + (code & 0xFF)];
    const std::uint32_t alone = cell & kPhraseTarget;
    const std::uint32_t target = alone | (code & (0u - std::uint32_t(alone == 0)));  // itself where it stays
    const std::uint8_t bytes[2] = {std::uint8_t(target >> 8), std::uint8_t(target)};
    std::memcpy(p + at, bytes, 2);
    flags |= cell;
    // The character before: the unit two bytes back, else the byte before
    // (0 at the chunk's start); after: the unit after, else the byte. Past
    // the chunk's end they are what follows it: a pair more may be tried.
    const std::uint32_t before = std::uint32_t(around >> 48) & (0xFFu | chunk.UnitBefore(at) * 0xFF00u);
    const std::uint32_t after = std::uint32_t(around >> 16 & 0xFFFF) >> (8 - 8 * chunk.UnitAfter(at));
    const bool hit = InFilter(table.decisive, table.decisive_bits, before, code) |
                     InFilter(table.decisive, table.decisive_bits, code, after);
    chunk.deciding[deciding] = std::uint16_t(at);
    deciding += hit & ((cell & kPhraseAmbiguous) != 0);
  }
  *normalize = (flags & kPhraseCompatibility) != 0;
  return deciding;
}

// Notes unit k, whose entry is `entry`, as ambiguous when its bit `amb` is
// set, and gathers the bits of `marked` (ambiguous or normalized) in
// `flags`. Dense: without a branch, as simplified text has about one
// ambiguous unit in ten for S2t; sparse: a branch that is nearly never
// taken, cheaper where they are rare, as traditional text is for T2s.
template <bool Sparse>
[[gnu::always_inline]] inline void NoteUnit(std::uint16_t* ambiguous, std::size_t& found, std::uint32_t& flags,
                                            std::size_t k, std::uint32_t entry, int amb, std::uint32_t marked) {
  if constexpr (Sparse) {
    if (entry & marked) [[unlikely]] {
      ambiguous[found] = std::uint16_t(k);
      found += entry >> amb & 1;
      flags |= entry;
    }
  } else {
    ambiguous[found] = std::uint16_t(k);
    found += entry >> amb & 1;
    flags |= entry;
  }
}

// Phase 3's matching, for both encodings: the original bytes of [from, end)
// of a chunk at p (`original` holds them) are matched phrase by phrase from
// `from`, a place no phrase crosses, until a segment ends past the unit at
// `at`. Phase 2 has written every character alone, which is what a phrase
// that is not written writes, and what a character that no phrase takes
// writes: only the targets of the phrases written go to the text. Returns
// where it ends (a segment boundary). `end` is past every key that begins by
// `at`, or the chunk's end, which no phrase crosses. The chunk holds no
// description sequence and no character OpenCC normalizes.
template <typename Encoding>
std::size_t MatchOriginals(const PhraseTable& table, std::uint8_t* p, const std::uint8_t* original, std::size_t from,
                           std::size_t at, std::size_t end) {
  while (from <= at) {
    const std::uint8_t* const in = original + from;
    const Unit unit = Encoding::Read(in);
    Phrase phrase;
    std::uint32_t length;
    if ((CellOf(table, unit.code) & kPhraseLeads) &&
        LongestPhrase<Encoding>(table, in, unit, end - from, false, &phrase, &length)) {
      if (phrase.Flags() & kPhraseWritten) std::memcpy(p + from, phrase.Key() + phrase.Rest(), length);
      from += length;
    } else {
      from += std::size_t(unit.length);
    }
  }
  return from;
}

// Phase 3, at an ambiguous unit at `at` that a phrase may decide: back to
// the nearest place before it that no phrase crosses (at most `done`, where
// the last one ended), then MatchOriginals.
std::size_t ResolveListed(const PhraseTable& table, const ListedChunk& chunk, std::size_t at, std::size_t done,
                          std::size_t cut) {
  std::size_t from = at;
  std::uint32_t code = chunk.OriginalAt(at);
  while (from > done) {
    if (chunk.UnitBefore(from)) {
      const std::uint32_t before = chunk.OriginalAt(from - 2);
      if (!MayCross(table, before, code)) break;
      code = before;
      from -= 2;
    } else {
      const std::uint8_t b = chunk.original()[from - 1];
      if (!MayCross(table, b, code)) break;
      code = b;
      --from;
    }
  }
  const std::size_t end = at + 2 + table.longest_key;
  return MatchOriginals<Gbk>(table, chunk.p, chunk.original(), from, at, end < cut ? end : cut);
}

// One step over GBK text, chunk by chunk: the units found by masks, converted
// alone in one loop without a branch per unit, then put back and matched
// phrase by phrase where the decisive filter says a phrase may decide. Each
// chunk ends after a character no phrase continues; a chunk without one, and
// the text's last bytes, go by the one-unit-at-a-time path.
void ConvertListedGbk(const PhraseTable& table, std::uint8_t* text, std::size_t* spots) {
  using phrases_sse2::kListChunk;
  static_assert(kListChunk <= 0xFFFF - 64);
  ListedChunk chunk;
  std::uint8_t* p = text;
  for (;;) {
    const void* nul = std::memchr(p, 0, kListChunk);
    const std::size_t n = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - p) : kListChunk;
    chunk.p = p;
    const std::size_t cut = CutChunk(table, chunk, ListUnits(chunk, n, nul == nullptr));
    if (cut == 0) {
      // Nowhere in the chunk may it end: one unit at a time past it.
      p = Convert<Gbk>(table, p, p + n, spots);
      if (*p == 0) return;
      continue;
    }
    bool normalize;
    std::size_t deciding = ConvertListedAlone(table, chunk, &normalize);
    if (normalize) [[unlikely]] {
      // OpenCC normalizes the whole text first: this chunk, and again.
      std::memcpy(p, chunk.original(), cut);
      ConvertRunAlone<Gbk>(PhrasesNormGbk, p, p + cut);
      std::memcpy(chunk.original(), p, cut);
      deciding = ConvertListedAlone(table, chunk, &normalize);
    }
    if (spots != nullptr) *spots += deciding;
    std::size_t done = 0;
    for (std::size_t d = 0; d < deciding; ++d) {
      const std::size_t at = chunk.deciding[d];
      if (at >= done) done = ResolveListed(table, chunk, at, done, cut);
    }
    p += cut;
    if (nul != nullptr) break;
  }
  Convert<Gbk>(table, p, nullptr, spots);
}

// --- UTF-8, chunk by chunk -------------------------------------------------
//
// The characters of each 64-byte block are found by masks (the bytes of 0x80
// or more that are not continuation bytes begin one), converted alone as
// they are found, and the ambiguous ones marked: where all of them have three
// bytes, by XOR masks from the table's grid (ConvertUtf8Three), else decoded
// one by one (ConvertUtf8Alone). A chunk that is not well-formed UTF-8 is put
// back and goes by the one-unit-at-a-time path, as does the text's end. As
// for GBK, each chunk ends after a character that no phrase continues, and
// phrases are matched on a copy of the originals.
struct Utf8Chunk {
  std::uint8_t* p;
  const std::uint8_t* ahead;  // the next chunk, asked for meanwhile; null at the text's end
  // Where each ambiguous character begins.
  std::uint16_t ambiguous_at[phrases_sse2::kListChunk / 2];
  std::size_t ambiguous;
  std::uint8_t* original;  // from byte 8 of `bytes`, zero before and past the chunk
  std::uint8_t bytes[8 + phrases_sse2::kListChunk + 64];
};

// A three-byte character's code point, its bytes known to be one.
inline std::uint32_t ThreeByteCode(const std::uint8_t* u) {
  return std::uint32_t(u[0] & 0x0F) << 12 | std::uint32_t(u[1] & 0x3F) << 6 | (u[2] & 0x3F);
}

// The bytes of a 64-byte block that begin a character of 0x80 or more; in
// `high` those of 0x80 or more, and, when `threes` is given, the leads of
// three-byte characters (0xE0..0xEF), from the same loads.
inline std::uint64_t Utf8Leads(const std::uint8_t* block, std::uint64_t* high, std::uint64_t* threes = nullptr) {
  std::uint64_t h = 0, continuation = 0, three = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    h |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(x))) << (16 * k);
    // 0x80..0xBF are the bytes below -64 as signed bytes.
    const __m128i c = _mm_cmplt_epi8(x, _mm_set1_epi8(-64));
    continuation |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(c))) << (16 * k);
    if (threes != nullptr) {
      const __m128i t = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(char(0xF0))), _mm_set1_epi8(char(0xE0)));
      three |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(t))) << (16 * k);
    }
  }
  *high = h;
  if (threes != nullptr) *threes = three;
  return h & ~continuation;
}

// The start of the character that ends at `at` in a well-formed text that
// begins at `base`.
inline std::size_t Utf8Before(const std::uint8_t* base, std::size_t at) {
  std::size_t k = at - 1;
  while (k > 0 && (base[k] & 0xC0) == 0x80) --k;
  return k;
}

// The last place in [0, limit) of p after a character that no phrase
// continues, with the characters before it whole and read as Utf8::Read
// reads them; 0 when there is none or the bytes before it do not read so.
std::size_t CutUtf8(const PhraseTable& table, const std::uint8_t* p, std::size_t limit) {
  std::size_t at = limit;
  while (at > 0 && (p[at] & 0xC0) == 0x80) --at;  // the character that crosses the limit
  while (at > 0) {
    const std::size_t start = Utf8Before(p, at);
    const Unit unit = Utf8::Read(p + start);
    if (std::size_t(unit.length) != at - start) return 0;
    if (!(CellOf(table, unit.code) & kPhraseLeads)) return at;
    at = start;
  }
  return 0;
}

// Utf8::Read for a byte of 0x80 or more that no continuation byte is, with
// the four bytes from it loaded at once (the copy is padded).
[[gnu::always_inline]] inline Unit ReadUtf8Lead(const std::uint8_t* u) {
  std::uint32_t w;
  std::memcpy(&w, u, 4);  // x86-64: little-endian, u[0] lowest
  const std::uint32_t b0 = w & 0xFF, b1 = w >> 8 & 0xFF, b2 = w >> 16 & 0xFF, b3 = w >> 24;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return {1, kNoCode};
    const std::uint32_t code = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
    if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return {1, kNoCode};
    return {3, code};
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if ((b1 & 0xC0) != 0x80) return {1, kNoCode};
    return {2, (b0 & 0x1F) << 6 | (b1 & 0x3F)};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && (b3 & 0xC0) == 0x80) {
    const std::uint32_t code = (b0 & 0x07) << 18 | (b1 & 0x3F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F);
    if (code >= 0x10000 && code <= 0x10FFFF) return {4, code};
  }
  return {1, kNoCode};
}

// Phase 2 for a chunk whose characters of 0x80 or more all have three bytes
// (Chinese text), by the table's grid, as the UTF-8 kernels of modes 3 and 4
// convert: no character is decoded, each puts what to XOR into its bytes
// into a row of masks, and the row is XORed into the block with vector
// stores. False, with the text to be put back, where another character is
// there, or what ConvertUtf8Alone refuses.
template <bool Sparse>
bool ConvertUtf8Three(const PhraseTable& table, Utf8Chunk& chunk, std::size_t cut) {
  const std::uint16_t* const blocks = table.grid_blocks;
  const std::uint32_t* const grid = table.grid_entries;
  const std::uint8_t* const original = chunk.original;
  std::uint8_t* const p = chunk.p;
  // A character at bytes 62 or 63 puts its masks past the row, for the
  // next block; the chunk ends after a whole character.
  alignas(16) std::uint8_t masks[64 + 16] = {};
  std::size_t found = 0;
  std::uint32_t flags = 0;
  // The bytes of 0x80 or more that no three-byte lead covers with the two
  // after it, and the leads among the two bytes after a lead; the leads at
  // bytes 62 and 63 cover bytes of the next block. Where neither is found,
  // every lead has its two continuation bytes, and every other byte of 0x80
  // or more is one of them.
  std::uint64_t uncovered = 0, overlapping = 0, carry = 0;
  for (std::size_t block = 0; block < cut; block += 64) {
    if (chunk.ahead != nullptr) PrefetchNext(chunk.ahead + block);
    // The copy is zero past the chunk: no character or byte of 0x80 there.
    std::uint64_t high, threes;
    const std::uint64_t leads = Utf8Leads(original + block, &high, &threes);
    if (leads != threes) return false;
    const std::uint64_t after_leads = threes << 1 | threes << 2 | carry;
    uncovered |= high ^ (threes | after_leads);
    overlapping |= after_leads & threes;
    carry = (threes >> 62 & 1) | (threes >> 63) * 3;
    // A lead whose two bytes would pass the chunk's end XORs nothing into
    // the bytes after it, which are not the copy's (such a chunk fails).
    const std::size_t room = cut - block;
    std::uint64_t left = threes;
    if (room < 66) left &= room > 2 ? ~std::uint64_t(0) >> (66 - room) : 0;
    for (; left != 0; left &= left - 1) {
      const std::size_t k = std::size_t(__builtin_ctzll(left));
      std::uint32_t w;
      std::memcpy(&w, original + block + k, 4);
      // A lead read wrongly XORs what its grid cell says into bytes of the
      // chunk, which is then put back from the copy.
      const std::uint32_t entry = grid[blocks[w & 0x3F0F] + (w >> 16 & 0x3F)];
      const std::uint32_t mask = entry & 0xFFFFFF;
      std::memcpy(masks + k, &mask, 4);  // its fourth byte is 0: a later character writes over it
      NoteUnit<Sparse>(chunk.ambiguous_at, found, flags, block + k, entry, 24,
                       kGridAmbiguous | kGridCompatibility | kGridIds | kGridIllFormed);
    }
    for (int k = 0; k < 4; ++k) {
      __m128i* at = reinterpret_cast<__m128i*>(p + block + 16 * k);
      const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(masks + 16 * k));
      _mm_storeu_si128(at, _mm_xor_si128(_mm_loadu_si128(at), m));
    }
    std::uint32_t next;
    std::memcpy(&next, masks + 64, 4);
    std::memset(masks, 0, sizeof masks);
    std::memcpy(masks, &next, 4);
  }
  chunk.ambiguous = found;
  if (flags & (kGridCompatibility | kGridIds | kGridIllFormed)) return false;
  // Every byte of 0x80 or more taken by a character of three whole bytes,
  // the last ending inside the chunk.
  return (uncovered | overlapping | carry) == 0;
}

// Phase 2: the characters of [0, cut) converted alone and the ambiguous ones
// marked; false, with nothing kept, when the bytes are not well-formed or
// hold an operator of an ideographic description sequence or a character
// that OpenCC normalizes first (the one-unit path normalizes the rest).
template <bool Sparse>
bool ConvertUtf8Alone(const PhraseTable& table, Utf8Chunk& chunk, std::size_t cut) {
  std::uint8_t* const p = chunk.p;
  const std::uint16_t* const pages = table.pages;
  const std::uint32_t* const cells = table.cells;
  std::size_t next = 0;        // where the next character may begin
  std::size_t high_bytes = 0;  // of 0x80 or more: the characters must take them all
  std::size_t taken = 0, found = 0;
  std::uint32_t flags = 0;
  for (std::size_t block = 0; block < cut; block += 64) {
    std::uint64_t high;
    std::uint64_t leads = Utf8Leads(chunk.original + block, &high);
    if (cut - block < 64) {
      const std::uint64_t inside = (1ull << (cut - block)) - 1;
      leads &= inside;
      high &= inside;
    }
    for (int byte = 0; byte < 64; byte += 8) high_bytes += PhraseMasks::Count(unsigned(high >> byte & 0xFF));
    for (; leads != 0; leads &= leads - 1) {
      const std::size_t at = block + std::size_t(__builtin_ctzll(leads));
      std::uint8_t* u = p + at;
      // Read from the copy: a load from the text would wait on the stores to it.
      const Unit unit = ReadUtf8Lead(chunk.original + at);
      if (unit.code >= kNoCode || at < next) return false;
      next = at + std::size_t(unit.length);
      taken += std::size_t(unit.length);
      const std::uint32_t cell = cells[std::uint32_t(pages[unit.code >> 8]) * 256 + (unit.code & 0xFF)];
      const std::uint32_t alone = cell & kPhraseTarget;
      Utf8::Write(u, unit.length, alone != 0 ? alone : unit.code);
      NoteUnit<Sparse>(chunk.ambiguous_at, found, flags, at, cell, 24,
                       kPhraseAmbiguous | kPhraseIds | kPhraseCompatibility);
    }
  }
  chunk.ambiguous = found;
  if (flags & kPhraseIds) return false;  // a description sequence: one unit at a time
  if (flags & kPhraseCompatibility) return false;
  // Characters that do not overlap and take every byte of 0x80 or more.
  return taken == high_bytes && next <= cut;
}

// At the ambiguous character at `at`, of `length` bytes, that a phrase may
// decide: as ResolveListed for GBK.
std::size_t ResolveUtf8(const PhraseTable& table, const Utf8Chunk& chunk, std::size_t at, int length,
                        std::size_t done, std::size_t cut) {
  const std::uint8_t* const original = chunk.original;
  std::size_t from = at;
  std::uint32_t code = Utf8::Read(original + at).code;
  while (from > done) {
    const std::size_t start = Utf8Before(original, from);
    const std::uint32_t before = Utf8::Read(original + start).code;
    if (!MayCross(table, before, code)) break;
    code = before;
    from = start;
  }
  const std::size_t end = at + std::size_t(length) + table.longest_key;
  return MatchOriginals<Utf8>(table, chunk.p, original, from, at, end < cut ? end : cut);
}

void ConvertListedUtf8(const PhraseTable& table, std::uint8_t* text, std::size_t* spots) {
  using phrases_sse2::kListChunk;
  Utf8Chunk chunk;
  chunk.original = chunk.bytes + 8;
  std::memset(chunk.bytes, 0, 8);
  bool sparse = false;  // as for GBK
  std::uint8_t* p = text;
  for (;;) {
    const void* nul = std::memchr(p, 0, kListChunk);
    const std::size_t n = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - p) : kListChunk;
    // Whole blocks only, and a character that crosses the last block's end
    // is read whole: the chunk ends before it.
    const std::size_t cut = n >= 64 ? CutUtf8(table, p, n & ~std::size_t(63)) : 0;
    if (cut == 0) {
      if (nul != nullptr && n < 64) break;
      p = Convert<Utf8>(table, p, p + n, spots);
      if (*p == 0) return;
      continue;
    }
    chunk.p = p;
    chunk.ahead = nul == nullptr ? p + cut : nullptr;
    std::memcpy(chunk.original, p, cut);
    std::memset(chunk.original + cut, 0, 64);
    const bool threes = table.grid_entries != nullptr &&
                        (sparse ? ConvertUtf8Three<true>(table, chunk, cut) : ConvertUtf8Three<false>(table, chunk, cut));
    bool whole = threes;
    if (!whole) {
      if (table.grid_entries != nullptr) std::memcpy(p, chunk.original, cut);
      whole = sparse ? ConvertUtf8Alone<true>(table, chunk, cut) : ConvertUtf8Alone<false>(table, chunk, cut);
    }
    if (!whole) {
      std::memcpy(p, chunk.original, cut);
      p = Convert<Utf8>(table, p, p + cut, spots);
      if (*p == 0) return;
      continue;
    }
    // The ambiguous characters whose pairs the decisive filter holds, in
    // place, without a branch for each; then their phrases.
    // About one in 32 three-byte characters, as for GBK's units.
    sparse = chunk.ambiguous * 96 < cut;
    std::size_t deciding = 0;
    const std::uint8_t* const original = chunk.original;
    // Every character of 0x80 or more has three bytes: the character before
    // is a byte below 0x80 or the three bytes before, and so is the one
    // after, both chosen without a branch (zeros past the chunk's edges).
    for (std::size_t a = 0; threes && a < chunk.ambiguous; ++a) {
      const std::size_t at = chunk.ambiguous_at[a];
      const std::uint32_t code = ThreeByteCode(original + at);
      const std::uint8_t* const three_before = original - 3 + at;  // inside `bytes`
      const std::uint32_t last = three_before[2], next_byte = original[at + 3];
      const std::uint32_t last_high = 0u - (last >> 7), next_high = 0u - (next_byte >> 7);
      const std::uint32_t before = (ThreeByteCode(three_before) & last_high) | (last & ~last_high);
      const std::uint32_t next = (ThreeByteCode(original + at + 3) & next_high) | (next_byte & ~next_high);
      const bool hit = InFilter(table.decisive, table.decisive_bits, before, code) |
                       InFilter(table.decisive, table.decisive_bits, code, next);
      chunk.ambiguous_at[deciding] = std::uint16_t(at);
      deciding += hit;
    }
    for (std::size_t a = 0; !threes && a < chunk.ambiguous; ++a) {
      const std::size_t at = chunk.ambiguous_at[a];
      const Unit unit = ReadUtf8Lead(chunk.original + at);
      const std::uint32_t code = unit.code;
      // The character before: a byte below 0x80, else the one that ends here
      // (the chunk is well-formed).
      const std::uint8_t last = at > 0 ? chunk.original[at - 1] : 0;
      const std::uint32_t before = at == 0 ? kNoCode
                                   : last < 0x80 ? last
                                                 : ReadUtf8Lead(chunk.original + Utf8Before(chunk.original, at)).code;
      const std::size_t after = at + std::size_t(Utf8::LengthOf(code));
      const std::uint8_t b = chunk.original[after];  // zero at the chunk's end
      const std::uint32_t next = b < 0x80 ? (after < cut ? b : kNoCode) : ReadUtf8Lead(chunk.original + after).code;
      const bool hit = InFilter(table.decisive, table.decisive_bits, before, code) |
                       InFilter(table.decisive, table.decisive_bits, code, next);
      chunk.ambiguous_at[deciding] = std::uint16_t(at);
      deciding += hit;
    }
    if (spots != nullptr) *spots += deciding;
    std::size_t done = 0;
    for (std::size_t d = 0; d < deciding; ++d) {
      const std::size_t at = chunk.ambiguous_at[d];
      if (at >= done) done = ResolveUtf8(table, chunk, at, ReadUtf8Lead(chunk.original + at).length, done, cut);
    }
    p += cut;
    if (nul != nullptr) break;
  }
  Convert<Utf8>(table, p, nullptr, spots);
}
#endif

// A chain run as OpenCC runs one with a segmentation: the text is cut into
// segments by `cuts` (each longest phrase a segment, and the characters
// between phrases one segment together), and every step converts inside
// each segment in turn. Where the first step is the one whose phrases cut,
// the characters between phrases hold none of its phrases, so they convert
// alone, and a phrase that converts is the one that step writes there.
template <typename Encoding>
void ConvertBySegments(const PhraseTable& cuts, const PhraseTable* const* steps, int step_count, std::uint8_t* text) {
  // `cut`: the phrase of the segment [from, to), or null between phrases.
  auto run_steps = [&](std::uint8_t* from, std::uint8_t* to, const Phrase* cut) {
    for (int s = 0; s < step_count; ++s) {
      if (s == 0 && steps[0] == &cuts && cut == nullptr)
        ConvertRunAlone<Encoding>(*steps[s], from, to);
      else if (s == 0 && steps[0] == &cuts && !(cut->Flags() & kPhraseCutsOnly))
        WritePhrase<Encoding>(cuts, from, *cut, std::uint32_t(to - from));
      else
        ConvertByPhrases<Encoding>(*steps[s], from, to, true);
    }
  };
  std::uint8_t* between = text;  // the characters since the last phrase
  std::uint8_t* p = text;
  while (*p != 0) {
    const Unit unit = Encoding::Read(p);
    const std::uint32_t cell = CellOf(cuts, unit.code);
    Phrase phrase;
    std::uint32_t length;
    if (const std::size_t n = SequenceAt<Encoding>(cell, p, kNoLimit)) {  // between phrases, whole
      p += n;
      continue;
    }
    if ((cell & kPhraseLeads) && LongestPhrase<Encoding>(cuts, p, unit, kNoLimit, true, &phrase, &length)) {
      if (between < p) run_steps(between, p, nullptr);
      run_steps(p, p + length, &phrase);
      p = between = p + length;
      continue;
    }
    p += unit.length;
  }
  if (between < p) run_steps(between, p, nullptr);
}

// The steps of a conversion in OpenCC's order, and the table whose phrases
// cut its segments (none: each step runs over the whole text).
struct Chain {
  const PhraseTable* steps[2];
  const PhraseTable* cuts;
};

// A step's table in each encoding.
struct StepTables {
  const PhraseTable* utf8;
  const PhraseTable* gbk;
};

constexpr StepTables kS2t{&PhrasesS2tUtf8, &PhrasesS2tGbk}, kT2s{&PhrasesT2sUtf8, &PhrasesT2sGbk},
    kTw{&PhrasesTwUtf8, &PhrasesTwGbk}, kTwRev{&PhrasesTwRevUtf8, &PhrasesTwRevGbk},
    kHk{&PhrasesHkUtf8, &PhrasesHkGbk}, kHkRev{&PhrasesHkRevUtf8, &PhrasesHkRevGbk},
    kTwp{&PhrasesTwpUtf8, &PhrasesTwpGbk}, kTwpRev{&PhrasesTwpRevUtf8, &PhrasesTwpRevGbk},
    kNorm{&PhrasesNormUtf8, &PhrasesNormGbk}, kT2jp{&PhrasesT2jpUtf8, &PhrasesT2jpGbk},
    kJp2t{&PhrasesJp2tUtf8, &PhrasesJp2tGbk}, kNone{nullptr, nullptr};

// The conversions 1..14 of enum VarnuConversion: their steps, and what cuts
// them into segments. Tw and Hk come second in s2tw and s2hk, so they lack
// the normalization of a first step: in t2tw and t2hk it goes before them as
// a step of its own.
constexpr struct {
  StepTables first, second, cuts;
} kChains[] = {
    {kS2t, kNone, kNone},      // s2t
    {kT2s, kNone, kNone},      // t2s
    {kS2t, kTw, kS2t},         // s2tw
    {kTwRev, kT2s, kT2s},      // tw2s
    {kS2t, kHk, kS2t},         // s2hk
    {kHkRev, kT2s, kT2s},      // hk2s
    {kS2t, kTwp, kS2t},        // s2twp
    {kTwpRev, kT2s, kT2s},     // tw2sp
    {kNorm, kTw, kNone},       // t2tw
    {kTwRev, kNone, kNone},    // tw2t
    {kNorm, kHk, kNone},       // t2hk
    {kHkRev, kNone, kNone},    // hk2t
    {kT2jp, kNone, kNone},     // t2jp
    {kJp2t, kNone, kNone},     // jp2t
};
static_assert(sizeof kChains / sizeof kChains[0] == VarnuJp2t && VarnuS2t == 1);

// False for an unknown conversion.
bool ChainOf(int32_t conversion, bool utf8, Chain* chain) {
  if (conversion < VarnuS2t || conversion > VarnuJp2t) return false;
  const auto& row = kChains[conversion - VarnuS2t];
  chain->steps[0] = utf8 ? row.first.utf8 : row.first.gbk;
  chain->steps[1] = utf8 ? row.second.utf8 : row.second.gbk;
  chain->cuts = utf8 ? row.cuts.utf8 : row.cuts.gbk;
  return true;
}

template <typename Encoding>
void ConvertStep(const PhraseTable& table, std::uint8_t* text, std::size_t* spots = nullptr) {
#ifdef VARNU_X86_64
  if constexpr (std::is_same_v<Encoding, Gbk>) return ConvertListedGbk(table, text, spots);
  if constexpr (std::is_same_v<Encoding, Utf8>) return ConvertListedUtf8(table, text, spots);
#endif
  Convert<Encoding>(table, text, nullptr, spots);
}

// A chain cut into segments, a chunk at a time: by its first step's phrases
// (s2tw, s2hk, s2twp) or by its second's (tw2s, hk2s, tw2sp). A chunk ends
// after a character that no phrase of the first step continues nor writes
// otherwise than alone, and that no phrase of the second continues, in the
// form the first writes it and, where the second's phrases cut, as it was:
// no segment crosses there, nor a phrase of either step, and each step's
// matching starts afresh. Inside it both steps run by their fast paths over
// the whole chunk, which gives what the segments give, unless
// - the chunk may hold a phrase that only cuts (it holds a character marked
//   kPhraseCutKey in the cutting table);
// - the step that does not cut met a phrase that decides (it might cross a
//   segment's end);
// - the second step cuts and the first changed a character that stands in
//   one of the second's phrases, as it was or as it is written: the
//   segments are those of the text as it was.
// Such a chunk is put back and cut into segments. The chunk's end is made
// the text's end for as long as it is converted.
constexpr std::size_t kCutChunk = 4096;

template <typename Encoding>
void ConvertByChunks(const PhraseTable& cuts, const PhraseTable* const* steps, std::uint8_t* text) {
  const PhraseTable& first = *steps[0];
  const PhraseTable& second = *steps[1];
  const bool first_cuts = &cuts == &first;
  // A chunk may end past kCutChunk by a description sequence, kept whole.
  std::uint8_t original[kCutChunk + 512];
  // Where phrases that decide are common (s2twp), nearly every chunk is put
  // back: after 16 in a row, the rest goes by segments.
  int put_back = 0;
  std::uint8_t* p = text;
  while (*p != 0) {
    std::size_t at = 0, cut = 0;
    bool unsure = false;  // the chunk must go by segments
    while (p[at] != 0 && at < kCutChunk) {
      const Unit unit = Encoding::Read(p + at);
      const std::uint32_t cell = CellOf(first, unit.code);
      if (const std::size_t n = SequenceAt<Encoding>(cell, p + at, kNoLimit)) {
        at += n;  // no phrase crosses it, nor does a chunk end inside
        continue;
      }
      at += std::size_t(unit.length);
      // The second step reads what the first writes: the character alone,
      // when no phrase of the first writes it otherwise.
      const std::uint32_t written = (cell & kPhraseTarget) != 0 ? cell & kPhraseTarget : unit.code;
      const std::uint32_t later = CellOf(second, written);
      std::uint32_t crossed = later;  // the second's flags that a chunk's end must avoid
      if (first_cuts) {
        unsure |= (cell & kPhraseCutKey) != 0;
      } else {
        const std::uint32_t was = CellOf(second, unit.code);
        unsure |= (was & kPhraseCutKey) != 0;
        unsure |= written != unit.code && ((was | later) & (kPhraseLeads | kPhraseFollows)) != 0;
        crossed |= was;
      }
      if (!(cell & (kPhraseLeads | kPhraseAmbiguous)) && !(crossed & kPhraseLeads)) cut = at;
    }
    if (p[at] == 0) cut = at;  // the text's end
    if (cut == 0) {
      // No place to end a chunk in kCutChunk bytes: the rest by segments.
      return ConvertBySegments<Encoding>(cuts, steps, 2, p);
    }
    const std::uint8_t after = p[cut];
    p[cut] = 0;
    bool done = false;
    if (!unsure) {
      std::memcpy(original, p, cut);
      std::size_t spots = 0;
      ConvertStep<Encoding>(first, p, first_cuts ? nullptr : &spots);
      if (spots == 0) ConvertStep<Encoding>(second, p, first_cuts ? &spots : nullptr);
      done = spots == 0;
      if (!done) std::memcpy(p, original, cut);
    }
    if (!done) ConvertBySegments<Encoding>(cuts, steps, 2, p);
    p[cut] = after;
    p += cut;
    put_back = done ? 0 : put_back + 1;
    if (put_back == 16) return ConvertBySegments<Encoding>(cuts, steps, 2, p);
  }
}

template <typename Encoding>
int32_t ConvertBySteps(unsigned char* text, int32_t conversion, bool utf8) {
  Chain chain;
  if (!ChainOf(conversion, utf8, &chain)) return 0;
  if (text == nullptr) return 1;
  // OpenCC's normalization of the whole text, as a step of its own, only
  // over a text that may hold a character it changes (the other steps
  // normalize where they meet one).
  auto normalize = [text] {
    const std::uint8_t* const end = text + std::strlen(reinterpret_cast<char*>(text));
    if (MayNormalize<Encoding>(text, end)) ConvertStep<Encoding>(Encoding::Norm(), text);
  };
  if (chain.cuts != nullptr) {
    // OpenCC normalizes the whole text before it cuts it.
    normalize();
    ConvertByChunks<Encoding>(*chain.cuts, chain.steps, text);
    return 1;
  }
  for (const PhraseTable* step : chain.steps) {
    if (step == &Encoding::Norm())
      normalize();
    else if (step != nullptr)
      ConvertStep<Encoding>(*step, text);
  }
  return 1;
}

}  // namespace
}  // namespace varnu

extern "C" VARNU_API int32_t VARNU_CALL VarnuPhrases(unsigned char* text, int32_t conversion) {
  return varnu::ConvertBySteps<varnu::Gbk>(text, conversion, false);
}

extern "C" VARNU_API int32_t VARNU_CALL VarnuPhrasesUtf8(unsigned char* text, int32_t conversion) {
  return varnu::ConvertBySteps<varnu::Utf8>(text, conversion, true);
}
