#pragma once
// What the command learns about a text as it converts it: (for --check and
// --strict) what the mode does to each of its units, and (for --utf8)
// whether it is well-formed UTF-8. Which encoding a text is in is the
// judgement's (cli/judge.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/assigned_codes.h"

namespace varnu::cli {

// With --utf8 the command looks at the first kSampleBytes of a file only, so
// that the decision is the same whatever the block size, and memory stays
// bounded.
inline constexpr std::size_t kSampleBytes = std::size_t{1} << 20;

// The length of the UTF-8 sequence a lead byte begins, 0 for no lead byte;
// and the range its second byte must lie in (no overlong forms, no
// surrogates, nothing above U+10FFFF).
inline int Utf8SequenceLength(std::uint8_t lead, std::uint8_t* low, std::uint8_t* high) {
  *low = 0x80;
  *high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) *low = 0xA0;
    if (lead == 0xED) *high = 0x9F;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) *low = 0x90;
    if (lead == 0xF4) *high = 0x8F;
    return 4;
  }
  return 0;
}

struct Utf8Facts {
  bool well_formed = true;
  std::uint64_t sequences = 0;       // multi-byte sequences
  std::uint64_t long_sequences = 0;  // of three or four bytes
  std::size_t valid_bytes = 0;       // how far the text is well-formed
};

// `whole` says that data[0, size) is the whole text, so that a sequence cut
// at its end is malformed.
Utf8Facts ExamineUtf8(const std::uint8_t* data, std::size_t size, bool whole);

inline constexpr std::size_t kPositionsShown = 5;

// Where a unit stands: line and column, both from 1; a column counts
// characters (one-byte characters and units).
struct Position {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// Units of a text by the scan of its mode, each compared with what the
// conversion made of it. Fed one byte of input and the byte of output at the
// same place at a time; the input alone when nothing is converted.
struct UnitTally {
  CodePage page = CodePage::kGbk;
  std::int32_t filler_mode = 0;  // the mode whose filler is counted as marked
  CodePage target = CodePage::kGbk;  // the page the output is in
  std::uint64_t units = 0;
  std::uint64_t changed = 0;
  std::uint64_t kept = 0;
  std::uint64_t marked = 0;  // the filler, "??" or "?"
  std::uint64_t not_codes = 0;
  std::uint64_t foreign = 0;  // kept, and no code of the target page
  std::vector<Position> first_not_codes;  // up to kPositionsShown
  std::vector<Position> first_marked;     // up to kPositionsShown
  std::vector<Position> first_foreign;    // up to kPositionsShown

  // Where the units are placed: null, by this scan; else the place that
  // `place` holds when a unit's first byte is fed (that of another scan).
  const Position* place = nullptr;
  // The place of the character that the byte fed last belongs to.
  Position last_place;

  // Scan state.
  Position at{1, 0};
  bool have_lead = false;
  std::uint8_t lead_in = 0;
  std::uint8_t lead_out = 0;
  Position lead_at;
};

// `filler_mode`: the mode whose filler counts as marked (the last of a
// chain for --check, where the output is the chain's).
UnitTally NewTally(CodePage page, std::int32_t filler_mode);
void Feed(UnitTally& tally, std::uint8_t in, std::uint8_t out);
// The end of the whole text: a lead byte left alone there is a unit too.
void FinishTally(UnitTally& tally);

// The byte of 0x80 or more that is a character of its own in `page`: the
// half-width katakana 0xA1..0xDF of Shift-JIS.
bool IsOneByteCode(CodePage page, std::uint8_t byte);

// --strict over a chain of modes: what each mode writes over the units it
// reads (the filler, "??" or "?"), and the units of the input that the
// chain leaves as they are though the page it writes does not hold them.
// Fed at each place of the text the bytes there: the input's, then what
// each mode wrote. Every place is one of the input, by the scan of the
// first mode, so a unit of a later mode stands where the input's character
// that holds its first byte stands.
struct ChainTally {
  UnitTally whole;               // the input's units against the chain's output
  std::vector<UnitTally> modes;  // mode k: what it read against what it wrote;
                                 // none for one mode, which `whole` counts
  std::uint64_t marked = 0;      // after FinishChainTally: every mode's
  std::vector<Position> first_marked;  // up to kPositionsShown, in order
};

ChainTally NewChainTally(const std::vector<std::int32_t>& modes);
// `stages`: modes.size() + 1 runs of `size` bytes from one place of the
// text on, the input's first, then what each mode wrote there.
void FeedChain(ChainTally& tally, const std::uint8_t* const* stages, std::size_t size);
void FinishChainTally(ChainTally& tally);
// Whether no mode has marked a unit and no unit left as it is is foreign to
// the target page so far (before FinishChainTally too).
bool ChainClean(const ChainTally& tally);

// The characters of UTF-8 text, each compared with what the conversion made
// of it, and its ill-formed sequences: a byte that begins no character, or
// the longest start of a character that the next byte does not continue (as
// a decoder puts one U+FFFD for each). Fed as UnitTally is.
struct Utf8Tally {
  std::uint64_t characters = 0;  // well-formed characters of two to four bytes
  std::uint64_t changed = 0;
  std::uint64_t ill_formed = 0;
  std::vector<Position> first_ill_formed;  // up to kPositionsShown

  // Scan state: a character begun at `start` that wants `need` more bytes,
  // the next one in [low, high].
  Position at{1, 0};
  int need = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  bool differs = false;
  Position start;
};

void FeedUtf8(Utf8Tally& tally, std::uint8_t in, std::uint8_t out);
void FinishUtf8Tally(Utf8Tally& tally);

// Where the text data[0, size) stops being well-formed UTF-8 (`valid_bytes`
// of ExamineUtf8): the line and column of that byte.
Position PositionOf(const std::uint8_t* data, std::size_t valid_bytes);

}  // namespace varnu::cli
