#pragma once
// Which encoding a text is most likely in, and whether it is the code page a
// mode reads. The command weighs the readings a user may have meant (the
// mode's page, UTF-8, UTF-16LE/BE and the other two legacy pages) by how
// plausible each makes the text, before it converts anything in place.
#include <cstddef>
#include <cstdint>

#include "cli/encodings.h"

namespace varnu::cli {

// The evidence gathered so far about one text: a plain, fixed-size record
// (no allocation, copyable), fed the text's bytes in order in pieces of any
// size.
//
// Each reading is a small automaton over the bytes with a running cost (in
// quarter bits, -log2 of how likely the reading makes the text; see
// cli/judge.cpp). From the first byte of 0x80 or more (or the first NUL)
// every byte is scored in every reading: the window. At each checkpoint
// (every kJudgeCheckpoint bytes of the text) the judgement settles when the
// best reading leads the next by 256 bits, or when kJudgeWindow bytes of
// the window have gone by. Once settled the rest is sampled: in each block
// of kJudgeBlock bytes, runs of ASCII are skipped and the first
// kJudgeLateBudget bytes around bytes of 0x80 or more are scored in the
// legacy readings and UTF-8 (UTF-16 is not sampled), from a byte below 0x40
// where no unit goes on; the rest of the block is skipped. Each sampled
// block is judged on its own, so a stretch of UTF-8 (or of another page)
// anywhere in an otherwise ASCII or legacy text still refuses the page, as
// long as it is among the first bytes of 0x80 or more of its block.
inline constexpr int kJudgeReadings = 6;  // GBK, BIG5, Shift-JIS, UTF-8, UTF-16LE, UTF-16BE
inline constexpr int kJudgeByteReadings = 4;
inline constexpr std::uint64_t kJudgeWindow = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kJudgeCheckpoint = 1024;
inline constexpr std::uint64_t kJudgeBlock = 65536;
inline constexpr std::uint64_t kJudgeLateBudget = 128;

struct JudgeState {
  std::uint64_t offset = 0;        // bytes fed
  std::uint64_t window_start = 0;  // where the first byte >= 0x80 or NUL stood
  std::uint64_t late_block = 0;    // the block that late_used counts in
  std::uint64_t late_used = 0;     // bytes scored in that block, once settled
  std::int64_t cost[kJudgeReadings] = {};
  std::int64_t late_cost[kJudgeByteReadings] = {};  // of the block late_block
  std::uint8_t late_winner[3] = {};  // GBK, BIG5, Shift-JIS: an Encoding that beat it in a block, or 0
  std::uint32_t utf8_code = 0;     // the character a UTF-8 sequence builds
  std::uint16_t utf16_high[2] = {};  // a high surrogate waiting, LE and BE
  std::uint8_t head[3] = {};       // the first bytes, for a byte order mark
  std::uint8_t phase = 0;          // see cli/judge.cpp
  std::uint8_t bom = 0;            // an Encoding, or 0 for none
  std::uint8_t double_lead = 0;    // GBK and BIG5: a lead waiting for its trail
  std::uint8_t sjis_lead = 0;      // Shift-JIS: likewise
  std::uint8_t double_side = 0;    // GBK and BIG5: what the last character was (ASCII letter, other ASCII, double-byte)
  std::uint8_t sjis_side = 0;      // Shift-JIS: likewise
  std::uint8_t utf8_need = 0;      // bytes a UTF-8 sequence still needs
  std::uint8_t utf8_low = 0x80;    // the range of its next byte
  std::uint8_t utf8_high = 0xBF;
  std::uint8_t utf8_script = 0;    // the script of the last character of the UTF-8 reading
  std::uint8_t utf16_byte = 0;     // the first byte of a UTF-16 unit
  bool started = false;            // a byte >= 0x80 or NUL was seen
  bool high_seen = false;          // a byte >= 0x80 was seen
  bool settled = false;
};

void StartJudgement(JudgeState& state);
void FeedJudgement(JudgeState& state, const std::uint8_t* data, std::size_t size);

// True once the bytes fed so far are enough for the verdict not to wait for
// more: at most kJudgeWindow + kJudgeCheckpoint bytes after the first byte
// of 0x80 or more or NUL, at once after a byte order mark, never for ASCII
// alone. Judge() after that may still refuse when a later sampled block
// holds another encoding.
bool JudgementSettled(const JudgeState& state);

struct Judgement {
  Encoding likely = Encoding::kAscii;   // the most likely encoding of the text
  int confidence = 0;                   // 0..100, how sure
  bool refused = false;                 // for `source`: another reading is clearly the better one
  Encoding instead = Encoding::kAscii;  // when refused: the reading that won
  // A text that turns to another encoding part of the way through: `instead`
  // from the byte `change_offset` on, which stands on line `change_line`
  // (from 1). Such a text is refused.
  bool mixed = false;
  std::uint64_t change_offset = 0;
  std::uint64_t change_line = 0;
  // GBK: four-byte sequences of GB18030 were seen (`likely` is then
  // kGb18030); the first of them stands at `first_four_byte`.
  bool four_byte = false;
  std::uint64_t first_four_byte = 0;
  // BIG5: codes of Hong Kong's supplement that code page 950 lacks were seen
  // (`likely` is then kBig5Hkscs); the offsets of the first few of them.
  std::uint8_t hkscs_seen = 0;
  std::uint64_t first_hkscs[4] = {};
  // The judgement stopped reading after a bound (an endless input).
  bool bounded = false;
};

// `source` is kGbk, kBig5 or kSjis (the page the mode reads); `at_end` says
// that the whole text has been fed (a sequence cut at the end is then
// ill-formed).
//
// A byte order mark decides. A text with no byte of 0x80 or more is ASCII
// and accepted, unless a UTF-16 reading explains its NULs better. Else
// `likely` is the reading of least cost, `confidence` 50 for a tie with
// the next one and the doubt halved for every 8 bits of lead; the source
// page is refused when UTF-8 or UTF-16 costs less than it (UTF-16 without
// a byte order mark having paid 8 bits first), when another legacy page
// costs 24 bits less (the pages share their grids, so a few characters are
// often plausible in two), or when in a block sampled after settling UTF-8
// costs 24 bits less or another legacy page 96 bits less.
Judgement Judge(const JudgeState& state, Encoding source, bool at_end);

}  // namespace varnu::cli
