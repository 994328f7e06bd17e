// varnu: converts files between GBK, BIG5 and Shift-JIS, and between
// traditional and simplified characters inside GBK, with the library's Varnu.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/args.h"
#include "cli/files.h"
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
    "       varnu --list | --help | --version\n"
    "\n"
    "Converts double-byte text between GBK (code page 936), BIG5 (code page 950)\n"
    "and Shift-JIS (code page 932), or between traditional and simplified\n"
    "characters inside GBK. The bytes keep their number: each character is\n"
    "rewritten by one of the same length. With no FILE, or when FILE is -, reads\n"
    "standard input. Several files are converted one after the other, each as a\n"
    "text of its own, and written out in order.\n"
    "\n"
    "MODE is a number from 1 to 7 or its name, in any letter case:\n";

constexpr const char* kUsageTail =
    "\n"
    "Options:\n"
    "  -o, --output OUT   write to OUT instead of standard output; OUT is\n"
    "                     replaced only once the conversion is complete\n"
    "  -i, --in-place     convert each FILE where it stands\n"
    "  -j, --jobs N       convert with N threads (0: one per core; default 1)\n"
    "  -l, --list         list the modes\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n"
    "\n"
    "A byte 0x00 ends a text, as it ends the string given to Varnu: what follows\n"
    "it is converted as a new text, and the 0x00 is copied through. A lone lead\n"
    "byte at the end of a file stays as it is.\n"
    "\n"
    "With -o and --in-place the output is written to a temporary file in the\n"
    "target's folder, flushed to disk and renamed over the target; the target\n"
    "keeps its permissions. If anything fails (an input that cannot be read, a\n"
    "full disk, a signal), the target keeps its old content and the temporary\n"
    "file is removed. -o to a device or pipe writes to it directly.\n"
    "\n"
    "Example:\n"
    "  varnu GBKToBIG5 -o letter.big5 letter.gbk\n"
    "\n"
    "Exit status: 0 on success, 1 if a file could not be read or written\n"
    "(other files are still converted to standard output or in place),\n"
    "2 for a bad command line.\n";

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
  std::int32_t mode;
  StreamOptions options;
};

enum class Step { kDone, kInputFailed, kOutputFailed };

// Converts one input file into `out_fd`; reports what fails.
Step ConvertFile(const Job& job, const std::string& file, WriteFn write, void* out,
                 const std::string& out_name) {
  int in_fd = OpenInput(file);
  if (in_fd < 0) {
    Complain(InputName(file), errno);
    return Step::kInputFailed;
  }
  const StreamResult result = ConvertStream(job.mode, ReadFd, &in_fd, write, out, job.options);
  CloseInput(in_fd);
  switch (result.status) {
    case StreamStatus::kOk: return Step::kDone;
    case StreamStatus::kReadFailed: Complain(InputName(file), result.error); return Step::kInputFailed;
    case StreamStatus::kWriteFailed: Complain(out_name, result.error); return Step::kOutputFailed;
  }
  return Step::kDone;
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
    case Action::kConvert: break;
  }

  Job job;
  job.mode = arguments.mode;
  int threads = arguments.jobs;
  if (threads == 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  job.options.threads = std::min(threads, kMaxJobs);
  // 1 MiB blocks; with threads, at most 32 of them in flight, so memory
  // stays far below 64 MiB.
  job.options.block_size = std::size_t{1} << 20;

  InstallSignalCleanup();
  UseBinaryStandardStreams();
  std::vector<std::string> files = arguments.files;
  if (files.empty()) files.push_back("-");
  if (arguments.in_place) return InPlace(job, files);
  if (!arguments.output.empty()) return ToOutputFile(job, files, arguments.output);
  return ToStandardOutput(job, files);
}
