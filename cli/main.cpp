// varnu: converts files between GBK, BIG5 and Shift-JIS, and between
// traditional and simplified characters in GBK or UTF-8, one character at a
// time (modes 3 and 4) or by phrases (s2t, t2s, ...), with the library.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/args.h"
#include "cli/check_files.h"
#include "cli/files.h"
#include "cli/help.h"
#include "cli/outputs.h"

#ifndef VARNU_VERSION
#define VARNU_VERSION "unknown"
#endif

using namespace varnu::cli;

namespace {

// Prints help, the list or the version; a failed write is an error too.
int PrintAndExit(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("standard output", errno);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments arguments = ParseArguments(CommandLineArguments(argc, argv));
  if (arguments.error != ArgumentError::kNone) {
    std::string message = "varnu: " + DescribeError(arguments) + "\n";
    if (arguments.error == ArgumentError::kMissingMode || arguments.error == ArgumentError::kBadMode)
      message += "MODE is a number from 1 to 7, its name, or a phrase conversion:\n" + ModeList();
    PrintError(message + "Try 'varnu --help' for more information.\n");
    return 2;
  }
  switch (arguments.action) {
    case Action::kList: return PrintAndExit(ModeList());
    case Action::kVersion: return PrintAndExit("varnu " VARNU_VERSION "\n");
    case Action::kHelp: return PrintAndExit(HelpText());
    case Action::kConvert:
    case Action::kCheck:
    case Action::kDetect: break;
  }

  Job job;
  job.modes = arguments.modes;
  job.utf8 = arguments.utf8;
  job.force = arguments.force;
  job.strict = arguments.strict;
  job.resize = arguments.resize;
  job.backup = arguments.backup;
  job.recursive = arguments.recursive;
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
  if (arguments.action == Action::kDetect)
    return arguments.recursive ? DetectTree(files, job.options.threads) : DetectFiles(files);
  if (arguments.action == Action::kCheck) return arguments.recursive ? CheckTree(job, files) : CheckFiles(job, files);
  if (arguments.in_place) return InPlace(job, files, arguments.quiet);
  // "-o -" is standard output, as for iconv.
  if (!arguments.output.empty() && arguments.output != "-")
    return ToOutputFile(job, files, arguments.output);
  return ToStandardOutput(job, files);
}
