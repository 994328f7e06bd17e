/*
 * Judges inputs and prints what it finds without writing any converted text. The two checking
 * functions run the real conversion chain through a pair of callbacks that share one record per
 * input: the read callback judges and keeps the bytes, and the write callback receives the
 * converted bytes and compares them with those kept. The two detecting functions only read and
 * judge. The folder runs work on several files at once, so they share totals under a lock and a
 * printer that puts the lines back in walk order. Unread inputs and failed output turn the exit
 * status to 1.
 */
#include "cli/check_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <sys/types.h>

#include "cli/args.h"
#include "cli/files.h"
#include "cli/inspect.h"
#include "cli/tree.h"
#include "varnu.h"

namespace varnu::cli {

namespace {

// --detect and --check stop reading an input that is no regular file (a
// device such as /dev/zero, a pipe that never ends) once the judgement
// wants no more of it (JudgementWantsMore), and say so.
bool IsRegularFile(int fd) {
#ifdef _WIN32
  // A failed stat counts as "not regular", so such an input is read only until the judgement has
  // enough.
  struct _stat64 st;
  return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
#endif
}

// "256 KiB", "8 MiB".
std::string Amount(std::uint64_t bytes) {
  // Both shifts round down: 262144 bytes give 262144 >> 10 = "256 KiB", and one and a half MiB
  // gives "1 MiB". Anything under 1024 bytes shows as "0 KiB".
  if (bytes < (std::uint64_t{1} << 20)) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes >> 20) + " MiB";
}

// --check's line for a read that stopped before the input ended.
std::string Bounded(bool bounded, std::uint64_t read) {
  return bounded ? "  judged on its first " + Amount(read) + ": the input went on\n" : "";
}

// The same fact as Bounded, phrased to go inside --detect's single line instead of on a line of
// its own.
std::string BoundNote(bool bounded, std::uint64_t read) {
  return bounded ? " (judged on its first " + Amount(read) + ": the input went on)" : "";
}

// --check: converts into nothing, comparing each unit with what the modes
// make of it.
struct CheckedInput {
  int fd = -1;
  // ReadChecked appends at the end and CompareChecked consumes from `compared` on. The bytes
  // before `compared` are finished with and stay only until the next erase.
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
  // Holds one block converted by the one-character chain; a member so that its storage is reused
  // from block to block.
  std::vector<std::uint8_t> scratch;
};

// The one-character mode that does what a phrase conversion does: mode 4
// for those from simplified text, mode 3 for those to it; 0 for those
// between traditional forms, which have none.
std::int32_t OneCharacterMode(std::int32_t mode) {
  // Works on the mode's name: "s2t" begins with 's' and gives GBKSToC, "t2s" ends with 's' and
  // gives GBKCToS. A mode that is no phrase conversion comes back unchanged, so callers can map a
  // whole chain without sorting it first.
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
  // Character boundaries are taken from `a` alone, and the same span is then compared in `b`. With
  // a = B0 A1 41 and b = B0 A2 41 in a double-byte page, the first step spans two bytes and
  // differs, the second spans one and matches, so the result is 1. A high byte at the very end
  // counts as a character of one byte, which keeps the compare inside `size`.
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

// The chain's read callback. The bound is tested before reading, so an endless input is not
// touched again once the judgement is satisfied; returning 0 then looks like the end of the input
// to the chain. A negative result from ReadFd is passed on untouched and records nothing.
long ReadChecked(void* context, std::uint8_t* buffer, std::size_t size) {
  CheckedInput& input = *static_cast<CheckedInput*>(context);
  if (!input.regular && !JudgementWantsMore(input.judged)) {
    input.bounded = true;
    return 0;
  }
  const long got = ReadFd(&input.fd, buffer, size);
  if (got > 0) {
    input.read += static_cast<std::uint64_t>(got);
    // CompareChecked is handed only the converted bytes, so the original ones have to be copied
    // here.
    input.pending.insert(input.pending.end(), buffer, buffer + got);
    FeedAndWatch(input.judged, input.source, input.watch, buffer, static_cast<std::size_t>(got));
  }
  return got;
}

// The chain's write callback. It pairs buffer[i] with the i-th input byte not yet compared, so it
// relies on the chain writing as many bytes as it reads and on ReadChecked having recorded them
// first. With a different length every later pair would be out of step.
int CompareChecked(void* context, const std::uint8_t* buffer, std::size_t size) {
  CheckedInput& input = *static_cast<CheckedInput*>(context);
  const std::uint8_t* in = input.pending.data() + input.compared;
  if (!input.one_character.empty()) {
    // The block ends where every mode of the chain may be cut.
    input.scratch.assign(in, in + size);
    input.scratch.push_back(0);
    // The modes run one after another on the same scratch bytes, each taking the result of the one
    // before. What then differs from `buffer` is owed to the phrases.
    for (StreamMode mode : input.one_character) ConvertWhole(input.scratch.data(), size, mode);
    input.by_phrases += DifferingCharacters(input.scratch.data(), buffer, size, input.utf8);
  }
  if (input.utf8)
    for (std::size_t i = 0; i < size; ++i) FeedUtf8(input.utf8_tally, in[i], buffer[i]);
  else
    for (std::size_t i = 0; i < size; ++i) Feed(input.tally, in[i], buffer[i]);
  input.compared += size;
  // Erasing moves the rest of the vector to the front, so it is done once per kSampleBytes
  // compared and not for every block. `in` points into the vector and must not be used after this.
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

// Expects a tally that FinishUtf8Tally has closed. The unchanged count is derived: 120 characters
// with 7 changed print "113 left as they are".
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

// Expects a tally that FinishTally has closed. Places are printed as line:column, for example
// "3:14, 9:2", and come from the tally's list, while the number before them comes from its
// counter.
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
  // The order of the cases matters. Binary and mixed come first because for them `likely` alone
  // would mislead, and each later case relies on the earlier ones having returned.
  const Encoding e = judged.likely;
  if (e == Encoding::kBinary || (judged.refused && judged.instead == Encoding::kBinary))
    return "binary (sure: " + std::to_string(judged.confidence) + " %), no text: no mode converts it (varnu skips it)";
  if (judged.mixed)
    return "mixed: " + Likely(judged) + ", then " + EncodingName(judged.instead) + " from line " +
           std::to_string(judged.change_line) + ": every mode refuses it";
  const std::string likely = Likely(judged);
  if (e == Encoding::kAscii) return likely + ", which every mode leaves as it is";
  if (e == Encoding::kUtf8) return likely + ", read by " + ReadersOf(e) + " (varnu --utf8 s2t, --utf8 3, ...)";
  // GB18030 is caught before the general line on readers below, which would leave out the modes
  // that cannot take its four-byte sequences.
  if (e == Encoding::kGb18030)
    return likely + ", read by " + ReadersOf(e) + ", which keep its four-byte sequences as they are; not by "
           "modes 1 and 6 (BIG5 and Shift-JIS cannot hold those characters)";
  if (const std::string readers = ReadersOf(e); !readers.empty()) return likely + ", read by " + readers;
  if (e == Encoding::kBig5Hkscs)
    return likely + ", read by no mode (modes 2 and 5 would garble its Hong Kong characters): convert it "
           "with iconv -f BIG5-HKSCS -t GBK for modes 3 and 4 and the phrase conversions";
  // From here on no mode reads the encoding. Text in a script that no mode converts is singled out
  // before the iconv advice, since changing its encoding would not help.
  const WritingSystem writing = InfoOf(e).writing;
  if (writing != WritingSystem::kNone && !ScriptRead(e))
    return likely + ", " + WritingName(writing) + " text, which no mode converts";
  // kAscii stands for "no page is near"; the last return then offers UTF-8 or GBK as the general
  // way in.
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
  // One buffer serves every file; stale bytes from an earlier file do no harm because only the
  // first `got` bytes are fed.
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
    // A regular file of text is read to its end even when the judgement wants no more; only a
    // binary one stops early. Any other input stops as soon as the judgement has enough.
    while ((got = ReadFd(&fd, block.data(), kBlock)) > 0) {
      FeedJudgement(state, block.data(), static_cast<std::size_t>(got));
      read += static_cast<std::uint64_t>(got);
      // Enough for the report: a binary file, or the bound of an endless input.
      if (!JudgementWantsMore(state) && (!regular || Judge(state, Encoding::kGbk, false).likely == Encoding::kBinary)) {
        // Set only for an input that is not regular, so a binary file cut short here is reported
        // without the note on a partial read.
        bounded = !regular;
        break;
      }
    }
    // Saved before closing, since CloseInput may overwrite errno.
    const int error = errno;
    CloseInput(fd);
    if (got < 0) {
      Complain(InputName(file), error);
      status = 1;
      continue;
    }
    // After the break above `got` is still positive, so the judgement is told that it saw only the
    // beginning; 0 means the real end was reached.
    const Judgement judged = Judge(state, Encoding::kGbk, got == 0);
    std::fputs(DetectLine(InputName(file), judged, BoundNote(bounded, read)).c_str(), stdout);
  }
  // Output is buffered, so a full disk may show only at the flush, while ferror catches a write
  // that failed earlier. Either one overrides the status gathered so far.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("standard output", errno);
    return 1;
  }
  return status;
}

// Each file gets a fresh CheckedInput, which must be fully set up before ConvertChain starts
// calling back into it. A file that fails is reported and passed over, and the rest are still
// checked.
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
    // The counter lives for one turn of the loop, so the pointer in `options` has to be set anew
    // for each file before the chain runs.
    std::uint64_t passed_over = 0;
    options.passed_over = &passed_over;
    input.regular = IsRegularFile(input.fd);
    // The judgement is started with --utf8 too: its verdict is not printed then, but ReadChecked
    // needs it to know when to stop an endless input.
    StartJudgement(input.judged);
    input.source = ModeSource(job.modes.front());
    input.watch = WatchFor(job.modes);
    // The tally spans the whole chain, from the page the first mode reads to what the last mode
    // writes, because CompareChecked sees only those two ends.
    input.tally = NewTally(input.source, job.modes.back());
    const std::vector<StreamMode> modes = StreamModesOf(job);
    bool phrases = false;
    for (StreamMode mode : modes) phrases = phrases || IsPhraseMode(mode.mode);
    // Builds the chain to compare with: s2t followed by mode 1 becomes modes 4 and 1. A conversion
    // between traditional forms maps to 0 and is dropped, and modes that are no phrase conversions
    // stay as they are.
    if (phrases)
      for (StreamMode mode : modes)
        if (const std::int32_t single = OneCharacterMode(mode.mode); single != 0)
          input.one_character.push_back({single, mode.utf8});
    // Only conversions between traditional forms: nothing to compare with.
    bool compared = false;
    // Without mode 3 or 4 in the mapped chain there is no simplified-to-traditional step, or the
    // reverse, to measure the phrases against. Emptying the vector is what makes both
    // CompareChecked and the report below skip the comparison.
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
      for (StreamMode mode : input.one_character) {
        if (!single.empty()) single += ',';
        single += ModeLabel(mode.mode);
      }
      by_phrases = "  " + std::to_string(input.by_phrases) + " characters that the phrases convert otherwise than " +
                   (input.one_character.size() == 1 ? "mode " : "the modes ") + single + "\n";
    }
    if (phrases)
      by_phrases += "  " + std::to_string(passed_over) + " phrases of another length passed over; --resize writes them\n";
    if (job.utf8) {
      FinishUtf8Tally(input.utf8_tally);
      std::fputs((Utf8CheckReport(job, InputName(file), input.utf8_tally) + by_phrases + Bounded(input.bounded, input.read)).c_str(),
                 stdout);
      // Ill-formed sequences alone make the status 1 here; changed characters do not.
      if (input.utf8_tally.ill_formed != 0) status = 1;
      continue;
    }
    FinishTally(input.tally);
    std::string report = CheckReport(job, InputName(file), input.tally) + by_phrases;
    // When the read was bounded, the judgement must not treat the last byte seen as the end of the
    // text.
    const Judgement judged = Judge(input.judged, input.source, !input.bounded);
    if (Refuses(job.modes, judged)) {
      // The reason for mixed text speaks of "here" and "this line", so the line number has to
      // stand before it.
      const std::string line = judged.mixed ? "line " + std::to_string(judged.change_line) + ": " : "";
      report += "  would be refused: " + line + RefusalReason(job.modes, judged, input.watch.seen) + "\n";
      status = 1;
    } else {
      report += "  would be converted: " + Likely(judged) + "\n";
    }
    report += Bounded(input.bounded, input.read);
    std::fputs(report.c_str(), stdout);
    // Independent of the verdict above: text that would be converted still gives status 1 when
    // some unit is no code of the page.
    if (input.tally.not_codes != 0) status = 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("standard output", errno);
    return 1;
  }
  return status;
}

// --check -r and --detect -r: the files under the folders named, judged as
// -r would judge them before converting, N files at a time; one line per
// file on standard output, in walk order, then the totals.
namespace {

// Writes each file's line once those of the files before it are written.
class LinesInOrder {
 public:
  explicit LinesInOrder(std::size_t count) : lines_(count), ready_(count, false) {}
  void Put(std::size_t i, std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_[i] = std::move(line);
    ready_[i] = true;
    for (; next_ < ready_.size() && ready_[next_]; ++next_) {
      std::fputs(lines_[next_].c_str(), stdout);
      lines_[next_].clear();
    }
  }

 private:
  // Guards the three members below. ready_ needs it even for different indexes, since the elements
  // of a vector<bool> share bytes.
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<bool> ready_;
  // The first line not yet written; every line before it is out.
  std::size_t next_ = 0;
};

// Shared by the worker threads, which change the counters only under `mutex`. Where both locks are
// held, this one is taken before that of LinesInOrder; Put takes no other lock, so the two cannot
// deadlock.
struct TreeTotals {
  std::mutex mutex;
  std::uint64_t converted = 0, unchanged = 0, refused = 0, failed = 0;
  std::uint64_t refused_as[kEncodingCount] = {};
  std::uint64_t likely[kEncodingCount] = {};
};

// A name that is no folder is listed without checking that it exists; a missing file shows up as a
// failure when it is opened. The order of the names carries over to the indexes, and so to the
// order of the output.
Tree WalkNamed(const std::vector<std::string>& names) {
  Tree tree;
  for (const std::string& name : names) {
    if (IsFolder(name))
      WalkTree(name, "~", tree);
    else
      tree.files.push_back({-1, name, name, 0, {}});
  }
  return tree;
}

// The rest of the output: the folders and files that could not be read,
// standard output's state. Returns the exit status.
int FinishTree(const Tree& tree, const std::vector<TreeProblem>& problems, const std::string& totals, bool failed) {
  // Flushed first so that the files' lines come before the messages on standard error when both go
  // to the same terminal. A failure here is not lost: the stream's error flag stays set for the
  // ferror below.
  std::fflush(stdout);
  for (const TreeProblem& problem : tree.problems) PrintError("varnu: " + problem.shown + ": " + problem.reason + "\n");
  for (const TreeProblem& problem : problems) PrintError("varnu: " + problem.shown + ": " + problem.reason + "\n");
  std::fputs(totals.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("standard output", errno);
    return 1;
  }
  return failed || !tree.problems.empty() || !problems.empty() ? 1 : 0;
}

// Takes an array of kEncodingCount counters indexed by Encoding. Zero counts are left out, and if
// all are zero the result is empty, without parentheses.
std::string RefusedKinds(const std::uint64_t* counts) {
  std::string kinds;
  for (int e = 0; e < kEncodingCount; ++e)
    if (counts[e] > 0)
      kinds += (kinds.empty() ? "" : ", ") + Thousands(counts[e]) + " " + EncodingName(static_cast<Encoding>(e));
  return kinds.empty() ? "" : " (" + kinds + ")";
}

// A file read for --check -r: the judgement sees every byte, and what the
// modes write is compared with what was read.
struct TreeChecked {
  int fd = -1;
  JudgeState judged;
  Encoding source = Encoding::kGbk;
  SightingWatch watch;
  bool utf8 = false;
  std::vector<std::uint8_t> pending;
  std::size_t compared = 0;
  // Never goes back to false. Once it is set, nothing more is kept or compared, but the file is
  // still read to its end for the judgement.
  bool changed = false;
};

long ReadTreeChecked(void* context, std::uint8_t* buffer, std::size_t size) {
  TreeChecked& input = *static_cast<TreeChecked*>(context);
  const long got = ReadFd(&input.fd, buffer, size);
  if (got > 0) {
    if (!input.changed) input.pending.insert(input.pending.end(), buffer, buffer + got);
    // With --utf8 CheckTree asks for no verdict, so the judgement is not fed.
    if (!input.utf8) FeedAndWatch(input.judged, input.source, input.watch, buffer, static_cast<std::size_t>(got));
  }
  return got;
}

// Compares at equal offsets, so like CompareChecked it needs output as long as the input. It
// returns 0 even after a difference, because stopping the chain there would keep the judgement
// from the rest of the file.
int CompareTreeChecked(void* context, const std::uint8_t* buffer, std::size_t size) {
  TreeChecked& input = *static_cast<TreeChecked*>(context);
  if (input.changed) return 0;
  input.changed = std::memcmp(input.pending.data() + input.compared, buffer, size) != 0;
  input.compared += size;
  if (input.changed || input.compared >= kSampleBytes) {
    input.pending.erase(input.pending.begin(), input.pending.begin() + static_cast<std::ptrdiff_t>(input.compared));
    input.compared = 0;
  }
  return 0;
}

}  // namespace

// The function passed to ForEachTreeFile runs on several threads: its judgement and buffer are
// local to one file, while `lines` and `totals` do their own locking or are locked here.
int DetectTree(const std::vector<std::string>& names, int threads) {
  const Tree tree = WalkNamed(names);
  LinesInOrder lines(tree.files.size());
  TreeTotals totals;
  std::vector<bool> gone;
  std::vector<TreeProblem> problems;
  ForEachTreeFile(tree, threads, [&](std::size_t i, int folder_fd) {
    const TreeFile& file = tree.files[i];
    int fd = -1;
    FileState state;
    int error = OpenTreeFile(folder_fd, file, fd, state);
    JudgeState judged;
    StartJudgement(judged);
    if (error == 0) {
      constexpr std::size_t kBlock = std::size_t{1} << 18;
      const AlignedBuffer block = NewAlignedBuffer(kBlock);
      long got;
      while ((got = ReadFd(&fd, block.get(), kBlock)) > 0) FeedJudgement(judged, block.get(), static_cast<std::size_t>(got));
      // Read before CloseTreeFile, which may overwrite errno.
      if (got < 0) error = errno;
      CloseTreeFile(fd);
    }
    if (error != 0) {
      std::lock_guard<std::mutex> lock(totals.mutex);
      ++totals.failed;
      // The empty line prints nothing but lets the lines after it out; the message itself goes to
      // standard error.
      lines.Put(i, "");
      PrintError("varnu: " + file.shown + ": " + Reason(error) + "\n");
      return false;
    }
    const Judgement verdict = Judge(judged, Encoding::kGbk, true);
    {
      // The lock ends with this block, so other threads can count while this one prints.
      std::lock_guard<std::mutex> lock(totals.mutex);
      ++totals.likely[static_cast<int>(verdict.likely)];
    }
    lines.Put(i, DetectLine(file.shown, verdict));
    return false;
  }, gone, problems);
  // Files marked in `gone` still need their empty line, or the lines after them would never be
  // written.
  for (std::size_t i = 0; i < gone.size(); ++i)
    if (gone[i]) lines.Put(i, "");
  // Summed from the verdicts, so files that failed are not in it. Two files judged GBK, one
  // skipped and one failed give "varnu: 2 files: 2 GBK; 1 skipped, 1 not read".
  std::uint64_t judged = 0;
  for (std::uint64_t n : totals.likely) judged += n;
  std::string text = "varnu: " + Thousands(judged) + (judged == 1 ? " file" : " files");
  std::string kinds;
  for (int e = 0; e < kEncodingCount; ++e)
    if (totals.likely[e] > 0)
      kinds += (kinds.empty() ? ": " : ", ") + Thousands(totals.likely[e]) + " " + EncodingName(static_cast<Encoding>(e));
  text += kinds + "; " + Thousands(tree.skipped) + " skipped";
  if (totals.failed > 0) text += ", " + Thousands(totals.failed) + " not read";
  return FinishTree(tree, problems, text + "\n", totals.failed > 0);
}

int CheckTree(const Job& job, const std::vector<std::string>& names) {
  const Tree tree = WalkNamed(names);
  LinesInOrder lines(tree.files.size());
  TreeTotals totals;
  std::vector<bool> gone;
  std::vector<TreeProblem> problems;
  StreamOptions options = job.options;
  // The threads asked for go to ForEachTreeFile, one file each. Within a file the chain stays on
  // one thread, because its two callbacks share a TreeChecked that has no lock.
  options.threads = 1;
  const std::vector<StreamMode> modes = StreamModesOf(job);
  ForEachTreeFile(tree, job.options.threads, [&](std::size_t i, int folder_fd) {
    const TreeFile& file = tree.files[i];
    TreeChecked input;
    input.utf8 = job.utf8;
    input.source = ModeSource(job.modes.front());
    input.watch = WatchFor(job.modes);
    StartJudgement(input.judged);
    FileState state;
    int error = OpenTreeFile(folder_fd, file, input.fd, state);
    if (error == 0) {
      const StreamResult result = ConvertChain(modes.data(), modes.size(), ReadTreeChecked, &input,
                                               CompareTreeChecked, &input, options);
      if (result.status != StreamStatus::kOk) error = result.error;
      CloseTreeFile(input.fd);
    }
    std::string line = file.shown + ": ";
    // Taken only after the conversion, so files are converted in parallel and just the verdict,
    // the counting and the output take turns.
    std::lock_guard<std::mutex> lock(totals.mutex);
    if (error != 0) {
      ++totals.failed;
      // Unlike DetectTree, the failure is told on the file's own line on standard output.
      lines.Put(i, line + Reason(error) + "\n");
      return false;
    }
    Judgement verdict;
    if (!job.utf8 && !job.force) verdict = Judge(input.judged, input.source, true);
    // Tested before `changed`, so a file that would be refused counts as refused even if the modes
    // would alter nothing in it. With --utf8 or --force no file lands here.
    if (!job.utf8 && !job.force && Refuses(job.modes, verdict)) {
      ++totals.refused;
      ++totals.refused_as[static_cast<int>(RefusedAs(verdict))];
      if (verdict.mixed) line = file.shown + ":" + std::to_string(verdict.change_line) + ": ";
      line += "would be refused: " + RefusalReason(job.modes, verdict, input.watch.seen);
    } else if (!input.changed) {
      ++totals.unchanged;
      line += "left as it is";
    } else {
      ++totals.converted;
      line += job.utf8 ? "would be converted" : "would be converted: " + Likely(verdict);
    }
    lines.Put(i, line + "\n");
    return false;
  }, gone, problems);
  // As in DetectTree, these indexes need an empty line to release the ones after them.
  for (std::size_t i = 0; i < gone.size(); ++i)
    if (gone[i]) lines.Put(i, "");
  const std::uint64_t done = totals.converted;
  std::string text = "varnu: " + Thousands(done) + (done == 1 ? " file" : " files") + " would be converted, " +
                     Thousands(totals.unchanged) + " unchanged, " + Thousands(totals.refused) + " refused" +
                     RefusedKinds(totals.refused_as) + ", " + Thousands(tree.skipped) + " skipped";
  if (totals.failed > 0) text += ", " + Thousands(totals.failed) + " not read";
  return FinishTree(tree, problems, text + "\n", totals.failed > 0 || totals.refused > 0);
}

}  // namespace varnu::cli
