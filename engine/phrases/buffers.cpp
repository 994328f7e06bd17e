// VarnuPhrasesBuffer and VarnuPhrasesUtf8Buffer: one VarnuPhrases
// (VarnuPhrasesUtf8) call per text of a buffer whose every NUL ends a text.
// A text that a NUL ends converts in place. The last one, which may end at
// the length without a NUL, needs a terminator that the buffer has no room
// for: a tail of it converts in a terminated copy on the stack, and the head
// before it in place with a zero put inside it (restored after). The split
// is after a space, a tab or a line end that follows a byte below 0x80 (so
// that in GBK it is no trail byte), and the zero goes on that blank: no
// phrase holds one, so no decision before it reads it or past it, it stays,
// and the tail begins as a fresh text (cli/cut.cpp cuts streams there too). In UTF-8 the split is also
// kept clear of an ideographic description sequence, which OpenCC keeps
// whole over up to 64 characters and may hold a blank.
#include <cstdint>
#include <cstring>

#include "varnu.h"

namespace varnu {
namespace {

constexpr std::size_t kPhraseTail = std::size_t{16} << 10;
// Bytes before a split in which no UTF-8 operator U+2FF0..U+2FFF may stand:
// a sequence holds at most 64 characters of at most 4 bytes.
constexpr std::size_t kSequenceBytes = 256;

using Convert = int32_t(VARNU_CALL*)(unsigned char*, int32_t);

bool IsBlank(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

bool HoldsOperator(const std::uint8_t* from, const std::uint8_t* to) {
  for (const std::uint8_t* p = from; p + 2 < to; ++p)
    if (p[0] == 0xE2 && p[1] == 0xBF && p[2] >= 0xB0) return true;
  return false;
}

// Where the tail of the last text p[0, size) begins (size > kPhraseTail):
// after a blank within kPhraseTail of the end; 0 when there is none.
std::size_t BlankSplit(const std::uint8_t* p, std::size_t size, bool utf8) {
  for (std::size_t x = size; x >= 2 && size - x <= kPhraseTail; --x) {
    if (!IsBlank(p[x - 1]) || p[x - 2] >= 0x80) continue;
    if (utf8 && HoldsOperator(p + (x > kSequenceBytes ? x - kSequenceBytes : 0), p + x)) continue;
    return x;
  }
  return 0;
}

// Without a blank near the end: the last place where a character begins
// within kPhraseTail of the end (UTF-8: a byte that is no continuation byte;
// GBK: a unit start, walked from the text's first byte). A phrase across it
// converts as two pieces, as the command's stream converts such text.
std::size_t CharacterSplit(const std::uint8_t* p, std::size_t size, bool utf8) {
  const std::size_t low = size - kPhraseTail;
  if (utf8) {
    for (std::size_t x = low; x < size; ++x)
      if ((p[x] & 0xC0) != 0x80) return x;
    return low;  // only continuation bytes, which stay, wherever the split is
  }
  std::size_t x = 0;
  while (x < low) x += p[x] >= 0x81 ? 2 : 1;
  return x;
}

void ConvertLast(std::uint8_t* p, std::size_t size, int32_t conversion, Convert convert, bool utf8) {
  if (size == 0) return;
  if (size > kPhraseTail) {
    std::size_t tail = BlankSplit(p, size, utf8);
    std::size_t zero_at = tail - 1;  // the blank
    if (tail == 0) zero_at = tail = CharacterSplit(p, size, utf8);
    const std::uint8_t saved = p[zero_at];
    p[zero_at] = 0;
    convert(p, conversion);
    p[zero_at] = saved;
    p += tail;
    size -= tail;
  }
  std::uint8_t copy[kPhraseTail + 1];
  std::memcpy(copy, p, size);
  copy[size] = 0;
  convert(copy, conversion);
  std::memcpy(p, copy, size);
}

int32_t ConvertBuffer(unsigned char* text, std::size_t length, int32_t conversion, Convert convert, bool utf8) {
  if (convert(nullptr, conversion) == 0) return 0;  // an unknown conversion
  if (text == nullptr) return 1;
  std::uint8_t* p = text;
  std::uint8_t* const stop = text + length;
  while (p < stop) {
    auto* nul = static_cast<std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(stop - p)));
    if (nul == nullptr) break;
    if (nul != p) convert(p, conversion);
    p = nul + 1;
  }
  ConvertLast(p, static_cast<std::size_t>(stop - p), conversion, convert, utf8);
  return 1;
}

}  // namespace
}  // namespace varnu

extern "C" VARNU_API int32_t VARNU_CALL VarnuPhrasesBuffer(unsigned char* text, size_t length, int32_t conversion) {
  return varnu::ConvertBuffer(text, length, conversion, VarnuPhrases, false);
}

extern "C" VARNU_API int32_t VARNU_CALL VarnuPhrasesUtf8Buffer(unsigned char* text, size_t length,
                                                                int32_t conversion) {
  return varnu::ConvertBuffer(text, length, conversion, VarnuPhrasesUtf8, true);
}
