#pragma once
// Lines of well-formed UTF-8, passed over 64 bytes at a time. Once a text
// has settled as UTF-8 the judgement has nothing to score in a line that
// is well-formed: what it keeps of such lines is counted here (line feeds,
// bytes of 0x80 or more, the control bytes and NULs that make a text
// binary, the first quotation mark, dash or emoji of pasted UTF-8), and the
// byte walk takes over at the line that holds an ill-formed byte.
#include <cstddef>
#include <cstdint>

namespace varnu::cli {

struct Utf8Lines {
  // [0, size) is whole lines of well-formed UTF-8: it ends just after a
  // line feed, or size is 0.
  std::size_t size = 0;
  // Where a byte of UTF-8 is ill-formed, at or after it, in its line (the
  // first found), or SIZE_MAX when none was found.
  std::size_t ill_formed = SIZE_MAX;
  std::uint64_t feeds = 0;       // in [0, size)
  std::uint64_t high_bytes = 0;  // bytes of 0x80 or more
  std::uint64_t controls = 0;    // control bytes other than tab, line ends, form feed, escape and NUL; 0x7F
  std::uint64_t zeros[2] = {};   // NULs at even and odd positions from the start
  // The first U+2013, U+2014, U+2018, U+2019, U+201C, U+201D or emoji
  // (U+1F300..U+1FAFF) in [0, size): its first byte plus 1, or 0, and the
  // line feeds before it.
  std::size_t pasted = 0;
  std::uint64_t pasted_feeds = 0;
};

// The well-formed lines from p on, of the 64-byte blocks in [p, p + size):
// p must stand where no UTF-8 sequence is open. `want_pasted`: look for
// the first pasted sign. Without SSE2 nothing is passed over.
Utf8Lines ScanUtf8Lines(const std::uint8_t* p, std::size_t size, bool want_pasted);

// ScanUtf8Lines picks the widest kernel the processor has; tests run each.
enum class Utf8ScanKernel { kSse2, kAvx2, kAvx512 };
bool HasUtf8ScanKernel(Utf8ScanKernel kernel);
Utf8Lines ScanUtf8LinesWith(Utf8ScanKernel kernel, const std::uint8_t* p, std::size_t size, bool want_pasted);

}  // namespace varnu::cli
