#pragma once
// The part of the judgement that follows a text settled as GBK, BIG5 or
// Shift-JIS (cli/judge_settled.cpp), and what it takes from the readings of
// cli/judge.cpp.
#include <cstddef>
#include <cstdint>

#include "cli/judge.h"

namespace varnu::cli {

// The piece just fed (data[0, size), whose last byte is the state's offset
// - 1): every byte of it from the settling on is scanned, in blocks of 64
// bytes at offsets that are multiples of 64; a block not yet whole waits in
// the state.
void ScanSettled(JudgeState& s, const std::uint8_t* data, std::size_t size);

// At the end of the text (on a copy of the state): the block that waits is
// scanned as if a line feed ended it.
void FinishSettledScan(JudgeState& s);

// The scan uses only the kernels for these of engine/processor.h's
// features (all by default; the tests try each kernel on the same texts).
void LimitSettledScan(unsigned features);

namespace judge_costs {
// In quarter bits, as the readings of cli/judge.cpp cost them.
std::int64_t GbkPair(std::uint8_t lead, std::uint8_t trail);
std::int64_t Big5Pair(std::uint8_t lead, std::uint8_t trail);  // a Hong Kong code at its own cost
bool HkscsOnly(std::uint8_t lead, std::uint8_t trail);         // a Hong Kong code that code page 950 lacks
std::int64_t SjisSingles(std::uint8_t first, std::uint8_t second);  // two bytes alone in Shift-JIS
std::int64_t Unicode(std::uint32_t code);
std::int64_t Bits(double bits);
extern const std::int64_t kStretchLegacy;  // the lead by which a stretch reads better in another legacy page
}  // namespace judge_costs

namespace judge_lines {
// The byte at the state's offset, scored in the sources as after settling;
// the offset moves on.
void Score(JudgeState& s, std::uint8_t b);
// The readings start a line's scored part after `before`, a byte below 0x80.
void StartAfter(JudgeState& s, std::uint8_t before);
// A line that was not UTF-8 ends every stretch of UTF-8.
void EndStretches(JudgeState& s);
}  // namespace judge_lines

}  // namespace varnu::cli
