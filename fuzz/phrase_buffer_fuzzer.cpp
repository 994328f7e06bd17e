// Fuzzes VarnuPhrasesBuffer and VarnuPhrasesUtf8Buffer against one
// VarnuPhrases (VarnuPhrasesUtf8) call per text on a terminated copy, and
// VarnuChainForms on the same buffer against the property of its lists: a
// unit changes only into one that the next mode writes otherwise than its
// filler. The buffer ends where unaddressable guard bytes begin (poisoned
// under ASan; compared afterwards in any build).
//
// The first byte picks the entry and conversion: bit 4 UTF-8, bits 0..3 and
// 5 the conversion (one of the fourteen), bit 6 mode 6 rather than mode 1 for
// the chain's forms. The second byte, where it is not 0, is turned into NUL
// wherever it stands in the rest, for buffers dense with texts. Inputs stay
// below the 16 KiB of a last text that converts on the stack, where the
// buffer form is exact.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "fuzz/guarded_text.h"
#include "tables/conversions.h"
#include "varnu.h"

namespace varnu_fuzz {
namespace {

Bytes Expected(const Bytes& data, int conversion, bool utf8) {
  return EachText(data, [&](std::uint8_t* text) {
    return utf8 ? VarnuPhrasesUtf8(text, conversion) : VarnuPhrases(text, conversion);
  });
}

bool Filler(const std::uint8_t* unit, int mode) {
  return mode == VarnuGBKToBIG5 ? unit[0] == 0xA1 && unit[1] == 0x40 : unit[0] == '?' && unit[1] == '?';
}

// Runs `call` on a guarded copy of `buffer` and returns what it wrote.
template <typename Call>
Bytes Guarded(const Bytes& buffer, std::size_t shift, Call call) {
  const std::size_t length = buffer.size(), total = shift + length + kGuardBytes;
  auto* block = static_cast<std::uint8_t*>(::operator new(total, std::align_val_t{64}));
  std::memset(block, 'x', shift);
  std::uint8_t* text = block + shift;
  if (length) std::memcpy(text, buffer.data(), length);
  std::memcpy(text + length, kGuardPattern, kGuardBytes);
  Poison(block, shift & ~std::size_t{7});
  Poison(text + length, kGuardBytes);
  const int result = call(text, length);
  Unpoison(block, total);
  VARNU_FUZZ_CHECK(result == 1, "the buffer entry did not return 1", length);
  VARNU_FUZZ_CHECK(std::memcmp(text + length, kGuardPattern, kGuardBytes) == 0, "a guard byte changed", length);
  for (std::size_t i = 0; i < shift; ++i) VARNU_FUZZ_CHECK(block[i] == 'x', "a byte before the buffer changed", i);
  Bytes out(text, text + length);
  ::operator delete(block, std::align_val_t{64});
  return out;
}

}  // namespace
}  // namespace varnu_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnu_fuzz;
  if (size < 2 || size > 16000) return 0;
  const bool utf8 = data[0] & 0x10;
  const int conversion = ((data[0] & 0x0F) | (data[0] & 0x20) >> 1) % varnu::kConversionCount + 1;
  const int mode = data[0] & 0x40 ? VarnuGBKToSJIS : VarnuGBKToBIG5;
  Bytes buffer(data + 2, data + size);
  if (data[1] != 0)
    for (std::uint8_t& b : buffer) b = b == data[1] ? 0 : b;
  const std::size_t shift = size % 64;

  const Bytes want = Expected(buffer, conversion, utf8);
  const Bytes got = Guarded(buffer, shift, [&](std::uint8_t* text, std::size_t length) {
    return utf8 ? VarnuPhrasesUtf8Buffer(text, length, conversion) : VarnuPhrasesBuffer(text, length, conversion);
  });
  VARNU_FUZZ_CHECK(got == want, utf8 ? "VarnuPhrasesUtf8Buffer differs from one VarnuPhrasesUtf8 call per text"
                                     : "VarnuPhrasesBuffer differs from one VarnuPhrases call per text",
                   conversion);

  const Bytes forms = Guarded(buffer, shift, [&](std::uint8_t* text, std::size_t length) {
    return VarnuChainForms(text, length, mode);
  });
  // GBK's units: a byte below 0x81 alone, any other with the next byte
  // unless that is a NUL or past the end.
  for (std::size_t i = 0; i < buffer.size();) {
    if (buffer[i] < 0x81 || i + 1 == buffer.size() || buffer[i + 1] == 0) {
      VARNU_FUZZ_CHECK(forms[i] == buffer[i], "VarnuChainForms changed a byte that is no unit's", i);
      ++i;
      continue;
    }
    if (forms[i] != buffer[i] || forms[i + 1] != buffer[i + 1]) {
      std::uint8_t before[3] = {buffer[i], buffer[i + 1], 0}, after[3] = {forms[i], forms[i + 1], 0};
      Varnu(before, mode);
      Varnu(after, mode);
      VARNU_FUZZ_CHECK(Filler(before, mode) && !Filler(after, mode), "VarnuChainForms wrote no better form", i);
    }
    i += 2;
  }
  return 0;
}
