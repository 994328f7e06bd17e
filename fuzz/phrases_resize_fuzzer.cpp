// Fuzzes VarnuPhrasesTo and VarnuPhrasesUtf8To for what must hold whatever
// the text: the length returned is the same for any room, the bytes written
// into less room are the start of the whole answer and nothing past the room
// is touched, and a NUL ends a text (the whole answer is the answers of the
// texts between NULs, joined by them). Under the sanitizers, every read
// stays inside the input and every write inside the room.
//
// The first byte picks the encoding (bit 0) and the conversion (bits 1..7,
// modulo 14); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tables/conversions.h"
#include "varnu.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Function = int64_t(VARNU_CALL*)(const unsigned char*, size_t, unsigned char*, size_t, int32_t);

Bytes Answer(Function function, const unsigned char* text, std::size_t size, int32_t conversion) {
  // The input on the heap at its exact size, so that a read past it is seen.
  Bytes in(text, text + size);
  const int64_t need = function(in.data(), in.size(), nullptr, 0, conversion);
  if (need < 0) std::abort();
  Bytes out(static_cast<std::size_t>(need));
  if (function(in.data(), in.size(), out.data(), out.size(), conversion) != need) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Function function = data[0] & 1 ? &VarnuPhrasesUtf8To : &VarnuPhrasesTo;
  const int32_t conversion = 1 + (data[0] >> 1) % varnu::kConversionCount;
  const unsigned char* text = data + 1;
  const std::size_t length = size - 1;
  const Bytes whole = Answer(function, text, length, conversion);

  // Less room: the start of the answer, and the byte after the room stays.
  const std::size_t room = whole.size() / 2;
  Bytes part(room + 1, 0xA5);
  if (function(text, length, part.data(), room, conversion) != static_cast<int64_t>(whole.size())) std::abort();
  for (std::size_t i = 0; i < room; ++i)
    if (part[i] != whole[i]) std::abort();
  if (part[room] != 0xA5) std::abort();

  // The texts between NULs one by one.
  Bytes joined;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= length; ++i) {
    if (i < length && text[i] != 0) continue;
    const Bytes piece = Answer(function, text + start, i - start, conversion);
    joined.insert(joined.end(), piece.begin(), piece.end());
    if (i < length) joined.push_back(0);
    start = i + 1;
  }
  if (joined != whole) std::abort();
  return 0;
}
