#include "cli/cut.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cli/args.h"
#include "engine/unit_scan.h"
#include "varnu.h"

namespace varnu::cli {

namespace {

// The last NUL in data[0, size), or null.
const std::uint8_t* LastNul(const std::uint8_t* data, std::size_t size) {
#ifdef __GLIBC__
  return static_cast<const std::uint8_t*>(memrchr(data, 0, size));
#else
  // Eight bytes at a time while none of them is 0; most blocks hold no NUL.
  std::size_t end = size;
  while (end >= 8) {
    std::uint64_t word;
    std::memcpy(&word, data + end - 8, 8);
    if (((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0) break;
    end -= 8;
  }
  while (end > 0) {
    --end;
    if (data[end] == 0) return data + end;
  }
  return nullptr;
#endif
}

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The last cut in the string data[start, size) of UTF-8 text.
Cut LastUtf8Cut(const std::uint8_t* data, std::size_t start, std::size_t size) {
  for (std::size_t x = size; x-- > start && x + 3 >= size;)
    if (!IsContinuation(data[x])) return {x, PieceEnd::kUtf8Boundary};
  // Three continuation bytes end the block; a shorter string is carried whole.
  if (size - start >= 3) return {size, PieceEnd::kUtf8Boundary};
  return {start, PieceEnd::kAfterNul};
}

bool IsBlank(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

// Mode 5 from q, a 0x80 that its BIG5 walk takes as a lead, where no byte
// below 0x40 follows before `size`: the last position that the walks of both
// its passes reach (mode 3's over what mode 2 writes, converted here on a
// copy), from which the rest converts as a fresh string; q when they meet
// nowhere after it.
std::size_t LastJoinedPosition(const std::uint8_t* data, std::size_t q, std::size_t size) {
  std::vector<std::uint8_t> out(data + q, data + size);
  out.push_back(0);
  Varnu(out.data(), BIG5ToGBK);
  std::size_t joined = q, i = q, j = q;  // mode 2's walk over data, mode 3's over out
  for (;;) {
    if (i == j && i > q) joined = i;
    std::size_t& behind = i <= j ? i : j;
    if (behind + 1 >= size) return joined;  // the step there may read the next block
    const bool lead = &behind == &i ? TakesLead(Scan::kBig5, data[i]) : TakesLead(Scan::kGbk, out[j - q]);
    behind += lead ? 2 : 1;
  }
}

}  // namespace

Cut LastCut(const std::uint8_t* data, std::size_t size, StreamMode mode) {
  // The last string starts after the last NUL.
  const std::uint8_t* nul = LastNul(data, size);
  const std::size_t start = nul ? nul - data + 1 : 0;
  if (start == size) return {size, PieceEnd::kAfterNul};
  if (IsPhraseMode(mode.mode)) {
    // No phrase holds a space, a tab or a line end: after one that follows
    // a byte below 0x80 (so that it is no trail byte), the phrases of what
    // comes before are decided.
    const std::size_t low = std::max(start + 2, size > kCarryLimit ? size - kCarryLimit : 0);
    for (std::size_t x = size; x >= low; --x)
      if (IsBlank(data[x - 1]) && data[x - 2] < 0x80 && data[x - 2] != 0) return {x, PieceEnd::kAfterAsciiPair};
    // None yet: the last string waits for more, while it fits the carry.
    if (size - start <= kCarryLimit) return {start, PieceEnd::kAfterNul};
    // None within the carry: cut between characters as the page's own
    // conversion does; a phrase across that cut converts as two pieces.
  }
  if (mode.utf8) return LastUtf8Cut(data, start, size);

  // Usual text: two one-byte characters close to the end. Mode 5 needs one
  // below 0x40: after a 0x80 the walks of its two passes part, and only such
  // a byte, which neither pass takes as a trail, joins them again (as both
  // then go on at the byte after it, the cut holds for both).
  const std::size_t low = std::max(start + 2, size > kCarryLimit ? size - kCarryLimit : 0);
  const bool mode5 = mode.mode == BIG5ToGBKS;
  for (std::size_t x = size; x >= low; --x)
    if (mode5 ? data[x - 1] < 0x40 : data[x - 1] < 0x80 && data[x - 2] < 0x80) return {x, PieceEnd::kAfterAsciiPair};

  // Dense text: walk the scan from the start of the string to its last stop.
  const Scan scan = ModeScan(mode.mode);
  bool parts = mode5;
  std::size_t p = start;
  while (p < size) {
    const std::uint8_t lead = data[p];
    if (!TakesLead(scan, lead)) {
      ++p;
      continue;
    }
    // Whether this unit is one byte or two may depend on the next block.
    if (p + 1 == size) return {p, PieceEnd::kAtReachedPosition};
    if (parts && lead == kGbkSingle) {
      std::size_t join = p + 1;
      while (join < size && data[join] >= 0x40) ++join;
      if (join < size) {
        p = join;
        continue;
      }
      const std::size_t joined = LastJoinedPosition(data, p, size);
      if (size - joined <= kCarryLimit) return {joined, PieceEnd::kAtReachedPosition};
      // No place within the carry where the walks meet: cut where mode 2's
      // walk stops, and mode 3 pairs the bytes across the cut as two pieces.
      parts = false;
    }
    p += UnitStep(scan, lead, data[p + 1]);
  }
  // The scan stops exactly at the end, and the step there read only bytes
  // before it: the strings so far are complete units, nothing is carried.
  return {size, PieceEnd::kEndOfStream};
}

namespace {

void ConvertString(std::uint8_t* text, StreamMode mode) {
  if (IsPhraseMode(mode.mode)) {
    if (mode.utf8)
      VarnuPhrasesUtf8(text, PhraseConversion(mode.mode));
    else
      VarnuPhrases(text, PhraseConversion(mode.mode));
    if (mode.forms != 0) VarnuChainForms(text, std::strlen(reinterpret_cast<char*>(text)), mode.forms);
  } else if (mode.utf8) {
    VarnuUtf8(text, mode.mode);
  } else {
    Varnu(text, mode.mode);
  }
}

}  // namespace

void ConvertPiece(std::uint8_t* data, std::size_t size, StreamMode mode, PieceEnd end) {
  std::uint8_t* p = data;
  std::uint8_t* const stop = data + size;
  while (p < stop) {
    auto* nul = static_cast<std::uint8_t*>(std::memchr(p, 0, stop - p));
    if (nul == nullptr) break;
    ConvertString(p, mode);
    p = nul + 1;
  }
  if (p == stop) return;

  std::uint8_t* terminator = stop;
  if (end == PieceEnd::kAfterAsciiPair) terminator = stop - 1;
  if (end == PieceEnd::kAtReachedPosition) terminator = stop + 1;
  const std::uint8_t saved = *terminator;
  *terminator = 0;
  ConvertString(p, mode);
  *terminator = saved;
}

}  // namespace varnu::cli
