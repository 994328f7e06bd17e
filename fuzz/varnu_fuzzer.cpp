// Fuzzes Varnu in one mode (VARNU_FUZZ_MODE, 1..7) or, without it, in every
// mode for each input (the replay build). The checks are properties that any
// correct conversion has, plus the agreement of the exported entry with the
// plain reference passes.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/guarded_text.h"
#include "reference/passes.h"
#include "tables/cell_tables.h"
#include "tables/conversions.h"
#include "varnu.h"
#if __has_include("engine/kernels.h")
#include "engine/kernels.h"
#define VARNU_FUZZ_KERNELS 1
#endif

namespace varnu_fuzz {
namespace {

bool IsGbkCode(std::uint8_t a, std::uint8_t b) {
  return a >= 0x81 && a <= 0xFE && ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE));
}
bool IsBig5Code(std::uint8_t a, std::uint8_t b) {  // the BIG5 grid, row 0xA0 included
  return a >= 0xA0 && a <= 0xFE && ((b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE));
}
bool IsCp950Code(std::uint8_t a, std::uint8_t b) {
  return a >= 0xA1 && a <= 0xF9 && ((b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE));
}
bool IsSjisCode(std::uint8_t a, std::uint8_t b) {
  return ((a >= 0x81 && a <= 0x9F) || (a >= 0xE0 && a <= 0xFC)) && b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// The plain passes, composed per mode; Varnu may use faster paths.
void ReferenceConvert(std::uint8_t* text, int mode) { varnu::RunPlainPasses(text, mode); }

enum class Path { kVarnu, kReference, kKernel };

// Converts a guarded copy of `in` by one path; `kernel` picks the kernel.
Bytes ConvertCopy(const Bytes& in, int mode, Path path = Path::kVarnu, int kernel = 0, std::size_t shift = 0) {
  GuardedText t(in.data(), in.size(), shift);
  t.Seal();
  int32_t result = 1;
  switch (path) {
    case Path::kVarnu: result = Varnu(t.text(), mode); break;
    case Path::kReference: ReferenceConvert(t.text(), mode); break;
    case Path::kKernel:
#ifdef VARNU_FUZZ_KERNELS
      varnu::RunKernel(varnu::kAllKernels[kernel], t.text(), mode);
#endif
      break;
  }
  t.Unseal();
  VARNU_FUZZ_CHECK(result == 1, "a valid mode did not return 1", 0);
  t.CheckFrame();
  return t.String();
}

// Every code-page kernel that this build and processor run gives the bytes of
// the plain passes, wherever the text starts.
void CheckKernels(const Bytes& in, const Bytes& expected, int mode) {
#ifdef VARNU_FUZZ_KERNELS
  int k = 0;
  for (varnu::Kernel kernel : varnu::kAllKernels) {
    if (varnu::KernelAvailable(kernel)) {
      VARNU_FUZZ_CHECK(ConvertCopy(in, mode, Path::kKernel, k, in.size() % 64) == expected,
                       "a kernel differs from the plain passes", k);
    }
    ++k;
  }
#else
  (void)in, (void)expected, (void)mode;
#endif
}

// Walks the input the way every scan must, and checks each piece of the output.
void CheckPieces(const Bytes& in, const Bytes& out, int mode) {
  std::size_t p = 0;
  const std::size_t n = in.size();
  while (p < n) {
    const std::uint8_t a = in[p];
    // Where GBK is read, 0x80 (code page 936's euro sign) is a character of
    // one byte too.
    const bool single = a < 0x80 || (a == 0x80 && mode != 2 && mode != 5 && mode != 7);
    if (single || p + 1 == n) {  // a character of its own, or a lone lead byte before the end
      VARNU_FUZZ_CHECK(out[p] == a, single ? "a one-byte character changed" : "a lone last lead byte changed", p);
      ++p;
      continue;
    }
    if (mode == 5 && a == 0x80) {
      // The walks of mode 2 and mode 3 part here until the next byte below
      // 0x40: mode 5 is checked against them one after the other.
      while (p < n && in[p] >= 0x40) ++p;
      continue;
    }
    const std::uint8_t b = in[p + 1];
    const std::uint8_t x = out[p], y = out[p + 1];
    const bool same = x == a && y == b;
    switch (mode) {
      case 1: case 3: case 4:
        if (!IsGbkCode(a, b)) VARNU_FUZZ_CHECK(same, "a pair outside the GBK grid changed", p);
        else if (mode == 1) VARNU_FUZZ_CHECK(IsCp950Code(x, y), "mode 1 wrote no BIG5 code", p);
        else VARNU_FUZZ_CHECK(IsGbkCode(x, y), "mode 3/4 wrote no GBK code", p);
        break;
      case 2:
        if (!IsBig5Code(a, b)) VARNU_FUZZ_CHECK(same, "a pair outside the BIG5 grid changed", p);
        else VARNU_FUZZ_CHECK(IsGbkCode(x, y), "mode 2 wrote no GBK code", p);
        break;
      case 5:
        if (!IsBig5Code(a, b) && !IsGbkCode(a, b)) VARNU_FUZZ_CHECK(same, "a pair outside both grids changed", p);
        else VARNU_FUZZ_CHECK(IsGbkCode(x, y), "mode 5 wrote no GBK code", p);
        break;
      case 6:
        if (b < 0x40 || b == 0x7F)  // a second byte that is a character of its own stays
          VARNU_FUZZ_CHECK(x == '?' && y == b, "a lead before a byte below 0x40 or 0x7F is not \"?\" alone", p);
        else if (!IsGbkCode(a, b)) VARNU_FUZZ_CHECK(x == '?' && y == '?', "a pair outside the GBK grid is not \"??\"", p);
        else if (!(x == '?' && y == '?'))
          VARNU_FUZZ_CHECK(IsSjisCode(x, y) && (x < 0xFA || x > 0xFC), "mode 6 wrote no Shift-JIS code of the lower rows", p);
        break;
      case 7:
        if (!IsSjisCode(a, b)) {  // a stray lead byte: marked alone, the next byte is read afresh
          VARNU_FUZZ_CHECK(x == '?', "a stray lead byte is not \"?\"", p);
          ++p;
          continue;
        }
        VARNU_FUZZ_CHECK(IsGbkCode(x, y), "mode 7 wrote no GBK code", p);
        break;
    }
    if (mode <= 5 && !same) VARNU_FUZZ_CHECK(x >= 0x81 && y != 0, "a written pair starts below 0x81 or holds 0x00", p);
    p += 2;
  }
}

void CheckMode(const std::uint8_t* data, std::size_t size, int mode) {
  GuardedText t(data, size);
  const Bytes in = t.Original();
  t.Seal();
  const int32_t result = Varnu(t.text(), mode);
  t.Unseal();
  VARNU_FUZZ_CHECK(result == 1, "a valid mode did not return 1", 0);
  t.CheckFrame();
  const Bytes out = t.String();
  VARNU_FUZZ_CHECK(std::strlen(reinterpret_cast<const char*>(t.text())) == in.size(), "the length changed", in.size());
  CheckPieces(in, out, mode);

  VARNU_FUZZ_CHECK(ConvertCopy(in, mode, Path::kReference) == out, "Varnu differs from the plain passes", 0);
  CheckKernels(in, out, mode);
  if (mode == 3 || mode == 4) VARNU_FUZZ_CHECK(ConvertCopy(out, mode) == out, "mode 3/4 is not idempotent", 0);
  if (mode == 5)
    VARNU_FUZZ_CHECK(ConvertCopy(ConvertCopy(in, 2), 3) == out, "mode 5 differs from mode 2 then 3", 0);
  // Alignment must not matter, wherever the text starts.
  GuardedText shifted(data, size, 1 + size % 63);
  shifted.Seal();
  Varnu(shifted.text(), mode);
  shifted.Unseal();
  shifted.CheckFrame();
  VARNU_FUZZ_CHECK(shifted.String() == out, "the result depends on the text's alignment", 0);
}

// A mode outside 1..kModeCount returns 0 and touches nothing, not even to read it.
void CheckRejectedMode(const std::uint8_t* data, std::size_t size) {
  int32_t mode = 0;
  if (size >= 4) std::memcpy(&mode, data, 4);
  if (mode >= 1 && mode <= varnu::kModeCount) {
    static constexpr int32_t kBad[] = {0, varnu::kModeCount + 1, -1, INT32_MIN, INT32_MAX, -7, varnu::kModeCount + 2};
    mode = kBad[(mode - 1) % (sizeof kBad / sizeof kBad[0])];
  }
  GuardedText t(data, size);
  t.SealAll();
  const int32_t result = Varnu(t.text(), mode);
  t.Unseal();
  VARNU_FUZZ_CHECK(result == 0, "a rejected mode did not return 0", 0);
  t.CheckFrame();
  VARNU_FUZZ_CHECK(t.String() == t.Original(), "a rejected mode changed the text", 0);
  VARNU_FUZZ_CHECK(Varnu(nullptr, mode) == 0, "a rejected mode with a null text did not return 0", 0);
}

}  // namespace
}  // namespace varnu_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnu_fuzz;
#ifdef VARNU_FUZZ_MODE
  CheckMode(data, size, VARNU_FUZZ_MODE);
  VARNU_FUZZ_CHECK(Varnu(nullptr, VARNU_FUZZ_MODE) == 1, "a null text with a valid mode did not return 1", 0);
#else
  for (int mode = 1; mode <= varnu::kModeCount; ++mode) {
    CheckMode(data, size, mode);
    VARNU_FUZZ_CHECK(Varnu(nullptr, mode) == 1, "a null text with a valid mode did not return 1", 0);
  }
#endif
  CheckRejectedMode(data, size);
  return 0;
}
