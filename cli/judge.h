#pragma once
// Which encoding a text is most likely in, and whether it is the code page a
// mode reads. The command weighs the readings a user's file may be in (the
// three legacy pages, UTF-8, UTF-16LE/BE, EUC-KR, EUC-JP, GB18030 and
// BIG5-HKSCS beside GBK and BIG5, seven single-byte pages, and binary) by
// how plausible each makes the text, before it converts anything in place.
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
// the window have gone by; the costs then are the verdict on the text as a
// whole. After that every line is still judged in the readings a mode or
// --utf8 reads (GBK, BIG5, Shift-JIS, UTF-8). A text settled as GBK, BIG5
// or Shift-JIS is scanned 64 bytes at a time as bit masks
// (cli/judge_settled.cpp): a line that is well-formed UTF-8 and not ASCII
// is scored in those readings, the others passed over, and every line
// looked over for the signs pasted UTF-8 brings (one alone where the page
// reads a rare character, too), for GB18030's four-byte sequences and Hong
// Kong's codes, for BIG5 in GBK text, and for binary bytes. In a text
// settled as UTF-8 a line is read as UTF-8 until its first ill-formed byte
// and in every source from there. A stretch of lines that
// one of them reads clearly better than another (lines of UTF-8 in a GBK
// log, a BIG5 tail after GBK or UTF-8) is kept with the offset and line
// where it begins; so is the first UTF-8 quotation mark, dash or emoji in
// legacy text.
inline constexpr int kJudgeReadings = 15;      // see Reading in cli/judge.cpp
inline constexpr int kJudgeByteReadings = 13;  // all but UTF-16LE and UTF-16BE
inline constexpr int kJudgeSources = 4;        // GBK, BIG5, Shift-JIS, UTF-8: the readings kept after settling
inline constexpr std::uint64_t kJudgeWindow = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kJudgeCheckpoint = 1024;
// The first bytes kept for the shapes of binary files (a tar header's
// magic stands at 257).
inline constexpr int kJudgeHead = 264;
// JudgementWantsMore() is false from this many bytes on: a caller that only
// reports (--detect, --check) may stop reading an endless input there.
inline constexpr std::uint64_t kJudgeReadBound = std::uint64_t{8} << 20;

// A stretch that reads better in `rival` than in `source`: the lowest the
// source's lead over the rival has been, and where the text went on after it.
struct JudgeStretch {
  std::int64_t low = 0;
  std::uint64_t start = 0;       // the first byte of 0x80 or more after that low
  std::uint64_t start_line = 1;
  bool pending = true;           // that byte has not come yet
};

struct JudgeState {
  std::uint64_t offset = 0;        // bytes fed
  std::uint64_t lines = 0;         // line feeds fed
  std::uint64_t high_bytes = 0;    // bytes of 0x80 or more fed
  std::uint64_t window_start = 0;  // where the first byte >= 0x80 or NUL stood
  std::int64_t cost[kJudgeReadings] = {};
  std::int64_t verdict_cost[kJudgeReadings] = {};  // the costs when the judgement settled
  // The GBK reading of Japanese text: what its double-byte characters cost
  // by Japanese alone, beyond what they cost in the GBK reading (scored in
  // the window), and that when the judgement settled.
  std::int64_t gbk_japanese = 0;
  std::int64_t verdict_gbk_japanese = 0;
  // For each source (GBK, BIG5, Shift-JIS, UTF-8) and rival among them.
  JudgeStretch stretch[kJudgeSources][kJudgeSources] = {};
  std::uint8_t turned[kJudgeSources] = {};  // the rival whose stretch was found, plus 1, or 0
  std::uint64_t turned_at[kJudgeSources] = {};
  std::uint64_t turned_line[kJudgeSources] = {};
  std::uint16_t pending_mask = 0x7BDE;  // bit source * 4 + rival: its stretch waits for its start
  std::uint16_t track_mask = 0x7BDE;    // the stretches followed (every pair until settled)
  // The first well-formed UTF-8 quotation mark, dash or emoji (its offset
  // plus 1, or 0) and its line.
  std::uint64_t pasted = 0;
  std::uint64_t pasted_line = 0;  // bit source * 4 + rival: its stretch waits for its start
  // GB18030's four-byte sequences and BIG5-HKSCS codes, as the GBK and BIG5 readings met them.
  std::uint64_t four_byte = 0;
  std::uint64_t first_four_byte = 0;
  std::uint64_t hkscs = 0;
  std::uint64_t first_hkscs[4] = {};
  // Bytes no text holds: control bytes other than tab, line ends, form feed
  // and escape; units of two zero bytes; zero bytes at even and odd offsets.
  std::uint64_t controls = 0;
  std::uint64_t zero_units = 0;
  std::uint64_t zeros[2] = {};
  std::uint32_t utf8_code = 0;     // the character a UTF-8 sequence builds
  std::uint16_t utf16_high[2] = {};  // a high surrogate waiting, LE and BE
  std::uint32_t utf16_units = 0;     // units scored in the UTF-16 readings, not ASCII pairs
  std::uint32_t utf16_odd[2] = {};   // of them, LE and BE: units no text holds
  std::uint8_t head[kJudgeHead] = {};  // the first bytes: byte order mark, shapes of binary files
  std::uint8_t phase = 0;          // see cli/judge.cpp
  std::uint8_t bom = 0;            // an Encoding, or 0 for none
  std::uint8_t gbk_lead = 0;       // GBK: a lead waiting for its trail
  std::uint8_t gbk_four = 0;       // GBK: bytes of a four-byte sequence seen (2 or 3), or 0
  std::uint8_t big5_lead = 0;
  std::uint8_t sjis_lead = 0;
  std::uint8_t euc_kr_lead = 0;
  std::int16_t euc_kr_last = -1;   // EUC-KR: the cell of the syllable just read, or -1
  std::uint8_t euc_jp_lead = 0;
  std::uint8_t euc_jp_three = 0;   // EUC-JP: 0x8F seen (1), and its second byte (2)
  std::uint8_t side[5] = {};       // GBK, BIG5, Shift-JIS, EUC-KR, EUC-JP: what the last character was
  std::uint8_t last = 0;           // the byte before: the single-byte pages read pairs
  std::uint8_t before_last = 0;    // and the one before it
  std::uint64_t inner_high = 0;    // bytes of 0x80 or more between two ASCII letters
  std::uint64_t beside_letter = 0;  // in the window: an ASCII letter next to a byte of 0x80 or more
  std::uint8_t ill_formed = 0;     // GBK, BIG5, Shift-JIS, UTF-8 (bits 0 to 3): an ill-formed sequence was read
  std::uint8_t utf8_need = 0;      // bytes a UTF-8 sequence still needs
  std::uint8_t utf8_low = 0x80;    // the range of its next byte
  std::uint8_t utf8_high = 0xBF;
  std::uint8_t utf8_script = 0;    // the script of the last character of the UTF-8 reading
  std::uint8_t utf16_byte = 0;     // the first byte of a UTF-16 unit
  bool started = false;            // a byte >= 0x80 or NUL was seen
  bool high_seen = false;          // a byte >= 0x80 was seen
  bool settled = false;
  bool after_utf8 = false;         // settled as UTF-8 (else as a legacy page)
  std::uint8_t settled_reading = 0;  // the reading that led when it settled
  bool line_bad = false;           // this line is not well-formed UTF-8
  bool line_skip = false;          // settled as a legacy page: the rest of this line is skipped
  // Settled as a legacy page: the sources' costs where this line began. A
  // line that is not UTF-8 ends every stretch, so what it cost is given back.
  std::int64_t line_cost[kJudgeSources] = {};
  // Settled as GBK, BIG5 or Shift-JIS: the scan of every block of 64 bytes from the
  // settling on (cli/judge_settled.cpp) for what the line walk above skips:
  // Hong Kong codes of any lead, a UTF-8 sign standing alone, a stretch
  // that the other of the two pages reads better, and binary bytes.
  // The scan reads every line as UTF-8 too: a line that is well-formed
  // UTF-8 and not ASCII is scored, from its first byte of 0x80 or more, by
  // the readings of the sources, as in the window.
  bool scan_on = false;
  bool scan_open = false;            // the last byte scanned is a lead that waits for its trail
  std::uint8_t scan_line = 0;        // this line: ASCII so far (0), scored (1), not UTF-8 (2), waits (3)
  // A line that may be UTF-8 at the end of the block before: its bytes from
  // its first of 0x80 or more, where they stand, its line feeds before them.
  std::uint8_t scan_wait_size = 0;
  std::uint8_t scan_wait_before = 0;  // the byte before them
  std::uint8_t scan_wait[64] = {};
  std::uint64_t scan_wait_at = 0;
  std::uint64_t scan_wait_lines = 0;
  bool scan_scored = false;          // a line was scored since the stretches last started afresh
  std::uint8_t scan_held_size = 0;   // bytes of the next block fed so far
  std::uint8_t scan_held[64] = {};
  std::uint8_t scan_last[3] = {};    // the last three bytes of the block before
  std::uint64_t scan_offset = 0;     // where the next block starts
  std::uint64_t scan_lines = 0;      // line feeds before it
  std::uint64_t scan_before[12] = {};  // masks of the block before, see cli/judge_settled.cpp
  std::uint32_t chunk_controls = 0;  // in the 4 KiB of the text the last block lies in
  std::uint32_t chunk_zeros = 0;
  std::uint64_t binary_from = 0;     // the 4 KiB where binary bytes were seen, plus 1, or 0
  // The other page (BIG5 in text settled as GBK) read from a pair that it
  // reads and GBK does not, to the end of that line: the settled page's
  // cost minus the other's, its lowest at a line end, and where the lines
  // after that low begin.
  std::int64_t rival_gain = 0;
  std::int64_t rival_low = 0;
  std::uint64_t rival_start = 0;
  std::uint64_t rival_start_line = 0;
  bool rival_pending = true;
  bool rival_line = false;           // this line is being read
  bool rival_lead_waits = false;     // its last lead waits for the first byte of the next block
};

void StartJudgement(JudgeState& state);
void FeedJudgement(JudgeState& state, const std::uint8_t* data, std::size_t size);

// True once the bytes fed so far are enough for the verdict on the text as
// a whole not to wait for more: at most kJudgeWindow + kJudgeCheckpoint
// bytes after the first byte of 0x80 or more or NUL, at once after a byte
// order mark, never for ASCII alone. Judge() after that may still refuse
// when a later stretch reads as another encoding.
bool JudgementSettled(const JudgeState& state);

// False once more bytes cannot change what a report of the text would say
// enough to be worth reading them: the text is binary, or kJudgeReadBound
// bytes have been fed. A caller that converts reads on regardless.
bool JudgementWantsMore(const JudgeState& state);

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
  // kJudgeReadBound bytes were fed and the text is not at its end: a
  // caller that stops there says that it judged a part.
  bool bounded = false;
};

// `source` is kGbk, kBig5, kSjis (the page the mode reads) or kUtf8
// (--utf8); `at_end` says that the whole text has been fed (a sequence cut
// at the end is then ill-formed).
//
// A byte order mark decides. The shapes of binary files (compiled Python,
// gettext catalogues, archives, images, executables), units of two zero
// bytes, or control bytes in a share text never shows make the text binary:
// refused for every source. A text with no byte of 0x80 or more is ASCII
// and accepted, unless a UTF-16 reading explains its NULs better. Else
// `likely` is the reading of least cost (GB18030 for GBK with four-byte
// sequences, BIG5-HKSCS for BIG5 with Hong Kong codes), `confidence` 50 for
// a tie with the next one and the doubt halved for every 8 bits of lead;
// the source is refused when another reading costs clearly less (see the
// margins in cli/judge.cpp; UTF-16 without a byte order mark needs its zero
// bytes, or a clear lead), or when a stretch of the text reads clearly
// better in another of GBK, BIG5, Shift-JIS and UTF-8 (`mixed`). Four-byte
// sequences in GBK text and HKSCS codes in BIG5 text do not refuse it by
// themselves: the fields say what was seen, and the caller decides.
Judgement Judge(const JudgeState& state, Encoding source, bool at_end);

}  // namespace varnu::cli
