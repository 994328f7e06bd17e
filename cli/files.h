#pragma once
// Files of the command: inputs, and outputs that replace their target only
// when complete.
#include <cstddef>
#include <string>

namespace varnu::cli {

// An output. A regular file (or a name not yet taken) is written through a
// temporary file in the same folder, which replaces the target by rename once
// it is complete and on disk; anything else (a device, a pipe) is written
// directly.
struct Output {
  std::string target;     // as named by the user: for messages
  std::string path;       // the file that is replaced (symbolic links followed)
  std::string temporary;  // empty when written directly
  int fd = -1;
  unsigned long long written = 0;   // bytes written so far
  unsigned long long submitted = 0; // bytes handed to the disk early
};

// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT so that a temporary file is
// removed before the signal ends the process. Call once, before any thread.
void InstallSignalCleanup();

// errno value for a target that in-place conversion cannot replace.
inline constexpr int kNotRegularFile = -1;
// strerror, or a reason of the command's own.
const char* Reason(int error);

// Opens `target` for writing. `must_exist` asks for an existing regular file
// (in-place conversion). Returns 0, or an errno value (or kNotRegularFile).
int OpenOutput(const std::string& target, bool must_exist, Output& output);

// Flushes the temporary file to disk and puts it in place. Returns 0, or an
// errno value; the temporary file is then removed and the target is as it was.
int CommitOutput(Output& output);

// Removes the temporary file; the target stays as it was.
void AbandonOutput(Output& output);

// Opens `path` for reading ("-" is standard input). Returns -1 with errno set.
int OpenInput(const std::string& path);

// Reads and writes with the stream callbacks' conventions (cli/stream.h),
// `context` pointing at an int file descriptor.
long ReadFd(void* context, unsigned char* buffer, std::size_t size);
int WriteFd(void* context, const unsigned char* buffer, std::size_t size);
// Writes to an Output (`context`), starting the disk writes of what is
// written as it goes, so that the flush at the end finds little left to do.
int WriteOutput(void* context, const unsigned char* buffer, std::size_t size);

}  // namespace varnu::cli
