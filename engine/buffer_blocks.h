// The block walk of VarnuBuffer over many texts: the listing kernels' two
// phases (list_kernel.h) bounded by the buffer's length instead of by a
// terminator, with every NUL a one-byte character of the block. That gives
// each text what its own call gives, as NUL is a byte below 0x40 of every
// page: it is no lead and no trail, so the walk after it is a fresh text's
// walk, and the one rule that sees a NUL as an end is applied by mask: a
// lead right before a NUL starts no unit and, in mode 7, is no stray byte.
// Mode 5's parts end at a NUL as at any byte below 0x40 (mode5_parts.h).
//
// Included by a buffer source after its target switch, with
// VARNU_KERNEL_NS defined, after list_kernel.h. Masks is the source's type
// with Zeros, High, GbkLeads, Singles, SjisCandidates and Count as in
// list_kernel.h, but for blocks that may hold NULs: Zeros(block) sets bit k
// for a NUL at byte k, and GbkLeads(block) holds no NUL.
#include <cstddef>
#include <cstdint>

namespace varnu {
namespace VARNU_KERNEL_NS {

// Converts by `mode` the 64-byte blocks from p, at most a chunk of them,
// while a byte of the buffer (which ends at `stop`) follows the block, and
// returns the position the walk reaches after them: p itself when fewer
// than 65 bytes are left.
template <class Masks>
inline std::uint8_t* BufferBlocks(const std::uint16_t* table, std::uint8_t* p, const std::uint8_t* stop, int mode) {
  alignas(16) std::uint16_t list[kListCapacity];
  const std::size_t left = static_cast<std::size_t>(stop - p);
  const std::size_t n = left > kListChunk ? kListChunk : left - 1;  // a byte after each block
  if (left <= 64) return p;
  const Walk walk = mode == 2 ? Walk::kBig5 : mode == 5 ? Walk::kMode5 : Walk::kGbk;
  std::size_t i = 0, listed = 0;
  std::uint64_t carry = 0;  // 1: byte i is the trail of the unit before it
  std::uint8_t* parted = nullptr;  // mode 5: a part's 0x80
  for (; i + 64 <= n; i += 64) {
    std::uint8_t* const block = p + i;
    const std::uint64_t zeros = Masks::Zeros(block);
    // The bytes followed by a NUL, byte 63 by the one after the block.
    const std::uint64_t before_nul = zeros >> 1 | (block[64] == 0 ? kTopBit : 0);
    if (mode == 7) {
      std::uint64_t high, candidates;
      Masks::SjisCandidates(block, high, candidates);
      high &= ~carry;
      if (high == 0) {
        carry = 0;
        continue;
      }
      // No candidate is followed by a NUL, which is no trail byte.
      const std::uint64_t starts = unit_list::UnitStarts<Masks>(candidates & ~carry);
      std::uint64_t marks = high & ~starts & ~((starts << 1) | carry) & ~before_nul;
      for (; marks != 0; marks &= marks - 1) block[LowestBit(marks)] = kStrayMark;
      carry = starts >> 63;
      listed = ListStarts<Masks>(list, listed, starts, i);
      continue;
    }
    const std::uint64_t leads = (walk == Walk::kGbk ? Masks::GbkLeads(block) : Masks::High(block)) & ~carry;
    if (leads == 0) {
      carry = 0;
      continue;
    }
    // A run of leads ends at a NUL, so taking its last lead away changes no
    // other start.
    const std::uint64_t starts = unit_list::UnitStarts<Masks>(leads) & ~before_nul;
    if (walk == Walk::kMode5) {
      const std::uint64_t singles = starts & Masks::Singles(block);
      if (singles != 0) [[unlikely]] {
        const int at = LowestBit(singles);
        listed = ListStarts<Masks>(list, listed, starts & ((std::uint64_t{1} << at) - 1), i);
        parted = block + at;
        break;
      }
    }
    carry = starts >> 63;
    listed = ListStarts<Masks>(list, listed, starts, i);
  }
  unit_list::ConvertListed<Masks>(table, p, list, listed);
  // A part's 0x80 has a trail before `stop`: it is a start of a block.
  if (parted != nullptr) return ConvertMode5Part(parted, stop);
  return p + i + carry;
}

}  // namespace VARNU_KERNEL_NS
}  // namespace varnu
