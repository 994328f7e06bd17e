#include "cli/judge.h"

namespace varnu::cli {

const char* EncodingName(Encoding e) {
  switch (e) {
    case Encoding::kAscii: return "ASCII";
    case Encoding::kGbk: return "GBK";
    case Encoding::kBig5: return "BIG5";
    case Encoding::kSjis: return "Shift-JIS";
    case Encoding::kUtf8: return "UTF-8";
    case Encoding::kUtf16Le: return "UTF-16LE";
    case Encoding::kUtf16Be: return "UTF-16BE";
  }
  return "";
}

const char* IconvEncodingName(Encoding e) {
  switch (e) {
    case Encoding::kAscii: return "ASCII";
    case Encoding::kGbk: return "GBK";
    case Encoding::kBig5: return "CP950";
    case Encoding::kSjis: return "CP932";
    case Encoding::kUtf8: return "UTF-8";
    case Encoding::kUtf16Le: return "UTF-16LE";
    case Encoding::kUtf16Be: return "UTF-16BE";
  }
  return "";
}

// Not yet judged: every text is taken for the page the mode reads.
void StartJudgement(JudgeState& state) { state = JudgeState{}; }

void FeedJudgement(JudgeState& state, const std::uint8_t*, std::size_t size) { state.fed += size; }

bool JudgementSettled(const JudgeState&) { return true; }

Judgement Judge(const JudgeState&, Encoding source, bool) {
  Judgement j;
  j.likely = source;
  return j;
}

}  // namespace varnu::cli
