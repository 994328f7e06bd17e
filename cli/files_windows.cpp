// The command's files on Windows. Names are UTF-8 inside the command and wide
// at the system's interface; file descriptors come from the C runtime, in
// binary mode, so that the bytes pass through unchanged.
#include "cli/files.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>  // _aligned_malloc

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace varnu::cli {

namespace {

// System error codes are kept apart from errno values by this offset.
constexpr int kSystemError = 1 << 16;

int SystemError(DWORD code) { return kSystemError + static_cast<int>(code); }
int LastError() { return SystemError(GetLastError()); }

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), count);
  return wide;
}

std::string Utf8(const wchar_t* text, int size) {
  if (size <= 0) return {};
  const int count = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, size, narrow.data(), count, nullptr, nullptr);
  return narrow;
}

// The one temporary file that exists at any time. The console's control
// handler runs on a thread of its own: the lock keeps it from removing the
// file while the main thread renames it, and once it has run no temporary
// file is made or put in place any more.
SRWLOCK g_lock = SRWLOCK_INIT;
constexpr UINT kStoppedByControlEvent = 0xC000013A;  // STATUS_CONTROL_C_EXIT
std::wstring g_temporary;
bool g_have_temporary = false;
// The copy or link of an original that becomes its backup, while it has a
// name of its own.
std::wstring g_backup_temporary;
bool g_have_backup_temporary = false;
bool g_ending = false;

BOOL WINAPI RemoveTemporaryOnEvent(DWORD /*event*/) {
  AcquireSRWLockExclusive(&g_lock);
  // The file is open with FILE_SHARE_DELETE: it goes when the process ends.
  if (g_have_temporary) DeleteFileW(g_temporary.c_str());
  if (g_have_backup_temporary) DeleteFileW(g_backup_temporary.c_str());
  g_have_temporary = false;
  g_have_backup_temporary = false;
  g_ending = true;
  ReleaseSRWLockExclusive(&g_lock);
  // End now, with the status of a process stopped by Ctrl+C, whatever the
  // event: a default handler may report success (Wine's does), and a clean
  // exit could wait for locks held by the threads that it stops.
  TerminateProcess(GetCurrentProcess(), kStoppedByControlEvent);
  return TRUE;
}

// Six letters or digits, different on every call and in every process.
std::string UniqueSuffix() {
  static std::uint64_t state = GetTickCount64() ^ (std::uint64_t{GetCurrentProcessId()} << 32) ^
                               reinterpret_cast<std::uintptr_t>(&state);
  state = state * 6364136223846793005u + 1442695040888963407u;
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  std::uint64_t bits = state >> 16;
  for (int i = 0; i < 6; ++i, bits /= 36) suffix += kLetters[bits % 36];
  return suffix;
}

// The file that `handle` is open on, by its full name; empty if unknown.
std::string FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD size = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (size >= path.size()) {
    path.resize(size);
    size = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (size == 0 || size >= path.size()) return {};
  return Utf8(path.data(), static_cast<int>(size));
}

// Puts the temporary file in place of the target. An existing target keeps
// its attributes and security (ReplaceFileW); a new one is a rename.
DWORD PutInPlace(const std::wstring& temporary, const std::wstring& target, bool& temporary_gone) {
  temporary_gone = false;
  if (ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                   nullptr, nullptr)) {
    temporary_gone = true;
    return 0;
  }
  const DWORD error = GetLastError();
  // Not found: the target is new (or went away meanwhile). Unable to move the
  // replacement: the target has been removed and the temporary file is still
  // there under its own name; only the rename is left to do.
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return error;
  if (MoveFileExW(temporary.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    temporary_gone = true;
    return 0;
  }
  return error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ? error : GetLastError();
}

// The few system errors that have an errno of their own, as errno: the
// same message on every system for a missing or forbidden file.
int ErrnoOrSystem(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    default: return SystemError(code);
  }
}

FileState StateOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileState state;
  state.id = {info.dwVolumeSerialNumber,
              (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  state.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  state.modified_ns = static_cast<std::int64_t>(
      ((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime) * 100);
  state.mode = info.dwFileAttributes;
  return state;
}

// The state of the file at `path`; 0, or an error value.
int StateAt(const std::string& path, FileState& state) {
  const HANDLE probe = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return ErrnoOrSystem(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(probe, &info);
  const int error = known ? 0 : LastError();
  CloseHandle(probe);
  if (known) state = StateOf(info);
  return error;
}

// Whether the source is as it was when opened, and still the file at its
// name: 0, kChangedWhileConverted, or an error value. The source is closed
// here: the file is replaced next, which its open handle could prevent.
int CheckUnchanged(InPlaceInput& source, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(source.fd));
  if (!GetFileInformationByHandle(handle, &info)) return LastError();
  _close(source.fd);
  source.fd = -1;
  if (!(StateOf(info) == source.opened)) return kChangedWhileConverted;
  FileState there;
  const int error = StateAt(path, there);
  if (error == ENOENT) return kChangedWhileConverted;
  if (error != 0) return error;
  return there == source.opened ? 0 : kChangedWhileConverted;
}

// ".NAME.varnu-" beside `path`, cut at a character.
std::string TemporaryStem(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\:");
  const std::size_t base_at = slash == std::string::npos ? 0 : slash + 1;
  std::size_t base_size = std::min<std::size_t>(path.size() - base_at, 200);
  while (base_size > 0 && base_at + base_size < path.size() &&
         (static_cast<unsigned char>(path[base_at + base_size]) & 0xC0) == 0x80)
    --base_size;  // not in the middle of a character
  return path.substr(0, base_at) + "." + path.substr(base_at, base_size) + ".varnu-";
}

// Gives the original a second name beside `backup` (a hard link: the bytes
// and attributes exactly; else a copy), which the commit moves over
// `backup` once the converted file is in place: the original has a name at
// every moment, and an earlier backup goes only when the new one replaces
// it. Returns 0 and the name, or an error value.
int BackupUnderTemporaryName(const std::string& path, const std::string& backup, std::string& name) {
  const std::wstring wide_path = Wide(path);
  const std::string stem = TemporaryStem(backup);
  DWORD error = ERROR_OPERATION_ABORTED;
  for (int attempt = 0; attempt < 100; ++attempt) {
    AcquireSRWLockExclusive(&g_lock);
    bool made = false;
    if (!g_ending) {
      name = stem + UniqueSuffix();
      const std::wstring wide = Wide(name);
      made = CreateHardLinkW(wide.c_str(), wide_path.c_str(), nullptr) ||
             CopyFileW(wide_path.c_str(), wide.c_str(), TRUE);
      error = made ? 0 : GetLastError();
      if (made) {
        g_backup_temporary = wide;
        g_have_backup_temporary = true;
      }
    }
    ReleaseSRWLockExclusive(&g_lock);
    if (made) return 0;
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  name.clear();
  return SystemError(error);
}

void RemoveBackupTemporary(const std::string& name) {
  AcquireSRWLockExclusive(&g_lock);
  DeleteFileW(Wide(name).c_str());
  g_have_backup_temporary = false;
  ReleaseSRWLockExclusive(&g_lock);
}

// Makes the temporary file beside `output.path` that will replace it.
int CreateTemporary(Output& output) {
  output.replaces = true;
  // The temporary file: beside the target, ".NAME.varnu-XXXXXX".
  const std::string stem = TemporaryStem(output.path);

  AcquireSRWLockExclusive(&g_lock);
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_OPERATION_ABORTED;
  std::string name;
  for (int attempt = 0; attempt < 100 && !g_ending; ++attempt) {
    name = stem + UniqueSuffix();
    // Only this process writes it; the control handler may remove it.
    file = CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  if (file != INVALID_HANDLE_VALUE) {
    g_temporary = Wide(name);
    g_have_temporary = true;
  }
  ReleaseSRWLockExclusive(&g_lock);
  if (file == INVALID_HANDLE_VALUE) return SystemError(error);

  output.temporary = name;
  output.fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (output.fd < 0) {
    const int failed = errno;
    CloseHandle(file);
    AbandonOutput(output);
    return failed;
  }
  return 0;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i)
    arguments.push_back(Utf8(wide[i], static_cast<int>(std::wcslen(wide[i]))));
  LocalFree(wide);
  return arguments;
}

void PrintError(const std::string& text) {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    // A console shows wide text whatever its code page.
    std::fflush(stderr);
    const std::wstring wide = Wide(text);
    DWORD written;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fputs(text.c_str(), stderr);
}

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

const char* Reason(int error) {
  if (error == kNotRegularFile) return "Not a regular file";
  if (error == kNamesDescriptor) return "names a descriptor, not a file; --in-place converts files only";
  if (error == kChangedWhileConverted) return "changed while it was converted; left as it was";
  if (error == kReplacedMeanwhile) return "replaced by another process while this one waited for it; left as it is";
  if (error == kInputIsOutput) return "input file is output file";
  if (error < kSystemError) return std::strerror(error);
  const DWORD code = static_cast<DWORD>(error - kSystemError);
  thread_local std::string text;
  wchar_t* message = nullptr;
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (size == 0) {
    text = "System error " + std::to_string(code);
  } else {
    text = Utf8(message, static_cast<int>(size));
    LocalFree(message);
    // One line, without the full stop, as strerror gives it.
    while (!text.empty() && std::strchr("\r\n .", text.back()) != nullptr) text.pop_back();
  }
  return text.c_str();
}

void InstallSignalCleanup() { SetConsoleCtrlHandler(RemoveTemporaryOnEvent, TRUE); }

int DescriptorNamed(const std::string& target) { return target == "-" ? _fileno(stdout) : -1; }

int OpenOutput(const std::string& target, Output& output) {
  output = Output{};
  output.target = target;
  output.path = target;
  if (target == "-") {
    output.fd = _fileno(stdout);
    output.borrowed = true;
    return 0;
  }
  const std::wstring wide_target = Wide(target);

  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE probe = CreateFileW(wide_target.c_str(), 0, share, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return SystemError(error);
  } else {
    if (GetFileType(probe) != FILE_TYPE_DISK) {
      CloseHandle(probe);
      // A device or a pipe cannot be replaced: write to it directly.
      output.fd = _wopen(wide_target.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
      return output.fd < 0 ? errno : 0;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(probe, &info)) {
      const int error = LastError();
      CloseHandle(probe);
      return error;
    }
    // Replace the file a link points to, not the link.
    const std::string resolved = FinalPath(probe);
    CloseHandle(probe);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    // A file that may not be written is not replaced either, although the
    // folder would allow the rename.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return EACCES;
    const HANDLE check = CreateFileW(wide_target.c_str(), GENERIC_WRITE, share, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    if (check == INVALID_HANDLE_VALUE) return LastError();
    CloseHandle(check);
    if (!resolved.empty()) output.path = resolved;
  }
  return CreateTemporary(output);
}

int OpenInPlaceInput(const std::string& file, InPlaceInput& input) {
  input = InPlaceInput{};
  input.name = file;
  input.path = file;
  if (file == "-") return kNamesDescriptor;
  // Opened to read before anything is read: opening waits for nothing, and
  // anything but a file on disk is refused.
  const HANDLE handle = CreateFileW(Wide(file).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                                    nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ErrnoOrSystem(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  int error = 0;
  if (GetFileType(handle) != FILE_TYPE_DISK)
    error = kNotRegularFile;
  else if (!GetFileInformationByHandle(handle, &info))
    error = LastError();
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    error = EISDIR;
  if (error == 0) {
    input.fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (input.fd < 0) error = errno;
  }
  if (error != 0) {
    CloseHandle(handle);
    return error;
  }
  // Another run converting the file holds the lock until its check before
  // the replace. The byte locked lies far past the end: no read is refused.
  OVERLAPPED past_end {};
  past_end.Offset = 0xFFFFFFFEu;
  past_end.OffsetHigh = 0x7FFFFFFFu;
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &past_end) &&
      GetLastError() == ERROR_LOCK_VIOLATION) {
    PrintError("varnu: " + file + ": another process is converting it; waiting\n");
    past_end = OVERLAPPED{};
    past_end.Offset = 0xFFFFFFFEu;
    past_end.OffsetHigh = 0x7FFFFFFFu;
    LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &past_end);
    // That run has most likely replaced it: this run would convert the
    // original again.
    FileState there;
    if (StateAt(file, there) != 0 || !(there.id == StateOf(info).id) ||
        !GetFileInformationByHandle(handle, &info)) {
      CloseInPlaceInput(input);
      return kReplacedMeanwhile;
    }
  }
  input.opened = StateOf(info);
  return 0;
}

void CloseInPlaceInput(InPlaceInput& input) {
  if (input.fd >= 0) _close(input.fd);
  input.fd = -1;
}

int OpenInPlaceOutput(InPlaceInput& input, const std::string& backup_suffix, Output& output) {
  output = Output{};
  output.target = input.name;
  output.path = input.name;
  output.source = &input;
  output.backup_suffix = backup_suffix;
  // A file that may not be written is not replaced, although the folder
  // would allow the rename.
  if (input.opened.mode & FILE_ATTRIBUTE_READONLY) return EACCES;
  const HANDLE check = CreateFileW(Wide(input.name).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  if (check == INVALID_HANDLE_VALUE) return ErrnoOrSystem(GetLastError());
  CloseHandle(check);
  // Replace the file a link points to, not the link.
  const std::string resolved = FinalPath(reinterpret_cast<HANDLE>(_get_osfhandle(input.fd)));
  if (!resolved.empty()) output.path = resolved;
  return CreateTemporary(output);
}

int CommitOutput(Output& output) {
  if (!output.replaces) {
    const int fd = output.fd;
    output.fd = -1;
    // Standard output is closed as it is after writing there, so that a
    // late error shows.
    if (output.borrowed) return CloseStandardOutput();
    // Devices and pipes: nothing to flush (a pipe's flush would wait for
    // the reader).
    return _close(fd) == 0 ? 0 : errno;
  }
  int error = 0;
  if (_commit(output.fd) != 0) error = errno;
  if (_close(output.fd) != 0 && error == 0) error = errno;
  output.fd = -1;
  // In place: the original given a second name first, then the source
  // checked for change (after a copy, so that nothing appended meanwhile is
  // lost).
  const std::string backup = output.path + output.backup_suffix;
  std::string backup_temporary;
  if (error == 0 && output.source != nullptr && !output.backup_suffix.empty()) {
    error = BackupUnderTemporaryName(output.path, backup, backup_temporary);
    if (error != 0) output.failed_name = backup;
  }
  if (error == 0 && output.source != nullptr) error = CheckUnchanged(*output.source, output.path);
  if (error == 0) {
    const std::wstring temporary = Wide(output.temporary);
    const std::wstring target = Wide(output.path);
    AcquireSRWLockExclusive(&g_lock);
    bool temporary_gone = false;
    DWORD failed = ERROR_OPERATION_ABORTED;
    if (!g_ending) {
      // From here on the original's second name stays, whatever happens.
      g_have_backup_temporary = false;
      failed = PutInPlace(temporary, target, temporary_gone);
    }
    if (temporary_gone) g_have_temporary = false;
    if (failed == 0 && !backup_temporary.empty()) {
      if (!MoveFileExW(Wide(backup_temporary).c_str(), Wide(backup).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The converted file is in place, the original only under its second
        // name: it goes back, and the earlier backup stays as it was.
        failed = GetLastError();
        output.failed_name = backup;
        if (!MoveFileExW(Wide(backup_temporary).c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
          PrintError("varnu: " + output.target + ": the original is kept in " + backup_temporary + "\n");
      }
      backup_temporary.clear();
    }
    ReleaseSRWLockExclusive(&g_lock);
    if (temporary_gone) output.temporary.clear();
    if (failed == ERROR_UNABLE_TO_MOVE_REPLACEMENT && !temporary_gone) {
      // The target is gone and the converted text exists only in the
      // temporary file: keep it, and say where it is.
      AcquireSRWLockExclusive(&g_lock);
      g_have_temporary = false;
      ReleaseSRWLockExclusive(&g_lock);
      PrintError("varnu: " + output.target + ": the converted text is kept in " +
                 output.temporary + "\n");
      if (!backup_temporary.empty())
        PrintError("varnu: " + output.target + ": the original is kept in " + backup_temporary + "\n");
      output.temporary.clear();
      return SystemError(failed);
    }
    if (failed != 0) error = SystemError(failed);
  }
  if (error != 0) {
    // A failed conversion leaves no backup behind, and the earlier one as it was.
    if (!backup_temporary.empty()) RemoveBackupTemporary(backup_temporary);
    AbandonOutput(output);
    return error;
  }
  FileState now;
  if (StateAt(output.path, now) == 0) output.result = now.id;
  return 0;
}

void AbandonOutput(Output& output) {
  if (output.fd >= 0 && !output.borrowed) _close(output.fd);
  output.fd = -1;
  if (!output.temporary.empty()) {
    AcquireSRWLockExclusive(&g_lock);
    DeleteFileW(Wide(output.temporary).c_str());
    g_have_temporary = false;
    ReleaseSRWLockExclusive(&g_lock);
  }
  output.temporary.clear();
}

int OpenInput(const std::string& path) {
  if (path == "-") return _fileno(stdin);
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return -1;
  }
  return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT | _O_SEQUENTIAL);
}

void CloseInput(int fd) {
  if (fd != _fileno(stdin)) _close(fd);
}

bool RegularFileId(int fd, FileId& id) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  id = StateOf(info).id;
  return true;
}

bool RegularFileIdNamed(const std::string& name, FileId& id) {
  FileState state;
  if (StateAt(name, state) != 0 || (state.mode & FILE_ATTRIBUTE_DIRECTORY)) return false;
  id = state.id;
  return true;
}

int StandardOutput() { return _fileno(stdout); }

int CloseStandardOutput() { return _close(_fileno(stdout)) != 0 && errno != EBADF ? errno : 0; }

std::uint8_t* AllocatePageAligned(std::size_t bytes) {
  void* p = _aligned_malloc(bytes, 4096);
  if (p == nullptr) std::abort();
  return static_cast<std::uint8_t*>(p);
}

void FreePageAligned(std::uint8_t* p) { _aligned_free(p); }

long ReadFd(void* context, unsigned char* buffer, std::size_t size) {
  const int fd = *static_cast<int*>(context);
  const unsigned int want = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
  return _read(fd, buffer, want);
}

int WriteFd(void* context, const unsigned char* buffer, std::size_t size) {
  const int fd = *static_cast<int*>(context);
  while (size > 0) {
    const unsigned int want = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
    const int put = _write(fd, buffer, want);
    if (put < 0) return -1;
    if (put == 0) {
      errno = EIO;
      return -1;
    }
    buffer += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

int WriteOutput(void* context, const unsigned char* buffer, std::size_t size) {
  Output& output = *static_cast<Output*>(context);
  if (WriteFd(&output.fd, buffer, size) != 0) return -1;
  output.written += size;
  return 0;
}

}  // namespace varnu::cli
