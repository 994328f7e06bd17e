#pragma once
// Which encoding a text is most likely in, and whether it is the code page a
// mode reads. The command weighs the readings a user may have meant (the
// mode's page, UTF-8, UTF-16LE/BE and the other two legacy pages) by how
// plausible each makes the text, before it converts anything in place.
#include <cstddef>
#include <cstdint>

namespace varnu::cli {

// The encodings the judgement weighs.
enum class Encoding { kAscii, kGbk, kBig5, kSjis, kUtf8, kUtf16Le, kUtf16Be };
inline constexpr int kEncodings = 7;
const char* EncodingName(Encoding e);       // "ASCII", "GBK", "BIG5", "Shift-JIS", "UTF-8", "UTF-16LE", "UTF-16BE"
const char* IconvEncodingName(Encoding e);  // for iconv -f: "ASCII", "GBK", "CP950", "CP932", "UTF-8", "UTF-16LE", "UTF-16BE"

// The evidence gathered so far about one text: a plain, fixed-size record
// (no allocation, copyable), fed the text's bytes in order in pieces of any
// size.
//
// Each reading is a small automaton over the bytes with a running cost (in
// quarter bits, -log2 of how likely the reading makes the text; see
// cli/judge.cpp). The first kJudgeWindow bytes from the first byte of 0x80
// or more (or the first NUL) are scored in full, in every reading; once the
// verdict is clear, or the window is over, the rest is sampled: the
// legacy pages and UTF-8 are scored on the first kJudgeLateBudget bytes of
// non-ASCII text of each kJudgeBlock block, and each block is judged on its
// own (a block of UTF-8 in a GBK file refuses GBK).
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
// more.
bool JudgementSettled(const JudgeState& state);

struct Judgement {
  Encoding likely = Encoding::kAscii;   // the most likely encoding of the text
  int confidence = 0;                   // 0..100, how sure
  bool refused = false;                 // for `source`: another reading is clearly the better one
  Encoding instead = Encoding::kAscii;  // when refused: the reading that won
};

// `source` is kGbk, kBig5 or kSjis (the page the mode reads); `at_end` says
// that the whole text has been fed (a sequence cut at the end is then
// ill-formed).
Judgement Judge(const JudgeState& state, Encoding source, bool at_end);

}  // namespace varnu::cli
