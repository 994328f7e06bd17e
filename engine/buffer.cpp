// VarnuBuffer: Varnu over a buffer of NUL-ended texts (engine/texts.h).
//
// A text of kLongText bytes or more runs the preferred kernel, as Varnu
// would. Shorter texts (a record per line of a table, say) would pay the
// kernel's start for every few bytes, so they are walked together, bounded
// by the length: a NUL is a one-byte character, a lead before a NUL stays as
// before a terminator, and the walk after a NUL is a fresh text's walk, so
// the walk gives each text what its own call gives. The vector kernels walk
// them by blocks (buffer_blocks.h), a chunk at a time; the scalar one, and
// the last 64 bytes, by one byte loop (ShortTexts), which hands over to the
// kernel at a position the walk reaches once a text runs on for kShortText
// bytes. A walk so handed over anywhere converts the rest of its text as a
// string of its own from there (the walk keeps no state but its position).
// Mode 5 walks the parts where its two passes part as the kernels do
// (mode5_parts.h); a last text that holds a 0x80 takes the two passes one
// after the other.
#include <cstring>

#include "engine/buffer.h"
#include "engine/kernels.h"
#include "engine/mode5_parts.h"
#include "engine/texts.h"
#include "engine/unit_scan.h"
#include "tables/conversions.h"
#include "tables/pair_tables.h"
#include "varnu.h"

namespace varnu {
namespace {

inline constexpr std::size_t kShortText = 64;

// A text of this many bytes or more, met at its start, runs the kernel alone:
// the kernel's start is then a small part of its time.
inline constexpr std::size_t kLongText = 512;

// How far the scan of `mode` moves from a unit that begins at text[q]
// (unit_scan.h) when a byte follows it.
std::size_t Step(const std::uint8_t* text, std::size_t q, int mode) {
  return static_cast<std::size_t>(UnitStep(ModeScan(mode), text[q], text[q + 1]));
}

// The split of a last text of more than kTailBytes (none of them NUL).
std::size_t CodePageCut(const std::uint8_t* text, std::size_t size, int mode, std::size_t* zero_at) {
  // After two one-byte characters at c - 2 and c - 1: the scan passes one
  // of them whatever came before, so a zero at c - 1 stops it where the
  // whole text's scan also steps to c, and byte c - 1 stays (cli/cut.h).
  const Scan scan = ModeScan(mode);
  for (std::size_t c = size; c >= size - kTailBytes && c >= 2; --c) {
    if (!TakesLead(scan, text[c - 1]) && !TakesLead(scan, text[c - 2])) {
      *zero_at = c - 1;
      return c;
    }
  }
  // Else a position q that the scan reaches, found by walking it: with a
  // zero at q + 1 the head's scan reaches q as the whole text's does (a
  // stray byte before q in mode 7 still sees a byte after it), and byte q,
  // alone before the zero, stays.
  std::size_t q = 0;
  while (q < size - kTailBytes) q += Step(text, q, mode);
  *zero_at = q + 1;
  return q;
}

// Walks p up to `stop` over short texts, converting them; returns `stop`,
// or the first position the walk reaches kShortText bytes into a text.
template <Scan kScan, bool kMode5 = false>
std::uint8_t* ShortTexts(const std::uint16_t* table, std::uint8_t* p, std::uint8_t* const stop) {
  std::uint8_t* text_start = p;
  while (p < stop) {
    const std::uint8_t b = *p;
    if (!TakesLead(kScan, b)) {
      ++p;
      if (b == 0) {
        text_start = p;
      } else if (static_cast<std::size_t>(p - text_start) >= kShortText) {
        return p;
      }
      continue;
    }
    if (p + 1 == stop || p[1] == 0) {  // a lone lead stays
      ++p;
      continue;
    }
    if (kScan == Scan::kShiftJis && !IsSjisCode(p[0], p[1])) {
      *p++ = kStrayMark;
      continue;
    }
    if (kMode5 && b == kGbkSingle) {
      p = ConvertMode5Part(p, stop);
      continue;
    }
    const std::uint16_t entry = table[p[0] | p[1] << 8];
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(entry), static_cast<std::uint8_t>(entry >> 8)};
    std::memcpy(p, bytes, 2);
    p += 2;
  }
  return p;
}

std::uint8_t* ModeShortTexts(const std::uint16_t* table, std::uint8_t* p, std::uint8_t* const stop, int mode) {
  switch (mode) {
    case 2: return ShortTexts<Scan::kBig5>(table, p, stop);
    case 5: return ShortTexts<Scan::kBig5, true>(table, p, stop);
    case 7: return ShortTexts<Scan::kShiftJis>(table, p, stop);
    default: return ShortTexts<Scan::kGbk>(table, p, stop);
  }
}

// The last text p[0, size), which ends at the end of the buffer.
void ConvertLast(Kernel kernel, std::uint8_t* p, std::size_t size, int mode) {
  ConvertLastText(
      p, size, [kernel, mode](std::uint8_t* string) { RunKernel(kernel, string, mode); },
      [mode](const std::uint8_t* last, std::size_t n, std::size_t* zero_at) {
        return CodePageCut(last, n, mode, zero_at);
      });
}

// The block walk of `kernel` from p (buffer.h): p itself where the kernel
// has none or fewer than 65 bytes are left.
std::uint8_t* KernelBlocks(Kernel kernel, const std::uint16_t* table, std::uint8_t* p, std::uint8_t* stop, int mode) {
  switch (kernel) {
#ifdef VARNU_X86
    case Kernel::kSse2: return buffer_sse2::Blocks(table, p, stop, mode);
    case Kernel::kAvx2: return buffer_avx2::Blocks(table, p, stop, mode);
#endif
    default: return p;
  }
}

}  // namespace

void ConvertBuffer(Kernel kernel, std::uint8_t* text, std::size_t length, int mode) {
  const std::uint16_t* const table = kModePairTables[mode];
  std::uint8_t* p = text;
  std::uint8_t* const stop = text + length;
  while (p < stop) {
    auto* nul = static_cast<std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(stop - p)));
    const std::size_t size = static_cast<std::size_t>((nul != nullptr ? nul : stop) - p);
    if (nul == nullptr && size >= kShortText) {
      if (mode == BIG5ToGBKS && std::memchr(p, kGbkSingle, size) != nullptr) {
        // Where mode 5's passes part, its cut would be no cut of both.
        ConvertLast(kernel, p, size, BIG5ToGBK);
        ConvertLast(kernel, p, size, GBKCToS);
      } else {
        ConvertLast(kernel, p, size, mode);
      }
      break;
    }
    if (nul != nullptr && size >= kLongText) {
      RunKernel(kernel, p, mode);
      p = nul + 1;
      continue;
    }
    std::uint8_t* const next = KernelBlocks(kernel, table, p, stop, mode);
    p = next != p ? next : ModeShortTexts(table, p, stop, mode);
  }
}

}  // namespace varnu

extern "C" VARNU_API int32_t VARNU_CALL VarnuBuffer(unsigned char* text, size_t length, int32_t mode) {
  using namespace varnu;
  // As in Varnu: a rejected mode touches nothing, null or not.
  if (mode < 1 || mode > kModeCount) return 0;
  if (text == nullptr) return 1;
  ConvertBuffer(PreferredKernel(), text, length, mode);
  return 1;
}
