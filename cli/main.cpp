// varnu: converts files between GBK, BIG5 and Shift-JIS, and between
// traditional and simplified characters inside GBK, with the library's Varnu.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/args.h"
#include "cli/files.h"
#include "cli/inspect.h"
#include "cli/stream.h"

#ifndef VARNU_VERSION
#define VARNU_VERSION "unknown"
#endif

using namespace varnu::cli;

namespace {

constexpr const char* kUsageHead =
    "Usage: varnu MODE [FILE...]\n"
    "       varnu MODE -o OUT [FILE...]\n"
    "       varnu MODE --in-place FILE...\n"
    "       varnu --check MODE [FILE...]\n"
    "       varnu --utf8 MODE [-o OUT | --in-place] [FILE...]\n"
    "       varnu --list | --help | --version\n"
    "\n"
    "Converts double-byte text between GBK (code page 936), BIG5 (code page 950)\n"
    "and Shift-JIS (code page 932), or between traditional and simplified\n"
    "characters inside GBK. The bytes keep their number: each character is\n"
    "rewritten by one of the same length. With no FILE, or when FILE is -, reads\n"
    "standard input. Several files are converted one after the other, each as a\n"
    "text of its own, and written out in order.\n"
    "\n"
    "MODE is a number from 1 to 7 or its name, in any letter case, or several\n"
    "of them separated by commas, applied in order (the bytes of a pipe of\n"
    "varnu commands):\n";

constexpr const char* kUsageTail =
    "\n"
    "For traditional BIG5 text from simplified GBK use 4,1: mode 1 alone keeps\n"
    "every character that BIG5 also holds under its own code, so 114 simplified\n"
    "characters (U+540E, U+673A, U+51E0, U+5E72 and more; 3.4 % of the hanzi of\n"
    "real simplified text) stay simplified.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT   write to OUT instead of standard output; OUT is\n"
    "                     replaced only once the conversion is complete;\n"
    "                     -o - is standard output\n"
    "  -u, --utf8 MODE    the text is UTF-8: mode 3 or 4, or a chain of them,\n"
    "                     on each character that GBK holds, which keeps its\n"
    "                     three bytes; every other byte stays as it is; MODE\n"
    "                     is given here and every operand is a FILE\n"
    "  -i, --in-place     convert each FILE where it stands, overwriting it\n"
    "                     (-i is not the input file, as in some converters)\n"
    "      --check        convert nothing: for each FILE, count its units, what\n"
    "                     MODE does to them and those that are no codes of the\n"
    "                     code page MODE reads, with the line:column of the first\n"
    "      --force        convert a file that the input check refuses\n"
    "  -j, --jobs N       convert with N threads (0: one per core; default 1)\n"
    "  -l, --list         list the modes\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n"
    "\n"
    "The input check: before converting a file, varnu looks at its first MiB\n"
    "and refuses the file when it is well-formed UTF-8 holding at least 4 CJK\n"
    "characters (or 40 multi-byte characters in all), or when at least 2 % of its\n"
    "double-byte units, and at least 4, are no assigned codes of the code page\n"
    "that the (first) mode reads: GBK for modes 1, 3, 4 and 6, BIG5 for 2 and 5,\n"
    "Shift-JIS for 7. Convert UTF-8 with iconv first (iconv -f UTF-8 -t GBK),\n"
    "or, for modes 3 and 4, with --utf8. With --utf8 the check refuses a file\n"
    "whose first MiB is not well-formed UTF-8, and --check counts the\n"
    "characters MODE changes and the ill-formed sequences, with the\n"
    "line:column of the first.\n"
    "\n"
    "What the modes remap besides the characters themselves (see README and\n"
    "tables/REMAPPINGS.md):\n"
    "  mode 1: what BIG5 lacks (Cyrillic, pinyin letters, circled and bracketed\n"
    "    numbers, small Roman numerals and more) becomes the ideographic space\n"
    "    0xA140; full-width ! . : ; ? become BIG5's small forms, full-width [ ]\n"
    "    become tortoise-shell brackets, <= >= the forms with a level bar\n"
    "  mode 2: BIG5 0xC6A1-0xC7FC (kana, Cyrillic, circled numbers) and box\n"
    "    drawing 0xF9FA-0xF9FD keep their bytes; tortoise-shell brackets become\n"
    "    full-width [ ]\n"
    "  mode 3: corner brackets become quotation marks (U+300C U+300D to U+2018\n"
    "    U+2019, U+300E U+300F to U+201C U+201D); small forms of punctuation\n"
    "    become full-width ones; mode 5 does as mode 2, then as mode 3\n"
    "  mode 4: quotation marks become corner brackets, the other way round\n"
    "  mode 6: what Shift-JIS lacks (box drawing, pinyin letters, circled\n"
    "    numbers) becomes \"??\"; double quotation marks become corner brackets;\n"
    "    the full-width comma becomes the ideographic comma, that one the\n"
    "    middle dot\n"
    "  mode 7: 0x8140 becomes 0xA3A0; corner brackets become quotation marks;\n"
    "    what GBK lacks and unassigned codes become 0xA1A1; half-width katakana\n"
    "    and stray bytes of 0x80 or more become \"?\"\n"
    "  Every mode leaves a unit it cannot convert as it is unless said here,\n"
    "  and a lone lead byte at the end of a text too.\n"
    "\n"
    "A byte 0x00 ends a text, as it ends the string given to Varnu: what follows\n"
    "it is converted as a new text, and the 0x00 is copied through.\n"
    "\n"
    "With -o and --in-place the output is written to a temporary file in the\n"
    "target's folder, flushed to disk and renamed over the target; the target\n"
    "keeps its permissions. If anything fails (an input that cannot be read or\n"
    "is refused, a full disk, a signal), the target keeps its old content and\n"
    "the temporary file is removed. -o to a device or pipe writes to it directly.\n"
    "\n"
    "Examples:\n"
    "  varnu GBKToBIG5 -o letter.big5 letter.gbk\n"
    "  varnu 4,1 -o notes.big5 notes.gbk\n"
    "  varnu --check 1 notes.gbk\n"
    "  varnu --utf8 3 -o notes.simplified.txt notes.txt\n"
    "\n"
    "Exit status: 0 on success, 1 if a file could not be read or written or\n"
    "was refused (other files are still converted to standard output or in\n"
    "place), 2 for a bad command line. With --check: 0 when every unit of every\n"
    "file is a code of the code page (with --utf8: every sequence is well-formed\n"
    "UTF-8), 1 otherwise.\n";

std::string ModeList() {
  std::string list;
  char line[160];
  for (int mode = 1; mode <= 7; ++mode) {
    std::snprintf(line, sizeof line, "  %d  %-10s  %s\n", mode, ModeName(mode), ModeSummary(mode));
    list += line;
  }
  return list;
}

void Complain(const std::string& name, int error) {
  PrintError("varnu: " + name + ": " + Reason(error) + "\n");
}

std::string InputName(const std::string& file) {
  return file == "-" ? "standard input" : file;
}

// Prints help, the list or the version; a failed write is an error too.
int PrintAndExit(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("standard output", errno);
    return 1;
  }
  return 0;
}

struct Job {
  std::vector<std::int32_t> modes;  // applied in order; with kUtf8Text added for --utf8
  bool utf8 = false;
  StreamOptions options;
  bool force = false;
};

enum class Step { kDone, kInputFailed, kOutputFailed };

// An input whose first kSampleBytes were read ahead for the input check and
// are handed out again before the rest of the file.
struct FreeAligned {
  void operator()(std::uint8_t* p) const { FreePageAligned(p); }
};

// The sample's buffer is page-aligned and not cleared: the kernel copies into
// an aligned destination several times faster, and clearing 1 MiB costs as
// much as reading it.
struct SampledInput {
  int fd = -1;
  std::unique_ptr<std::uint8_t[], FreeAligned> buffer;
  std::size_t size = 0;
  const std::uint8_t* data() const { return buffer.get(); }
  std::size_t handed = 0;
  bool at_end = false;  // the sample is the whole file
};

long ReadSampled(void* context, std::uint8_t* buffer, std::size_t size) {
  SampledInput& input = *static_cast<SampledInput*>(context);
  if (input.handed < input.size) {
    const std::size_t n = std::min(size, input.size - input.handed);
    std::memcpy(buffer, input.data() + input.handed, n);
    input.handed += n;
    return static_cast<long>(n);
  }
  if (input.at_end) return 0;
  return ReadFd(&input.fd, buffer, size);
}

// Reads the sample; 0, or the errno of a failed read.
int ReadSample(SampledInput& input) {
  input.buffer.reset(AllocatePageAligned(kSampleBytes));
  std::size_t size = 0;
  while (size < kSampleBytes) {
    const long got = ReadFd(&input.fd, input.buffer.get() + size, kSampleBytes - size);
    if (got < 0) return errno != 0 ? errno : EIO;
    if (got == 0) {
      input.at_end = true;
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  input.size = size;
  return 0;
}

// Why the sample is plainly not text of the page that the first mode reads,
// as the rest of the message line; empty when it may be.
std::string RefusalReason(const Job& job, const SampledInput& input) {
  if (job.utf8) {
    const std::uint8_t* data = input.data();
    const Utf8Facts facts = ExamineUtf8(data, input.size, input.at_end);
    if (facts.well_formed) return "";
    const Position at = PositionOf(data, facts.valid_bytes);
    return "is not well-formed UTF-8 (--utf8 reads UTF-8): the first ill-formed sequence is at " +
           std::to_string(at.line) + ":" + std::to_string(at.column) +
           "; see varnu --check --utf8, or pass --force";
  }
  const CodePage page = SourcePage(job.modes.front());
  const std::string page_name = PageName(page);
  const std::string reads =
      " (mode " + std::to_string(job.modes.front()) + " reads " + page_name + ")";
  const SampleVerdict judged =
      JudgeSample(input.data(), input.size, input.at_end, page);
  if (judged.verdict == Verdict::kUtf8) {
    // Modes 3 and 4 also read UTF-8 itself: point there before iconv.
    std::string chain;
    bool utf8_chain = true;
    for (std::int32_t mode : job.modes) {
      utf8_chain = utf8_chain && (mode == 3 || mode == 4);
      if (!chain.empty()) chain += ',';
      chain += std::to_string(mode);
    }
    const std::string own = utf8_chain ? "; for UTF-8 text use --utf8 " + chain : "";
    return "looks like UTF-8, not " + page_name + reads + own + "; convert it first with iconv -f UTF-8 -t " +
           IconvName(page) + ", or pass --force";
  }
  if (judged.verdict == Verdict::kNotCodes)
    return "does not look like " + page_name + reads + ": " +
           std::to_string(judged.tally.not_codes) + " of its first " +
           std::to_string(judged.tally.units) + " units are no " + page_name +
           " codes; see varnu --check, or pass --force";
  return "";
}

// Converts one input file into `out`; reports what fails. A file refused by
// the input check is reported as an input that failed: nothing of it is
// written.
Step ConvertFile(const Job& job, const std::string& file, WriteFn write, void* out,
                 const std::string& out_name) {
  SampledInput input;
  input.fd = OpenInput(file);
  if (input.fd < 0) {
    Complain(InputName(file), errno);
    return Step::kInputFailed;
  }
  if (const int error = ReadSample(input); error != 0) {
    CloseInput(input.fd);
    Complain(InputName(file), error);
    return Step::kInputFailed;
  }
  if (!job.force) {
    const std::string reason = RefusalReason(job, input);
    if (!reason.empty()) {
      CloseInput(input.fd);
      PrintError("varnu: " + InputName(file) + ": " + reason + "\n");
      return Step::kInputFailed;
    }
  }
  const StreamResult result = ConvertChain(job.modes.data(), job.modes.size(), ReadSampled, &input,
                                           write, out, job.options);
  CloseInput(input.fd);
  switch (result.status) {
    case StreamStatus::kOk: return Step::kDone;
    case StreamStatus::kReadFailed: Complain(InputName(file), result.error); return Step::kInputFailed;
    case StreamStatus::kWriteFailed: Complain(out_name, result.error); return Step::kOutputFailed;
  }
  return Step::kDone;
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
};

long ReadChecked(void* context, std::uint8_t* buffer, std::size_t size) {
  CheckedInput& input = *static_cast<CheckedInput*>(context);
  const long got = ReadFd(&input.fd, buffer, size);
  if (got > 0) input.pending.insert(input.pending.end(), buffer, buffer + got);
  return got;
}

int CompareChecked(void* context, const std::uint8_t* buffer, std::size_t size) {
  CheckedInput& input = *static_cast<CheckedInput*>(context);
  const std::uint8_t* in = input.pending.data() + input.compared;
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
    modes += std::to_string(mode & ~kUtf8Text);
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
  const std::string page = PageName(tally.page);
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
    input.tally = NewTally(SourcePage(job.modes.front()), job.modes.back());
    const StreamResult result = ConvertChain(job.modes.data(), job.modes.size(), ReadChecked,
                                             &input, CompareChecked, &input, options);
    CloseInput(input.fd);
    if (result.status != StreamStatus::kOk) {
      Complain(InputName(file), result.error);
      status = 1;
      continue;
    }
    if (job.utf8) {
      FinishUtf8Tally(input.utf8_tally);
      std::fputs(Utf8CheckReport(job, InputName(file), input.utf8_tally).c_str(), stdout);
      if (input.utf8_tally.ill_formed != 0) status = 1;
      continue;
    }
    FinishTally(input.tally);
    std::fputs(CheckReport(job, InputName(file), input.tally).c_str(), stdout);
    if (input.tally.not_codes != 0) status = 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("standard output", errno);
    return 1;
  }
  return status;
}

int ToStandardOutput(const Job& job, const std::vector<std::string>& files) {
  int status = 0;
  for (const std::string& file : files) {
    int out_fd = StandardOutput();
    const Step step = ConvertFile(job, file, WriteFd, &out_fd, "standard output");
    if (step == Step::kOutputFailed) return 1;
    if (step == Step::kInputFailed) status = 1;  // as cat does: go on with the rest
  }
  if (const int error = CloseStandardOutput(); error != 0) {
    Complain("standard output", error);
    return 1;
  }
  return status;
}

int ToOutputFile(const Job& job, const std::vector<std::string>& files, const std::string& target) {
  Output output;
  if (const int error = OpenOutput(target, false, output); error != 0) {
    Complain(target, error);
    return 1;
  }
  for (const std::string& file : files) {
    if (ConvertFile(job, file, WriteOutput, &output, target) != Step::kDone) {
      AbandonOutput(output);
      return 1;
    }
  }
  if (const int error = CommitOutput(output); error != 0) {
    Complain(target, error);
    return 1;
  }
  return 0;
}

int InPlace(const Job& job, const std::vector<std::string>& files) {
  int status = 0;
  for (const std::string& file : files) {
    // The input first: a missing file is reported as missing.
    const int probe = OpenInput(file);
    if (probe < 0) {
      Complain(file, errno);
      status = 1;
      continue;
    }
    CloseInput(probe);
    Output output;
    if (const int error = OpenOutput(file, true, output); error != 0) {
      Complain(file, error);
      status = 1;
      continue;
    }
    if (ConvertFile(job, file, WriteOutput, &output, file) != Step::kDone) {
      AbandonOutput(output);
      status = 1;
      continue;
    }
    if (const int error = CommitOutput(output); error != 0) {
      Complain(file, error);
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments arguments = ParseArguments(CommandLineArguments(argc, argv));
  if (arguments.error != ArgumentError::kNone) {
    std::string message = "varnu: " + DescribeError(arguments) + "\n";
    if (arguments.error == ArgumentError::kMissingMode || arguments.error == ArgumentError::kBadMode)
      message += "MODE is a number from 1 to 7 or its name:\n" + ModeList();
    PrintError(message + "Try 'varnu --help' for more information.\n");
    return 2;
  }
  switch (arguments.action) {
    case Action::kList: return PrintAndExit(ModeList());
    case Action::kVersion: return PrintAndExit("varnu " VARNU_VERSION "\n");
    case Action::kHelp: return PrintAndExit(kUsageHead + ModeList() + kUsageTail);
    case Action::kConvert:
    case Action::kCheck: break;
  }

  Job job;
  job.modes = arguments.modes;
  job.utf8 = arguments.utf8;
  if (job.utf8)
    for (std::int32_t& mode : job.modes) mode |= kUtf8Text;
  job.force = arguments.force;
  int threads = arguments.jobs;
  if (threads == 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  job.options.threads = std::min(threads, kMaxJobs);
  // 256 KiB blocks, which stay in the core's cache between the read, the
  // conversion and the write (on 8 MiB, 1 MiB blocks took 7 % longer on one
  // thread and 50 % longer with -j 8); with threads, at most 32 of them in
  // flight.
  job.options.block_size = std::size_t{1} << 18;

  InstallSignalCleanup();
  UseBinaryStandardStreams();
  std::vector<std::string> files = arguments.files;
  if (files.empty()) files.push_back("-");
  if (arguments.action == Action::kCheck) return CheckFiles(job, files);
  if (arguments.in_place) return InPlace(job, files);
  // "-o -" is standard output, as for iconv.
  if (!arguments.output.empty() && arguments.output != "-")
    return ToOutputFile(job, files, arguments.output);
  return ToStandardOutput(job, files);
}
