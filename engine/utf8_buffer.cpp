// VarnuUtf8Buffer: VarnuUtf8 over a buffer of NUL-ended texts
// (engine/texts.h). Apart from buffer.cpp, in the UTF-8 part of the
// libraries, which the 32-bit DLL leaves out.
#include "engine/texts.h"
#include "engine/utf8.h"
#include "varnu.h"

namespace varnu {
namespace {

// The kernels decide each lead byte with the continuation bytes after it,
// and no lead is a continuation byte (0x80..0xBF): so a zero put on a byte
// that is no continuation byte cuts no character, and neither does one put
// after three continuation bytes (cli/cut.h). One of the last four
// positions is such a cut; the tail starts there.
std::size_t Utf8Cut(const std::uint8_t* text, std::size_t size, std::size_t* zero_at) {
  for (std::size_t c = size - 1; c >= size - 4; --c) {
    if ((text[c] & 0xC0) != 0x80) {
      *zero_at = c;
      return c;
    }
  }
  *zero_at = size - 1;  // after the three continuation bytes before it
  return size - 1;
}

}  // namespace
}  // namespace varnu

extern "C" VARNU_API int32_t VARNU_CALL VarnuUtf8Buffer(unsigned char* text, size_t length, int32_t mode) {
  using namespace varnu;
  if (mode != GBKCToS && mode != GBKSToC) return 0;
  if (text == nullptr) return 1;
  const Kernel kernel = PreferredUtf8Kernel();
  ConvertTexts(
      text, length, [kernel, mode](std::uint8_t* string) { RunUtf8Kernel(kernel, string, mode); },
      [](const std::uint8_t* last, std::size_t size, std::size_t* zero_at) {
        return Utf8Cut(last, size, zero_at);
      });
  return 1;
}
