#pragma once
// Files of the command: inputs, and outputs that replace their target only
// when complete. One implementation for POSIX systems (files_posix.cpp; on
// Linux it also uses O_TMPFILE, /proc/self/fd and sync_file_range, each
// guarded) and one for Windows (files_windows.cpp); names are UTF-8 on
// Windows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnu::cli {

// Which file: device and inode (Windows: volume serial number and file index).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

// What a conversion in place watches: a file whose size or times move while
// it is converted is left as it was.
struct FileState {
  FileId id;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // last write
  std::int64_t changed_ns = 0;   // last change of the inode (POSIX only)
  unsigned mode = 0;             // POSIX: permissions and owner, for the result
  unsigned owner = 0;
  unsigned group = 0;
  bool operator==(const FileState&) const = default;
};

// A file converted in place, open for reading. While it is open it holds an
// advisory lock (POSIX: flock; Windows: a byte far past the end), so that two
// runs converting one file take turns.
struct InPlaceInput {
  std::string name;  // as named by the user: for messages
  std::string path;  // the file's name with links followed, for its backup's name
  int fd = -1;
  FileState opened;  // as it was when opened (once its lock was taken)
  // POSIX: the folder that holds the file and the file's name in it; the
  // output, the backup and every check work within that folder.
  int folder_fd = -1;
  bool owns_folder = false;  // folder_fd is closed with the input
  std::string leaf;
};

// An output. A regular file (or a name not yet taken) is written to a new
// file in the same folder (Linux: an unnamed one; elsewhere a hidden
// temporary ".NAME.varnu-XXXXXX"), which replaces the target by rename once
// it is complete and on disk. Anything else (a device, a pipe) is written
// directly, and a name of one of the process's descriptors ("-",
// /dev/stdout, /dev/fd/N, ...) through that descriptor.
struct Output {
  std::string target;     // as named by the user: for messages
  std::string path;       // the file that is replaced (symbolic links followed)
  std::string temporary;  // the temporary's name while it has one (POSIX: in `folder_fd`)
  int fd = -1;
  // POSIX: the folder of `path` and the name replaced in it.
  int folder_fd = -1;
  bool owns_folder = false;  // folder_fd is closed with the output
  std::string leaf;
  bool replaces = false;   // written to a new file that replaces `path` at the commit
  bool unnamed = false;    // that new file has no name yet (Linux: O_TMPFILE)
  bool borrowed = false;   // `fd` is a descriptor the process was given: not closed
  int slot = -1;           // POSIX: the signal handler's record of `temporary`
  // The commit syncs the folder after its rename, so that the rename is on
  // disk. A caller that replaces many files of one folder clears it and calls
  // SyncFolder once, after the last of them.
  bool sync_folder = true;
  unsigned long long written = 0;   // bytes written so far
  unsigned long long submitted = 0; // bytes handed to the disk early
  // In place: the file converted, checked again just before the commit, and
  // the suffix of the backup of its original (empty: none).
  InPlaceInput* source = nullptr;
  std::string backup_suffix;
  FileId result;            // after the commit: the file now at `path`
  std::string failed_name;  // set when a failure concerns another file (the backup)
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
// named temporary file is removed before the process ends. Call once, before
// any thread.
void InstallSignalCleanup();

// Error values are errno values, or (on Windows) a system error code; these
// are the command's own.
inline constexpr int kNotRegularFile = -1;
inline constexpr int kNamesDescriptor = -2;        // --in-place given /dev/stdin and the like
inline constexpr int kChangedWhileConverted = -3;  // the file moved under --in-place
inline constexpr int kReplacedMeanwhile = -4;      // replaced while this run waited for its lock
inline constexpr int kInputIsOutput = -5;          // an input is the file written to
// The system's reason for an error value, or a reason of the command's own.
const char* Reason(int error);

// The descriptor that `target` names ("-", /dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N of this process,
// also through symbolic links), or -1. Windows: "-" only.
int DescriptorNamed(const std::string& target);

// Opens `target` for writing (-o). Returns 0, or an error value.
int OpenOutput(const std::string& target, Output& output);

// Opens `file` for conversion in place: refuses names of descriptors and
// anything but a regular file before opening it (a FIFO is never waited
// on), then takes the file's lock, waiting (with a message) while another
// process holds it; a file replaced meanwhile is refused
// (kReplacedMeanwhile). A symbolic link, and links in the folders of the
// name, are followed: the file converted is the one they lead to. Returns
// 0, or an error value.
int OpenInPlaceInput(const std::string& file, InPlaceInput& input);
#ifndef _WIN32
// As OpenInPlaceInput for the entry `name` of the open folder `folder_fd`,
// never following a symbolic link: a link there is refused with ELOOP, and
// so is one that takes the entry's place before it is opened. `shown` names
// the file in messages (and the backup, as `shown` + suffix). The folder
// stays the caller's: it must stay open until the input is closed and its
// output committed or abandoned.
int OpenInPlaceInputAt(int folder_fd, const std::string& name, const std::string& shown,
                       InPlaceInput& input);
// Puts the folder's entries on disk (a rename is durable only then). A
// folder that cannot be synced (some file systems) is no error.
void SyncFolder(int folder_fd);
#endif
// Closes the file (and its folder, if the input opened it); its lock goes.
void CloseInPlaceInput(InPlaceInput& input);
// Opens the output that will replace `input`'s file (POSIX: in the input's
// folder), keeping a backup of the original named by appending
// `backup_suffix` (empty: none).
int OpenInPlaceOutput(InPlaceInput& input, const std::string& backup_suffix, Output& output);

// Flushes the new file to disk and puts it in place (in place: only if the
// source did not move; with its backup, and so that the original has a name
// at every moment and an earlier backup is replaced only by the new one).
// Returns 0, or an error value; the new file is then removed and the target
// and its earlier backup are as they were.
int CommitOutput(Output& output);

// Removes the new file; the target stays as it was.
void AbandonOutput(Output& output);

// Opens `path` for reading ("-" is standard input). Returns -1 with errno set.
int OpenInput(const std::string& path);
// Closes what OpenInput opened; standard input stays open.
void CloseInput(int fd);

// Whether `fd` is open on a regular file, and which (`id`).
bool RegularFileId(int fd, FileId& id);
// Whether `name` (links followed) is a regular file, and which; without
// opening it.
bool RegularFileIdNamed(const std::string& name, FileId& id);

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
