#include "cli/check_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

#include "cli/args.h"
#include "cli/files.h"
#include "cli/inspect.h"
#include "varnu.h"

namespace varnu::cli {

namespace {

// --detect and --check stop reading an input that is no regular file (a
// device such as /dev/zero, a pipe that never ends) once the judgement
// wants no more of it (JudgementWantsMore), and say so.
bool IsRegularFile(int fd) {
#ifdef _WIN32
  struct _stat64 st;
  return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
#endif
}

// "256 KiB", "8 MiB".
std::string Amount(std::uint64_t bytes) {
  if (bytes < (std::uint64_t{1} << 20)) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes >> 20) + " MiB";
}

// --check's line for a read that stopped before the input ended.
std::string Bounded(bool bounded, std::uint64_t read) {
  return bounded ? "  judged on its first " + Amount(read) + ": the input went on\n" : "";
}

std::string BoundNote(bool bounded, std::uint64_t read) {
  return bounded ? " (judged on its first " + Amount(read) + ": the input went on)" : "";
}

// --check: converts into nothing, comparing each unit with what the modes
// make of it.
struct CheckedInput {
  int fd = -1;
  std::vector<std::uint8_t> pending;  // input read and not yet compared
  std::size_t compared = 0;
  bool utf8 = false;
  UnitTally tally;
  Utf8Tally utf8_tally;
  JudgeState judged;
  SightingWatch watch;
  Encoding source = Encoding::kGbk;
  std::uint64_t read = 0;
  bool bounded = false;  // stopped before the input ended
  bool regular = true;
  // A chain with phrase conversions: the same chain with the one-character
  // mode in place of each (4 for s2t and its kin, 3 for t2s and its kin),
  // and the characters whose result the phrases changed.
  std::vector<StreamMode> one_character;
  std::uint64_t by_phrases = 0;
  std::vector<std::uint8_t> scratch;
};

// The one-character mode that does what a phrase conversion does: mode 4
// for those from simplified text, mode 3 for those to it; 0 for those
// between traditional forms, which have none.
std::int32_t OneCharacterMode(std::int32_t mode) {
  if (!IsPhraseMode(mode)) return mode;
  const std::string name = ModeName(mode);
  if (name[0] == 's') return GBKSToC;
  if (name.back() == 's') return GBKCToS;
  return 0;
}

// Counts the characters of `a` and `b` (the same length) that differ, a
// character being a unit of two bytes from a byte of 0x80 or more, or (UTF-8)
// a lead byte with its continuation bytes.
std::uint64_t DifferingCharacters(const std::uint8_t* a, const std::uint8_t* b, std::size_t size, bool utf8) {
  std::uint64_t differing = 0;
  for (std::size_t i = 0; i < size;) {
    std::size_t n = 1;
    if (utf8) {
      while (i + n < size && (a[i + n] & 0xC0) == 0x80) ++n;
    } else if (a[i] >= 0x80 && i + 1 < size) {
      n = 2;
    }
    differing += std::memcmp(a + i, b + i, n) != 0;
    i += n;
  }
  return differing;
}

long ReadChecked(void* context, std::uint8_t* buffer, std::size_t size) {
  CheckedInput& input = *static_cast<CheckedInput*>(context);
  if (!input.regular && !JudgementWantsMore(input.judged)) {
    input.bounded = true;
    return 0;
  }
  const long got = ReadFd(&input.fd, buffer, size);
  if (got > 0) {
    input.read += static_cast<std::uint64_t>(got);
    input.pending.insert(input.pending.end(), buffer, buffer + got);
    FeedAndWatch(input.judged, input.source, input.watch, buffer, static_cast<std::size_t>(got));
  }
  return got;
}

int CompareChecked(void* context, const std::uint8_t* buffer, std::size_t size) {
  CheckedInput& input = *static_cast<CheckedInput*>(context);
  const std::uint8_t* in = input.pending.data() + input.compared;
  if (!input.one_character.empty()) {
    // The block ends where every mode of the chain may be cut.
    input.scratch.assign(in, in + size);
    input.scratch.push_back(0);
    for (StreamMode mode : input.one_character) ConvertWhole(input.scratch.data(), size, mode);
    input.by_phrases += DifferingCharacters(input.scratch.data(), buffer, size, input.utf8);
  }
  if (input.utf8)
    for (std::size_t i = 0; i < size; ++i) FeedUtf8(input.utf8_tally, in[i], buffer[i]);
  else
    for (std::size_t i = 0; i < size; ++i) Feed(input.tally, in[i], buffer[i]);
  input.compared += size;
  if (input.compared >= kSampleBytes) {
    input.pending.erase(input.pending.begin(), input.pending.begin() + input.compared);
    input.compared = 0;
  }
  return 0;
}

std::string ModesText(const Job& job) {
  std::string modes;
  for (std::int32_t mode : job.modes) {
    if (!modes.empty()) modes += ',';
    modes += ModeLabel(mode);
  }
  return modes;
}

std::string Utf8CheckReport(const Job& job, const std::string& name, const Utf8Tally& tally) {
  std::string text = name + ": mode " + ModesText(job) + " reads UTF-8\n";
  text += "  " + std::to_string(tally.characters) + " characters of more than one byte: " +
          std::to_string(tally.changed) + " changed, " +
          std::to_string(tally.characters - tally.changed) + " left as they are\n";
  if (tally.ill_formed == 0) return text + "  every sequence is well-formed UTF-8\n";
  text += "  " + std::to_string(tally.ill_formed) + " ill-formed sequences, left as they are, the first at";
  for (std::size_t i = 0; i < tally.first_ill_formed.size(); ++i) {
    const Position& at = tally.first_ill_formed[i];
    text += i == 0 ? " " : ", ";
    text += std::to_string(at.line) + ":" + std::to_string(at.column);
  }
  return text + "\n";
}

std::string CheckReport(const Job& job, const std::string& name, const UnitTally& tally) {
  const std::string page = EncodingName(tally.page);
  const std::string modes = ModesText(job);
  std::string text = name + ": mode " + modes + " reads " + page + "\n";
  text += "  " + std::to_string(tally.units) + " units: " + std::to_string(tally.changed) +
          " changed, " + std::to_string(tally.kept) + " left as they are, " +
          std::to_string(tally.marked) + " turned into the filler, \"??\" or \"?\"\n";
  if (tally.not_codes == 0) return text + "  every unit is a " + page + " code\n";
  text += "  " + std::to_string(tally.not_codes) + " no " + page + " codes, the first at";
  for (std::size_t i = 0; i < tally.first_not_codes.size(); ++i) {
    const Position& at = tally.first_not_codes[i];
    text += i == 0 ? " " : ", ";
    text += std::to_string(at.line) + ":" + std::to_string(at.column);
  }
  return text + "\n";
}

// "GBK (sure: 97 %)"
std::string Likely(const Judgement& judged) {
  return std::string(EncodingName(judged.likely)) + " (sure: " + std::to_string(judged.confidence) + " %)";
}

// What --detect says of a text: its encoding, how sure, and what reads it
// or brings it to what reads it.
std::string DetectVerdict(const Judgement& judged) {
  const Encoding e = judged.likely;
  if (e == Encoding::kBinary || (judged.refused && judged.instead == Encoding::kBinary))
    return "binary (sure: " + std::to_string(judged.confidence) + " %), no text: no mode converts it (varnu skips it)";
  if (judged.mixed)
    return "mixed: " + Likely(judged) + ", then " + EncodingName(judged.instead) + " from line " +
           std::to_string(judged.change_line) + ": every mode refuses it";
  const std::string likely = Likely(judged);
  if (e == Encoding::kAscii) return likely + ", which every mode leaves as it is";
  if (e == Encoding::kUtf8) return likely + ", read by " + ReadersOf(e) + " (varnu --utf8 s2t, --utf8 3, ...)";
  if (e == Encoding::kGb18030)
    return likely + ", read by " + ReadersOf(e) + ", which keep its four-byte sequences as they are; not by "
           "modes 1 and 6 (BIG5 and Shift-JIS cannot hold those characters)";
  if (const std::string readers = ReadersOf(e); !readers.empty()) return likely + ", read by " + readers;
  if (e == Encoding::kBig5Hkscs)
    return likely + ", read by no mode (modes 2 and 5 would garble its Hong Kong characters): convert it "
           "with iconv -f BIG5-HKSCS -t GBK for modes 3 and 4";
  const WritingSystem writing = InfoOf(e).writing;
  if (writing != WritingSystem::kNone && !ScriptRead(e))
    return likely + ", " + WritingName(writing) + " text, which no mode converts";
  const Encoding page = NearestPage(e);
  if (page != Encoding::kAscii)
    return likely + ", read by no mode: convert it first with iconv -f " + IconvEncodingName(e) + " -t " +
           IconvEncodingName(page) + " for " + ReadersOf(page);
  return likely + ", read by no mode: convert it first with iconv -f " + IconvEncodingName(e) +
         " -t UTF-8 for --utf8, or -t GBK for modes 1, 3, 4 and 6";
}

// --detect's line for one file; `note` says that only a part was read.
std::string DetectLine(const std::string& name, const Judgement& judged, const std::string& note = "") {
  return name + ": " + DetectVerdict(judged) + note + "\n";
}

}  // namespace

int DetectFiles(const std::vector<std::string>& files) {
  int status = 0;
  constexpr std::size_t kBlock = std::size_t{1} << 18;
  std::vector<std::uint8_t> block(kBlock);
  for (const std::string& file : files) {
    int fd = OpenInput(file);
    if (fd < 0) {
      Complain(InputName(file), errno);
      status = 1;
      continue;
    }
    JudgeState state;
    StartJudgement(state);
    const bool regular = IsRegularFile(fd);
    std::uint64_t read = 0;
    bool bounded = false;
    long got;
    while ((got = ReadFd(&fd, block.data(), kBlock)) > 0) {
      FeedJudgement(state, block.data(), static_cast<std::size_t>(got));
      read += static_cast<std::uint64_t>(got);
      // Enough for the report: a binary file, or the bound of an endless input.
      if (!JudgementWantsMore(state) && (!regular || Judge(state, Encoding::kGbk, false).likely == Encoding::kBinary)) {
        bounded = !regular;
        break;
      }
    }
    const int error = errno;
    CloseInput(fd);
    if (got < 0) {
      Complain(InputName(file), error);
      status = 1;
      continue;
    }
    const Judgement judged = Judge(state, Encoding::kGbk, got == 0);
    std::fputs(DetectLine(InputName(file), judged, BoundNote(bounded, read)).c_str(), stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("standard output", errno);
    return 1;
  }
  return status;
}

int CheckFiles(const Job& job, const std::vector<std::string>& files) {
  int status = 0;
  StreamOptions options = job.options;
  options.threads = 1;  // the comparison reads what the reads recorded
  for (const std::string& file : files) {
    CheckedInput input;
    input.fd = OpenInput(file);
    if (input.fd < 0) {
      Complain(InputName(file), errno);
      status = 1;
      continue;
    }
    input.utf8 = job.utf8;
    input.regular = IsRegularFile(input.fd);
    StartJudgement(input.judged);
    input.source = ModeSource(job.modes.front());
    input.watch = WatchFor(job.modes);
    input.tally = NewTally(input.source, job.modes.back());
    const std::vector<StreamMode> modes = StreamModesOf(job);
    bool phrases = false;
    for (StreamMode mode : modes) phrases = phrases || IsPhraseMode(mode.mode);
    if (phrases)
      for (StreamMode mode : modes)
        if (const std::int32_t single = OneCharacterMode(mode.mode); single != 0)
          input.one_character.push_back({single, mode.utf8});
    // Only conversions between traditional forms: nothing to compare with.
    bool compared = false;
    for (StreamMode mode : input.one_character) compared = compared || mode.mode == GBKSToC || mode.mode == GBKCToS;
    if (!compared) input.one_character.clear();
    const StreamResult result = ConvertChain(modes.data(), modes.size(), ReadChecked,
                                             &input, CompareChecked, &input, options);
    CloseInput(input.fd);
    if (result.status != StreamStatus::kOk) {
      Complain(InputName(file), result.error);
      status = 1;
      continue;
    }
    std::string by_phrases;
    if (!input.one_character.empty()) {
      std::string single;
      for (StreamMode mode : input.one_character) single += (single.empty() ? "" : ",") + ModeLabel(mode.mode);
      by_phrases = "  " + std::to_string(input.by_phrases) + " characters that the phrases convert otherwise than " +
                   (input.one_character.size() == 1 ? "mode " : "the modes ") + single + "\n";
    }
    if (job.utf8) {
      FinishUtf8Tally(input.utf8_tally);
      std::fputs((Utf8CheckReport(job, InputName(file), input.utf8_tally) + by_phrases + Bounded(input.bounded, input.read)).c_str(),
                 stdout);
      if (input.utf8_tally.ill_formed != 0) status = 1;
      continue;
    }
    FinishTally(input.tally);
    std::string report = CheckReport(job, InputName(file), input.tally) + by_phrases;
    const Judgement judged = Judge(input.judged, input.source, !input.bounded);
    if (Refuses(job.modes, judged)) {
      const std::string line = judged.mixed ? "line " + std::to_string(judged.change_line) + ": " : "";
      report += "  would be refused: " + line + RefusalReason(job.modes, judged, input.watch.seen) + "\n";
      status = 1;
    } else {
      report += "  would be converted: " + Likely(judged) + "\n";
    }
    report += Bounded(input.bounded, input.read);
    std::fputs(report.c_str(), stdout);
    if (input.tally.not_codes != 0) status = 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("standard output", errno);
    return 1;
  }
  return status;
}

}  // namespace varnu::cli
