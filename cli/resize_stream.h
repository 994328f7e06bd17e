#pragma once
// A phrase conversion with --resize in a stream: OpenCC's answer, whatever
// its length, by VarnuPhrasesTo or VarnuPhrasesUtf8To on pieces of the text.
//
// A piece ends after a NUL, or after a line feed that no phrase and no
// ideographic description sequence spans: no key holds a line feed or a
// NUL, and every stage of the conversion steps onto such a byte and goes on
// from the byte after it with nothing carried, so the text before and the
// text after convert on their own. In GBK the line feed must follow a byte
// below 0x80 (so that it is no trail byte of a pair); in UTF-8 no
// ideographic description operator (U+2FF0..U+2FFF) may stand in the
// kSequenceReach bytes before it, as far as a sequence that could span it
// begins (GBK holds no such operator). A piece holds at least a block; a
// line longer than that is read whole, so memory grows with the longest
// line and its answer, not with the text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/stream.h"

namespace varnu::cli {

// Sixty-four characters of four bytes: the most a sequence holds.
inline constexpr std::size_t kSequenceReach = 256;

// The end of the last piece in data[0, size) as above that lies after
// `after`, or 0 for none.
std::size_t LastResizeCut(const std::uint8_t* data, std::size_t size, bool utf8, std::size_t after = 0);

// Reads the text that `read` gives and hands out its answer by `mode` (a
// phrase conversion), through the ReadFn convention.
struct ResizeReader {
  StreamMode mode;
  ReadFn read = nullptr;
  void* read_context = nullptr;
  std::size_t block = std::size_t{1} << 18;
  // Adds the places where the answer has another length than what it
  // replaces, when not null.
  std::uint64_t* resized = nullptr;
  std::vector<std::uint8_t> pending;  // read, not yet converted
  std::vector<std::uint8_t> ready;    // converted, not yet handed out
  std::size_t handed = 0;             // of ready
  bool at_end = false;
};

long ReadResized(void* context, std::uint8_t* out, std::size_t size);

// The answer to text[0, size) as one piece.
void ConvertResized(const std::uint8_t* text, std::size_t size, StreamMode mode, std::vector<std::uint8_t>* out,
                    std::uint64_t* resized);

// Hands out what `read` gives, unchanged, and adds to *count the phrases of
// another length that OpenCC's answer to it by `mode` writes: what the
// length-keeping conversion passes over (--check).
struct PassedOverCount {
  StreamMode mode;
  ReadFn read = nullptr;
  void* read_context = nullptr;
  std::vector<std::uint8_t> pending;  // read, not yet counted
  std::size_t searched = 0;           // of pending, where no cut was found
  std::uint64_t* count = nullptr;
};

long ReadCountingPassedOver(void* context, std::uint8_t* out, std::size_t size);

}  // namespace varnu::cli
