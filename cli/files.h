#pragma once
// Files of the command: inputs, and outputs that replace their target only
// when complete. One implementation for POSIX systems (files_posix.cpp) and
// one for Windows (files_windows.cpp); names are UTF-8 on Windows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The arguments after the program's name. On Windows they are read from the
// wide command line, so that any file name comes through, as UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Writes a message to standard error (on a Windows console as wide text).
void PrintError(const std::string& text);

// Standard input and output carry bytes as they are (Windows: binary mode,
// no CR LF translation).
void UseBinaryStandardStreams();

// POSIX: catches SIGINT, SIGTERM, SIGHUP and SIGQUIT; Windows: handles the
// console's Ctrl+C, Ctrl+Break, close, logoff and shutdown events; so that a
// temporary file is removed before the process ends. Call once, before any
// thread.
void InstallSignalCleanup();

// Error values are errno values, or (on Windows) a system error code; this
// one is for a target that in-place conversion cannot replace.
inline constexpr int kNotRegularFile = -1;
// The system's reason for an error value, or a reason of the command's own.
const char* Reason(int error);

// Opens `target` for writing. `must_exist` asks for an existing regular file
// (in-place conversion). Returns 0, or an error value.
int OpenOutput(const std::string& target, bool must_exist, Output& output);

// Flushes the temporary file to disk and puts it in place. Returns 0, or an
// error value; the temporary file is then removed and the target is as it was.
int CommitOutput(Output& output);

// Removes the temporary file; the target stays as it was.
void AbandonOutput(Output& output);

// Opens `path` for reading ("-" is standard input). Returns -1 with errno set.
int OpenInput(const std::string& path);
// Closes what OpenInput opened; standard input stays open.
void CloseInput(int fd);

// The descriptor of standard output, for WriteFd.
int StandardOutput();
// Closes standard output once everything is written, so that a late write
// error shows. Returns 0 (also when it was closed already), or an error value.
int CloseStandardOutput();

// Reads and writes with the stream callbacks' conventions (cli/stream.h),
// `context` pointing at an int file descriptor.
long ReadFd(void* context, unsigned char* buffer, std::size_t size);
int WriteFd(void* context, const unsigned char* buffer, std::size_t size);
// Writes to an Output (`context`), starting the disk writes of what is
// written as it goes, so that the flush at the end finds little left to do.
int WriteOutput(void* context, const unsigned char* buffer, std::size_t size);

// Page-aligned memory for the stream's block buffers; the process ends when
// there is none.
std::uint8_t* AllocatePageAligned(std::size_t bytes);
void FreePageAligned(std::uint8_t* p);

}  // namespace varnu::cli
