// Fuzzes VarnuBuffer and VarnuUtf8Buffer against one Varnu (VarnuUtf8) call
// per text on a terminated copy. The buffer ends where unaddressable guard
// bytes begin (poisoned under ASan; compared afterwards in any build), at the
// input's own alignment, so a read or write at text[length] or beyond shows.
//
// The first byte picks the entry and mode: bits 0..2 give modes 1..7 of
// VarnuBuffer, or 7 for VarnuUtf8Buffer with mode 3 or 4 by bit 3. The second
// byte, where it is not 0, is turned into NUL wherever it stands in the rest,
// for buffers dense with texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "fuzz/guarded_text.h"
#include "varnu.h"

namespace varnu_fuzz {
namespace {

Bytes Expected(const Bytes& data, int mode, bool utf8) {
  return EachText(data, [&](std::uint8_t* text) { return utf8 ? VarnuUtf8(text, mode) : Varnu(text, mode); });
}

}  // namespace
}  // namespace varnu_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnu_fuzz;
  if (size < 2) return 0;
  const bool utf8 = (data[0] & 7) == 7;
  const int mode = utf8 ? (data[0] & 8 ? 4 : 3) : (data[0] & 7) + 1;
  Bytes buffer(data + 2, data + size);
  if (data[1] != 0)
    for (std::uint8_t& b : buffer) b = b == data[1] ? 0 : b;
  const Bytes want = Expected(buffer, mode, utf8);

  const std::size_t shift = size % 64, length = buffer.size();
  const std::size_t total = shift + length + kGuardBytes;
  auto* block = static_cast<std::uint8_t*>(::operator new(total, std::align_val_t{64}));
  std::memset(block, 'x', shift);
  std::uint8_t* text = block + shift;
  if (length) std::memcpy(text, buffer.data(), length);
  std::memcpy(text + length, kGuardPattern, kGuardBytes);
  Poison(block, shift & ~std::size_t{7});
  Poison(text + length, kGuardBytes);
  const int result = utf8 ? VarnuUtf8Buffer(text, length, mode) : VarnuBuffer(text, length, mode);
  Unpoison(block, total);
  VARNU_FUZZ_CHECK(result == 1, "the buffer entry did not return 1", mode);
  VARNU_FUZZ_CHECK(std::memcmp(text + length, kGuardPattern, kGuardBytes) == 0, "a guard byte changed", length);
  for (std::size_t i = 0; i < shift; ++i) VARNU_FUZZ_CHECK(block[i] == 'x', "a byte before the buffer changed", i);
  VARNU_FUZZ_CHECK(length == 0 || std::memcmp(text, want.data(), length) == 0,
                   utf8 ? "VarnuUtf8Buffer differs from one VarnuUtf8 call per text"
                        : "VarnuBuffer differs from one Varnu call per text",
                   mode);
  ::operator delete(block, std::align_val_t{64});
  return 0;
}
