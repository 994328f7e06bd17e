#pragma once
// Buffers of a given length in which every NUL ends a text (VarnuBuffer,
// VarnuUtf8Buffer): each text converts as its own zero-terminated string,
// and nothing at text[length] or beyond is read or written, so the last
// text, which may end at the length without a NUL, never meets a terminator
// of its own. It converts in two parts, each with a terminator inside the
// buffer or in a copy on the stack:
//   - a head, converted in place with a zero put at a byte before the end
//     and the byte restored afterwards, chosen so that the scan of the head
//     stops where the scan of the whole text would also pass;
//   - a tail of at most kTailBytes from there to the end, converted as a
//     fresh string in a terminated copy.
// The `cut` callable finds the split: it returns the start of the tail and
// sets *zero_at, where the head's temporary terminator goes.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varnu {

inline constexpr std::size_t kTailBytes = 64;

// Converts the last text p[0, size), which ends at the end of the buffer
// without a NUL and holds none: `run(text)` converts a zero-terminated
// string in place; `cut(text, size, &zero_at)` splits a last text of more
// than kTailBytes.
template <typename Run, typename Cut>
void ConvertLastText(std::uint8_t* p, std::size_t size, Run run, Cut cut) {
  if (size == 0) return;
  if (size > kTailBytes) {
    std::size_t zero_at = 0;
    const std::size_t tail = cut(p, size, &zero_at);
    const std::uint8_t saved = p[zero_at];
    p[zero_at] = 0;
    run(p);
    p[zero_at] = saved;
    p += tail;
    size -= tail;
  }
  std::uint8_t copy[kTailBytes + 1];
  std::memcpy(copy, p, size);
  copy[size] = 0;
  run(copy);
  std::memcpy(p, copy, size);
}

// Every text of text[0, length), one `run` for each text a NUL ends.
template <typename Run, typename Cut>
void ConvertTexts(std::uint8_t* text, std::size_t length, Run run, Cut cut) {
  std::uint8_t* p = text;
  std::uint8_t* const stop = text + length;
  while (p < stop) {
    auto* nul = static_cast<std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(stop - p)));
    if (nul == nullptr) break;
    if (nul != p) run(p);
    p = nul + 1;
  }
  ConvertLastText(p, static_cast<std::size_t>(stop - p), run, cut);
}

}  // namespace varnu
