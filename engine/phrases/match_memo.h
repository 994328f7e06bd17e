#pragma once
// A memo of the listed GBK path's matches. Where a match begins (a place no
// phrase crosses) its outcome, the segments up to the first that ends past
// the ambiguous unit and the targets of the phrases written, depends only
// on the bytes the matcher read from there. Real text meets the same
// phrases over and over: on dense simplified text more than half of the
// matches are answered by one lookup keyed by those bytes instead of the
// chain of dependent lookups of the matcher (the crossing filter, the pair's
// slot, its group, the keys).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/phrases/encodings.h"
#include "engine/phrases/listed.h"
#include "engine/phrases/matcher.h"
#include "tables/phrase_tables.h"

#ifdef VARNU_X86_64
namespace varnu {
namespace phrase {

struct MatchMemo {
  // The bytes a remembered match may depend on, from where it begins.
  static constexpr std::size_t kWindow = 16;
  // The first bytes of the window, which every entry holds, choose the slot.
  static constexpr std::size_t kHashed = 4;
  static constexpr int kBits = 12;             // 4,096 entries of 32 bytes
  static constexpr std::uint8_t kEmpty = 0xFF;  // no back distance is this long

  struct Entry {
    std::uint64_t key[2];     // the window's bytes, zero from `reach` on
    std::uint32_t target[2];  // the targets written, by their offset in the table's groups
    std::uint8_t back;        // the ambiguous unit's offset from where the match begins
    std::uint8_t end;         // where the match ends, from where it begins
    std::uint8_t writes;
    std::uint8_t reach;  // the bytes that decided
    std::uint8_t offset[2];
    std::uint8_t length[2];
  };
  static_assert(sizeof(Entry) == 32);

  alignas(64) Entry entries[std::size_t(1) << kBits];

  void Clear() { std::memset(static_cast<void*>(entries), kEmpty, sizeof entries); }

  Entry& SlotOf(std::uint64_t first, std::size_t back) {
    const std::uint32_t hashed = std::uint32_t(first) ^ std::uint32_t(back) << 27;
    return entries[(hashed * 0x9E3779B1u) >> (32 - kBits)];
  }
};

// How much text the listed GBK path converts before it clears a memo and
// uses it (tests set 0); by default 64 KiB, past which the clearing costs
// little beside the conversion.
void RememberMatchesFrom(std::size_t offset);
std::size_t MatchesRememberedFrom();

// The bytes of a window below `reach`, by its two words.
struct WindowMasks {
  std::uint64_t word[MatchMemo::kWindow + 1][2];
};
constexpr WindowMasks MakeWindowMasks() {
  WindowMasks masks{};
  for (std::size_t reach = 0; reach <= MatchMemo::kWindow; ++reach)
    for (std::size_t byte = 0; byte < reach; ++byte)
      masks.word[reach][byte / 8] |= std::uint64_t(0xFF) << (8 * (byte % 8));
  return masks;
}
inline constexpr WindowMasks kWindowMasks = MakeWindowMasks();

// What a match did, for the memo: how many bytes from where it began it
// read (at most: a unit's read counts its longest form) and the phrases it
// wrote, where they begin from there.
struct MatchTrace {
  std::size_t reach = 0;
  int writes = 0;
  std::uint8_t offset[2] = {};
  std::uint8_t length[2] = {};
  const std::uint8_t* target[2] = {};
};

// MatchOriginals (listed.h), traced.
template <typename Encoding>
std::size_t MatchOriginalsTraced(const PhraseTable& table, std::uint8_t* p, const std::uint8_t* original,
                                 std::size_t from, std::size_t at, std::size_t end, MatchTrace* trace) {
  const std::size_t start = from;
  while (from <= at) {
    const std::uint8_t* const in = original + from;
    const Unit unit = Encoding::Read(in);
    const std::size_t here = from - start;
    std::size_t reach = here + Encoding::kLongestUnit;
    Phrase phrase;
    std::uint32_t length;
    std::uint32_t read = 0;
    if ((CellOf(table, unit.code) & kPhraseLeads) &&
        LongestPhrase<Encoding, true>(table, in, unit, end - from, false, &phrase, &length, &read)) {
      if (phrase.Flags() & kPhraseWritten) {
        const std::uint8_t* const target = phrase.Key() + phrase.Rest();
        CopyTarget(p + from, target, length);
        if (trace->writes < 2) {
          trace->offset[trace->writes] = std::uint8_t(here);
          trace->length[trace->writes] = std::uint8_t(length);
          trace->target[trace->writes] = target;
        }
        ++trace->writes;
      }
      from += length;
    } else {
      from += std::size_t(unit.length);
    }
    if (here + read > reach) reach = here + read;
    if (reach > trace->reach) trace->reach = reach;
  }
  return from;
}

// MatchOriginals through the memo. `cut` is the chunk's end, which no phrase
// crosses: only a match whose window, and every key that may begin in it,
// ends before `cut` is remembered or answered, so that the bound `end`
// decides nothing in either.
template <typename Encoding>
std::size_t MatchRemembered(const PhraseTable& table, MatchMemo& memo, std::uint8_t* p, const std::uint8_t* original,
                            std::size_t from, std::size_t at, std::size_t end, std::size_t cut) {
  const std::size_t back = at - from;
  if (back >= MatchMemo::kEmpty || from + MatchMemo::kWindow + table.longest_key > cut)
    return MatchOriginals<Encoding>(table, p, original, from, at, end);
  std::uint64_t key[2];
  std::memcpy(key, original + from, sizeof key);
  MatchMemo::Entry& entry = memo.SlotOf(key[0], back);
  if (entry.back == back) {
    const std::uint64_t* const mask = kWindowMasks.word[entry.reach];
    if ((((key[0] & mask[0]) ^ entry.key[0]) | ((key[1] & mask[1]) ^ entry.key[1])) == 0) {
      for (int w = 0; w < entry.writes; ++w)
        CopyTarget(p + from + entry.offset[w], table.groups + entry.target[w], entry.length[w]);
      return from + entry.end;
    }
  }
  MatchTrace trace;
  const std::size_t ends = MatchOriginalsTraced<Encoding>(table, p, original, from, at, end, &trace);
  if (trace.reach <= MatchMemo::kWindow && trace.writes <= 2) {
    // Every entry holds the bytes that choose its slot.
    const std::size_t reach = trace.reach < MatchMemo::kHashed ? MatchMemo::kHashed : trace.reach;
    const std::uint64_t* const mask = kWindowMasks.word[reach];
    entry.key[0] = key[0] & mask[0];
    entry.key[1] = key[1] & mask[1];
    entry.reach = std::uint8_t(reach);
    entry.back = std::uint8_t(back);
    entry.end = std::uint8_t(ends - from);
    entry.writes = std::uint8_t(trace.writes);
    for (int w = 0; w < trace.writes; ++w) {
      entry.offset[w] = trace.offset[w];
      entry.length[w] = trace.length[w];
      entry.target[w] = std::uint32_t(trace.target[w] - table.groups);
    }
  }
  return ends;
}

}  // namespace phrase
}  // namespace varnu
#endif
