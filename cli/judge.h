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
struct JudgeState {
  std::uint64_t fed = 0;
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
