#pragma once
// The chunk of the listed GBK path (listed_gbk.cpp) and the AVX-512 bodies
// of its marks and sift (listed_gbk_avx512.cpp).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/phrases/listed.h"
#include "tables/phrase_tables.h"

#ifdef VARNU_X86_64
namespace varnu {
namespace phrase {

// The units of a chunk of GBK text, listed by the kernels' masks, and the
// chunk's bytes as they were before they were converted.
struct ListedChunk {
  std::uint8_t* p;
  std::uint16_t list[kListCapacity];
  std::size_t count;
  // The units marked by a zero, by where they begin, and those of them that
  // a phrase may decide.
  // (32 entries more: a block's marks are stored 32 at a time.)
  std::uint16_t marked[kListCapacity + 32];
  std::uint16_t deciding[kListCapacity + 32];
  // The bytes as they were, from byte 8, after zeros (no character).
  alignas(8) std::uint8_t bytes[8 + kChunk + 16];
  // The bits of the bytes where units begin, by 64-byte block from the
  // second word; zero before and past the whole blocks.
  std::uint64_t starts[kChunk / 64 + 2];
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

// The units that phase 2 wrote as zeros, into `chunk.marked`; how many.
std::size_t MarkedAvx512(ListedChunk& chunk);
// Of the `marked` units, each written alone from its cell and kept in
// `chunk.deciding` where it is ambiguous and a pair with a neighbour is in
// the decisive filter; how many are kept. `normalize`: one is normalized.
std::size_t SiftAvx512(const PhraseTable& table, ListedChunk& chunk, std::size_t marked, bool* normalize);

}  // namespace phrase
}  // namespace varnu
#endif
