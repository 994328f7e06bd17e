#pragma once
// Where a stream may be cut into pieces that convert on their own.
//
// Every pass scans a string with a position p from its first byte: a byte
// below 0x80 is a character of its own (p += 1), and so is 0x80 where GBK is
// read; any other byte of 0x80 or more reads the byte after it and p moves
// on by 2, or in mode 7 by 1 when the two are no well-formed Shift-JIS code
// (engine/unit_scan.h). A pass keeps no state but p, so if the scan of the
// whole string stops at position c, and nothing decided before c read byte
// c or later, then the bytes before c convert as a string of their own and
// the bytes from c on convert as a fresh string. Such a c is a cut.
//
// Cut after two bytes below 0x80 (neither a NUL), at c - 2 and c - 1. The scan
// moves by 1 or 2, so it cannot step over both c - 2 and c - 1: it stops at
// one of them. Stopping at c - 2 it finds a one-byte character and goes to
// c - 1; at c - 1 it finds one again and goes to c. A decision at q <= c - 3
// reads at most q + 1 <= c - 2, and those at c - 2 and c - 1 read only their
// own byte, so no decision before c reads byte c - 1 as a trail or byte c at
// all. This holds in every mode with one pass: in modes 1 to 6 and for a
// well-formed mode 7 pair the step is 2, for any other byte of 0x80 or more
// in mode 7 it is 1, and below 0x80 it is 1 everywhere.
// So converting the bytes before c - 1 with a terminator put at c - 1 (the
// scan stops there or at c - 2, which is below 0x80 and stays) gives exactly
// what the whole string gives before c - 1, and byte c - 1 stays as it is.
//
// Mode 5 is mode 2 (the BIG5 walk) and then mode 3 (the GBK walk) over what
// mode 2 wrote; one pass through the composed table gives both, but the two
// walks part at a 0x80 that the BIG5 walk takes as a lead (engine/
// mode5_parts.h), so a cut must be one of both. After a byte below 0x40 at
// c - 1 it is: neither page has a trail below 0x40, so each pass either
// stops at c - 1 or takes it as the trail of a unit that it leaves as it is,
// and goes on at c. The terminator goes at c - 1 again. In dense text the
// walk is followed through such parts; one that runs to the end of the block
// is cut where both walks meet (kAtReachedPosition, as below).
//
// Cut at a position that the scan is known to reach (tracked by walking the
// scan, for text with no two such bytes in a row): in mode 7 the step into it
// may have read it (a stray byte of 0x80 or more is marked "?" only when a
// byte follows), so the terminator goes one byte further, at c + 1. The scan
// then reaches c with byte c unchanged, stops on a one-byte character or a
// lone lead there, and everything before c converts as in the whole string.
//
// UTF-8 (VarnuUtf8) is simpler: it decides each lead byte on its own with
// the continuation bytes after it, and no lead byte is a continuation byte.
// So a cut before a byte that is no continuation byte (0x80..0xBF) splits no
// character; nor does a cut after three continuation bytes, since no
// character starts among them. One of the last three positions of a block is
// always such a cut: the carry is at most three bytes.
#include <cstddef>
#include <cstdint>

namespace varnu::cli {

// What a stream converts with: mode 1..7 on double-byte text by Varnu, or,
// with `utf8`, mode 3 or 4 on UTF-8 text by VarnuUtf8; or a phrase
// conversion by VarnuPhrases (VarnuPhrasesUtf8), followed, where the chain
// goes on with mode 1 or 6, by VarnuChainForms for that mode (`forms`), so
// that what the phrases write keeps a form the next mode holds.
struct StreamMode {
  std::int32_t mode = 0;
  bool utf8 = false;
  std::int32_t forms = 0;
  bool resize = false;  // a phrase conversion writes OpenCC's answer, whatever its length (cli/resize_stream.h)
};

enum class PieceEnd {
  kEndOfStream,      // the last string ends where the data ends
  kAfterNul,         // the piece ends with a NUL: its strings are complete
  kAfterAsciiPair,   // the piece ends with two bytes 0x01..0x7F
  kAtReachedPosition, // the scan reaches the end; the byte there is real data
  kUtf8Boundary      // UTF-8: no character runs across the end
};

// Largest carry kept from one block to the next: how far back from the end of
// a block two bytes below 0x80 are looked for before the scan is walked
// instead. CJK-dense text has such a pair within a few kilobytes nearly
// everywhere; walking a whole block costs a tenth of converting it.
inline constexpr std::size_t kCarryLimit = std::size_t{64} << 10;

struct Cut {
  std::size_t position;
  PieceEnd end;
};

// The last cut in data[0, size) when more data follows; the bytes from the
// cut on are carried over. The carry is at most kCarryLimit bytes.
Cut LastCut(const std::uint8_t* data, std::size_t size, StreamMode mode);

// Converts data[0, size) as NUL-separated strings, the last ending by `end`.
// With kEndOfStream data[size] is written (the terminator), with
// kAtReachedPosition data[size + 1] is written and restored; otherwise only
// bytes inside the piece are touched.
void ConvertPiece(std::uint8_t* data, std::size_t size, StreamMode mode, PieceEnd end);

}  // namespace varnu::cli
