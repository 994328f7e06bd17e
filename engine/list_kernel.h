// The listing drivers of the vector kernels: each chunk is converted in two
// phases. Phase 1 finds the units of each 64-byte block (the kernel's masks)
// and writes their positions into a list of 16-bit offsets from the chunk's
// start; phase 2 converts them in one loop without a branch per unit (the
// pieces of both are in unit_list.h). A walk over each block's units ends on a branch that
// text decides and so is mispredicted once a block; the list leaves one
// predictable loop per chunk, and no unit waits on the one before it.
//
// Included by a kernel source after kernel_impl.h, at file scope, with
// VARNU_KERNEL_NS still defined: it needs SSE2, which every x86 processor
// that runs the vector kernels has. Masks is the kernel's type with
//   Masks::High(block) -> bit k set when byte k of the 64 is >= 0x80;
//   Masks::GbkLeads(block) -> the same for >= 0x81 (the leads of GBK text);
//   Masks::Singles(block) -> the same for bytes 0x80 (mode 5's parts);
//   Masks::SjisCandidates(block, high, candidates) -> the same, and the
//     Shift-JIS lead bytes (0x81..0x9F, 0xE0..0xFC) whose next byte (byte 64:
//     the one after the block) is a trail byte (0x40..0xFC but 0x7F);
//   Masks::Count(byte) -> the bits set in a byte.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/unit_list.h"

namespace varnu {
namespace VARNU_KERNEL_NS {

// The pieces shared with the phrase paths (unit_list.h), each built here
// for this kernel's ISA through the kernel's own Masks.
using unit_list::kListCapacity;
using unit_list::kListChunk;
using unit_list::kListRows;
using unit_list::kTopBit;
using unit_list::ListStarts;

// Bit k set when byte k of the 64-byte block is 0x80 or more, from four
// 16-byte vectors: the SSE2 kernel's Masks::High.
inline std::uint64_t HighBytesSse2(const std::uint8_t* block) {
  std::uint64_t high = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    high |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(x))) << (16 * k);
  }
  return high;
}

// The same for the bytes 0x81 or more, GBK's leads: the SSE2 kernel's
// Masks::GbkLeads, and the phrase paths'. A block holds no terminator, so
// the bytes whose top bit is set after taking 1 away are exactly those.
inline std::uint64_t GbkLeadsSse2(const std::uint8_t* block) {
  const __m128i one = _mm_set1_epi8(1);
  std::uint64_t leads = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    leads |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_sub_epi8(x, one))))
             << (16 * k);
  }
  return leads;
}

// The bytes 0x80 of the block: the SSE2 kernel's Masks::Singles.
inline std::uint64_t SinglesSse2(const std::uint8_t* block) {
  const __m128i single = _mm_set1_epi8(static_cast<char>(kGbkSingle));
  std::uint64_t singles = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    singles |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, single))))
               << (16 * k);
  }
  return singles;
}

// --- The chunk drivers -----------------------------------------------------

// The walks of ListBlocks: every byte that the walk takes as a lead and
// reaches starts a unit (unit_scan.h).
enum class Walk {
  kGbk,    // modes 1, 3, 4, 6: the bytes 0x81 or more
  kBig5,   // mode 2: the bytes 0x80 or more
  kMode5,  // mode 5: as mode 2 through the composed table, but for its parts
};

// Modes 1 to 6.
template <class Masks, Walk kWalk>
inline void ListBlocks(std::uint8_t* p, const std::uint16_t* table, int mode) {
  alignas(16) std::uint16_t list[kListCapacity];
  for (;;) {
    const void* nul = std::memchr(p, 0, kListChunk);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : kListChunk;
    std::size_t i = 0, listed = 0;
    std::uint64_t carry = 0;  // 1: byte i is the trail of the unit before it
    std::uint8_t* parted = nullptr;  // mode 5: a part's 0x80
    for (; i + 64 <= n; i += 64) {
      const std::uint64_t leads = (kWalk == Walk::kGbk ? Masks::GbkLeads(p + i) : Masks::High(p + i)) & ~carry;
      if (leads == 0) {
        carry = 0;
        continue;
      }
      std::uint64_t starts = unit_list::UnitStarts<Masks>(leads);
      // Byte 63's trail is the first byte after the block: inside the
      // string, and the terminator only after the chunk's last block.
      if (i + 64 == n && (starts & kTopBit) != 0 && p[n] == 0) starts &= ~kTopBit;
      if constexpr (kWalk == Walk::kMode5) {
        const std::uint64_t singles = starts & Masks::Singles(p + i);
        if (singles != 0) [[unlikely]] {
          // The units before it, then the part by both passes.
          const int at = LowestBit(singles);
          listed = ListStarts<Masks>(list, listed, starts & ((std::uint64_t{1} << at) - 1), i);
          parted = p + i + at;
          break;
        }
      }
      carry = starts >> 63;
      listed = ListStarts<Masks>(list, listed, starts, i);
    }
    unit_list::ConvertListed<Masks>(table, p, list, listed);
    if (parted != nullptr) {
      p = ConvertMode5Part(parted, nullptr);
      continue;
    }
    p += i + carry;  // where a unit may begin
    if (nul != nullptr) return ModeByteLoop(table, p, mode);
  }
}

// Mode 7: the candidates are the lead bytes followed by a trail byte; the
// other bytes >= 0x80 that the scan reaches are marked "?" in phase 1 (they
// are never part of a listed unit, whose bytes are read in phase 2).
template <class Masks>
inline void ListSjisBlocks(std::uint8_t* p) {
  alignas(16) std::uint16_t list[kListCapacity];
  for (;;) {
    const void* nul = std::memchr(p, 0, kListChunk);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : kListChunk;
    std::size_t i = 0, listed = 0;
    std::uint64_t carry = 0;
    for (; i + 64 <= n; i += 64) {
      std::uint8_t* block = p + i;
      std::uint64_t high, candidates;
      // Reads the byte after the block, which is inside the string: at most
      // the terminator, which is no trail byte.
      Masks::SjisCandidates(block, high, candidates);
      high &= ~carry;
      if (high == 0) {
        carry = 0;
        continue;
      }
      const std::uint64_t starts = unit_list::UnitStarts<Masks>(candidates & ~carry);
      std::uint64_t marks = high & ~starts & ~((starts << 1) | carry);
      if (block[64] == 0) marks &= ~kTopBit;  // a high byte before the terminator stays
      for (; marks != 0; marks &= marks - 1) block[LowestBit(marks)] = kStrayMark;
      carry = starts >> 63;
      listed = ListStarts<Masks>(list, listed, starts, i);
    }
    unit_list::ConvertListed<Masks>(SjisToGbkPairTable, p, list, listed);
    p += i + carry;
    if (nul != nullptr) return SjisByteLoop(PairUnit{SjisToGbkPairTable}, p);
  }
}

template <class Masks>
inline void ListMode(std::uint8_t* text, int mode) {
  const std::uint16_t* const table = kModePairTables[mode];
  switch (mode) {
    case 2: return ListBlocks<Masks, Walk::kBig5>(text, table, mode);
    case 5: return ListBlocks<Masks, Walk::kMode5>(text, table, mode);
    case 7: return ListSjisBlocks<Masks>(text);
    default: return ListBlocks<Masks, Walk::kGbk>(text, table, mode);
  }
}

}  // namespace VARNU_KERNEL_NS
}  // namespace varnu
