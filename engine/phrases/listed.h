#pragma once
// The listed paths of one step (x86-64): a chunk of a few KiB, cut after a
// character that no phrase continues, has its units found by block masks
// and converted alone in one loop, the ambiguous ones listed; only where
// such a unit and a neighbour are a pair of some phrase that writes
// otherwise (the decisive filter) are the originals matched phrase by
// phrase. GBK in listed_gbk.cpp, UTF-8 in listed_utf8_impl.h.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/phrases/matcher.h"
#include "engine/processor.h"
#include "tables/phrase_tables.h"

#ifdef VARNU_X86_64
#include <immintrin.h>

namespace varnu {
namespace phrase {

// The bytes of a chunk, and the most units it lists (and 8 more: the list
// is stored 8 entries at a time), as the code-page kernels' lists.
inline constexpr std::size_t kChunk = 4096;
inline constexpr std::size_t kListCapacity = kChunk / 2 + 8;

// Every 64th byte of the 4 KiB after a chunk asked for ahead, into the
// nearest cache only: the chunks are read in turn, each once.
inline void PrefetchNext(const std::uint8_t* line) { _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_NTA); }

// Copies n bytes that a phrase writes (a few, mostly 4 to 16) by two
// overlapping words rather than a call of memcpy.
inline void CopyTarget(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else {
    std::memcpy(to, from, n);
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
      if (phrase.Flags() & kPhraseWritten) CopyTarget(p + from, phrase.Key() + phrase.Rest(), length);
      from += length;
    } else {
      from += std::size_t(unit.length);
    }
  }
  return from;
}

// Whether the listed paths take their AVX-512 bodies, and the UTF-8 path its
// AVX2 build: where the processor has them, unless turned off (tests turn
// them off to check the SSE2 ones against them).
bool ListedAvx512();
bool ListedAvx2();
void AllowListedExtensions(bool allowed);

// One step over the whole text, to the terminator, by the listed path and,
// where it cannot serve, a unit at a time. Adds to `*spots`, when given, the
// places where phrases were matched.
void ConvertListedGbk(const PhraseTable& table, std::uint8_t* text, std::size_t* spots);
void ConvertListedUtf8(const PhraseTable& table, std::uint8_t* text, std::size_t* spots);

}  // namespace phrase
}  // namespace varnu
#endif
