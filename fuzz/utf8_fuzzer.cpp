// Fuzzes VarnuUtf8 against the round trip through GBK: every well-formed
// character that CP936 holds goes to its GBK code, through Varnu in the same
// mode, and back; every other byte stays. The characters of the GBK codes
// come from the C library's iconv, independent of the UTF-8 tables. Every
// kernel and the exported entry run on a guarded copy (nothing after the
// terminator is addressable under ASan) at the input's own alignment.
//
// The first byte picks the mode (bit 0: 3 or 4) and the form of the rest
// (bit 1): the bytes as they are, or pairs that each give one GBK character
// (first byte >= 0x80) or two raw bytes, for text dense with characters.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/utf8.h"
#include "fuzz/guarded_text.h"
#include "varnu.h"

namespace varnu_fuzz {
namespace {

struct GbkCharacters {
  std::vector<Bytes> utf8_of_code = std::vector<Bytes>(65536);  // empty: no character
  std::unordered_map<std::uint32_t, std::uint16_t> code_of_utf8;  // the UTF-8 bytes, first lowest
  std::vector<std::uint16_t> codes;
};

std::uint32_t Word(const std::uint8_t* p, std::size_t n) {
  std::uint32_t w = 0;
  for (std::size_t k = 0; k < n; ++k) w |= static_cast<std::uint32_t>(p[k]) << (8 * k);
  return w | static_cast<std::uint32_t>(n) << 28;  // lengths apart
}

const GbkCharacters& Gbk() {
  static const GbkCharacters g = [] {
    GbkCharacters out;
    iconv_t cd = iconv_open("UTF-8", "GBK");
    VARNU_FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1), "iconv has no GBK", 0);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char utf8[8];
        char* from = in;
        char* to = utf8;
        std::size_t in_left = 2, out_left = sizeof utf8;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &from, &in_left, &to, &out_left) == static_cast<std::size_t>(-1) || in_left != 0) continue;
        const std::size_t n = sizeof utf8 - out_left;
        const std::uint16_t code = static_cast<std::uint16_t>(lead << 8 | trail);
        out.utf8_of_code[code].assign(utf8, utf8 + n);
        out.code_of_utf8.emplace(Word(reinterpret_cast<std::uint8_t*>(utf8), n), code);
        out.codes.push_back(code);
      }
    }
    iconv_close(cd);
    VARNU_FUZZ_CHECK(out.codes.size() >= 21791, "iconv decodes fewer GBK codes than CP936 holds", out.codes.size());
    return out;
  }();
  return g;
}

// The length of the well-formed UTF-8 sequence at p[0..left), 0 for none.
std::size_t WellFormedLength(const std::uint8_t* p, std::size_t left) {
  const auto in = [&](std::size_t k, unsigned low, unsigned high) { return k < left && p[k] >= low && p[k] <= high; };
  const unsigned b = p[0];
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const bool second = b == 0xE0 ? in(1, 0xA0, 0xBF) : b == 0xED ? in(1, 0x80, 0x9F) : in(1, 0x80, 0xBF);
    return second && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const bool second = b == 0xF0 ? in(1, 0x90, 0xBF) : b == 0xF4 ? in(1, 0x80, 0x8F) : in(1, 0x80, 0xBF);
    return second && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

Bytes RoundTrip(const Bytes& in, int mode) {
  const GbkCharacters& gbk = Gbk();
  Bytes out;
  for (std::size_t i = 0; i < in.size();) {
    const std::size_t n = WellFormedLength(&in[i], in.size() - i);
    if (n == 0) {
      out.push_back(in[i++]);
      continue;
    }
    const auto it = n >= 2 ? gbk.code_of_utf8.find(Word(&in[i], n)) : gbk.code_of_utf8.end();
    if (it == gbk.code_of_utf8.end()) {
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(i + n));
    } else {
      std::uint8_t unit[3] = {static_cast<std::uint8_t>(it->second >> 8), static_cast<std::uint8_t>(it->second), 0};
      Varnu(unit, mode);
      const Bytes& written = gbk.utf8_of_code[unit[0] << 8 | unit[1]];
      VARNU_FUZZ_CHECK(!written.empty(), "Varnu wrote a GBK code without a character", i);
      out.insert(out.end(), written.begin(), written.end());
    }
    i += n;
  }
  return out;
}

Bytes Text(const std::uint8_t* data, std::size_t size, bool characters) {
  Bytes text;
  if (!characters) {
    text.assign(data, data + size);
  } else {
    const std::vector<std::uint16_t>& codes = Gbk().codes;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      if (data[i] >= 0x80) {
        const Bytes& c = Gbk().utf8_of_code[codes[((data[i] & 0x7F) << 8 | data[i + 1]) % codes.size()]];
        text.insert(text.end(), c.begin(), c.end());
      } else {
        text.push_back(data[i]);
        text.push_back(data[i + 1]);
      }
    }
  }
  const void* nul = text.empty() ? nullptr : std::memchr(text.data(), 0, text.size());
  if (nul != nullptr) text.resize(static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - text.data()));
  return text;
}

}  // namespace
}  // namespace varnu_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnu_fuzz;
  if (size == 0) return 0;
  const int mode = data[0] & 1 ? 4 : 3;
  const Bytes text = Text(data + 1, size - 1, (data[0] & 2) != 0);
  const Bytes want = RoundTrip(text, mode);
  VARNU_FUZZ_CHECK(want.size() == text.size(), "the round trip changed the length", want.size());
  for (int k = -1; k < static_cast<int>(std::size(varnu::kAllKernels)); ++k) {
    if (k >= 0 && !varnu::Utf8KernelAvailable(varnu::kAllKernels[k])) continue;
    GuardedText t(text.data(), text.size(), size % 64);
    t.Seal();
    if (k < 0)
      VARNU_FUZZ_CHECK(VarnuUtf8(t.text(), mode) == 1, "VarnuUtf8 did not return 1", 0);
    else
      varnu::RunUtf8Kernel(varnu::kAllKernels[k], t.text(), mode);
    t.Unseal();
    t.CheckFrame();
    VARNU_FUZZ_CHECK(t.String() == want, k < 0 ? "VarnuUtf8 differs from the round trip through GBK"
                                               : "a UTF-8 kernel differs from the round trip through GBK",
                     k);
  }
  return 0;
}
