/*
 * Finds how far an ideographic description sequence runs, and the longest key of a group that text
 * begins with. The sequence is parsed by recursive descent, one operand at a time. The key search
 * hashes the first character to a range of sorted entries, then narrows that range one character
 * at a time, keeping the last match the encoding allows.
 */
#include "engine/phrases_resize/match.h"

#include "engine/phrases_resize/codes.h"

namespace varnu::resize {

namespace {

int Operands(std::uint32_t code) {
  if (code < 0x2FF0 || code > 0x2FFF) return 0;
  if (code == 0x2FF2 || code == 0x2FF3) return 3;
  if (code == 0x2FFE || code == 0x2FFF) return 1;
  return 2;
}

bool EndsSequence(std::uint32_t code) { return code == 0 || (code & kRawByte); }

// The end of the operand at j, or 0 when the sequence is incomplete.
std::size_t OperandEnd(const std::uint32_t* text, std::size_t count, std::size_t j, int depth, std::size_t* read) {
  // The bound on j comes before text[j] is read. `*read` is shared by the whole recursion, so it
  // limits the sequence's total characters, while `depth` limits nesting.
  if (j >= count || depth == 0 || *read >= kIdsCharacters || EndsSequence(text[j])) return 0;
  ++*read;
  std::size_t k = j + 1;
  for (int n = Operands(text[j]); n > 0; --n) {
    k = OperandEnd(text, count, k, depth - 1, read);
    if (k == 0) return 0;
  }
  return k;
}

}  // namespace

// With 0x2FF0 and two plain characters the result is 3; with only one after it, 0.
std::size_t IdsLength(const std::uint32_t* text, std::size_t count) {
  if (count == 0 || Operands(text[0]) == 0) return 0;
  std::size_t read = 0;
  return OperandEnd(text, count, 0, kIdsDepth, &read);
}

Match Longest(const ResizeGroup& group, const std::uint32_t* codes, const std::uint32_t* text, std::size_t count,
              std::uint8_t encoding) {
  const ResizeEntry* const e = group.entries;
  Match best{0, nullptr};
  if (count == 0) return best;
  if (count > kResizeLongestKey) count = kResizeLongestKey;
  // The entries that begin with text[0], from the slots of first characters.
  const std::uint32_t first = text[0];
  const std::uint32_t mask = (1u << group.first_bits) - 1;
  std::uint64_t slot = 0;
  // A raw unit has its top bit set, so it never equals the 21 bits of slot >> 43.
  for (std::uint32_t h = (first * 0x9E3779B1u) >> (32 - group.first_bits);; h = (h + 1) & mask) {
    slot = group.firsts[h];
    if (slot == 0 || slot >> 43 == first) break;
  }
  if (slot == 0) return best;
  std::size_t lo = slot >> 21 & 0x3FFFFF, hi = lo + (slot & 0x1FFFFF);
  if (e[lo].key_length == 1) {
    for (std::size_t k = lo; k < hi && e[k].key_length == 1; ++k) {
      if (e[k].encodings & encoding) {
        best = {1, &e[k]};
        break;
      }
    }
  }
  for (std::size_t d = 1; d < count; ++d) {
    // Every entry in [lo, hi) begins with text[0, d); those that are only
    // that come first and were weighed at the step before.
    while (lo < hi && e[lo].key_length == d) ++lo;
    const std::uint32_t c = text[d];
    // Two binary searches keep the entries whose character d is c: for 3, 5, 5, 8 and c = 5, [0,
    // 4) becomes [1, 3).
    std::size_t a = lo, b = hi;
    while (a < b) {
      const std::size_t m = a + (b - a) / 2;
      if (codes[e[m].key + d] < c) a = m + 1; else b = m;
    }
    lo = a;
    b = hi;
    while (a < b) {
      const std::size_t m = a + (b - a) / 2;
      if (codes[e[m].key + d] <= c) a = m + 1; else b = m;
    }
    hi = a;
    if (lo == hi) break;
    for (std::size_t k = lo; k < hi && e[k].key_length == d + 1; ++k) {
      // An entry for another encoding is passed over, and the shorter match stands.
      if (e[k].encodings & encoding) {
        best = {d + 1, &e[k]};
        break;
      }
    }
  }
  return best;
}

}  // namespace varnu::resize
