// The tree walk on Windows: by paths (there are no folder descriptors to
// open names relative to), symbolic links and junctions never entered nor
// converted. Names are UTF-8 inside the command.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "cli/tree.h"

namespace varnu::cli {

namespace {

namespace fs = std::filesystem;

// The char8_t string marks the bytes as UTF-8; a plain std::string would be read in the system's
// narrow encoding.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsTemporary(const std::string& name) {
  // The size test comes first so that size() - 13 cannot wrap. The six characters after ".varnu-"
  // may be anything here.
  return name.size() >= 15 && name[0] == '.' && name.compare(name.size() - 13, 7, ".varnu-") == 0;
}

std::string Below(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder + name : folder + "/" + name;
}

FileState StateOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileState state;
  // Widened to 64 bits before the shift, since shifting a 32-bit value by 32 is undefined. High 1
  // and low 2 give 4294967298.
  state.id = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  state.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  state.modified_ns = static_cast<std::int64_t>(
      ((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime) * 100);
  state.mode = info.dwFileAttributes;
  return state;
}

// Lists the folder completely, then descends, so its listing is no longer open during the
// recursion. A folder goes into the tree before its contents, which gives parents lower indexes
// than their folders.
void Walk(int index, const std::string& skip_suffix, Tree& tree) {
  // Copied because the recursion appends to tree.folders and may move its elements.
  const std::string shown = tree.folders[index].shown;
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  // An error ends the loop just as the end does, so it is tested again afterwards; a listing that
  // breaks off is reported and none of its entries are walked.
  for (fs::directory_iterator it(PathOf(shown), error), end; !error && it != end; it.increment(error))
    entries.push_back(*it);
  if (error) {
    tree.problems.push_back({shown, error.message()});
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
  for (const fs::directory_entry& entry : entries) {
    const std::string name = Utf8Of(entry.path().filename());
    const std::string path = Below(shown, name);
    // Describes the link itself, so a symbolic link matches neither branch below and is counted as
    // skipped.
    const fs::file_status kind = entry.symlink_status(error);
    if (error) {
      tree.problems.push_back({path, error.message()});
      continue;
    }
    if (fs::is_directory(kind)) {
      tree.folders.push_back({index, name, path, {}, 0});
      Walk(static_cast<int>(tree.folders.size() - 1), skip_suffix, tree);
    } else if (fs::is_regular_file(kind) && !(!skip_suffix.empty() && EndsWith(name, skip_suffix)) &&
               !IsTemporary(name)) {
      const std::uintmax_t size = entry.file_size(error);
      tree.files.push_back({index, name, path, error ? 0 : static_cast<std::uint64_t>(size), {}});
    } else {
      ++tree.skipped;
    }
  }
}

int OpenByPath(const TreeFile& file, int& fd) {
  const std::wstring wide = PathOf(file.shown).wstring();
  // Binary mode, because text mode would turn CR LF into LF and take Ctrl-Z as the end.
  fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
  return fd < 0 ? errno : 0;
}

}  // namespace

bool IsFolder(const std::string& name) {
  std::error_code error;
  return fs::is_directory(fs::status(PathOf(name), error));
}

void WalkTree(const std::string& folder, const std::string& skip_suffix, Tree& tree) {
  std::error_code error;
  if (!fs::is_directory(fs::status(PathOf(folder), error))) {
    tree.problems.push_back({folder, error ? error.message() : "Not a directory"});
    return;
  }
  const std::size_t first_folder = tree.folders.size();
  const std::size_t first_file = tree.files.size();
  tree.folders.push_back({-1, folder, folder, {}, 0});
  Walk(static_cast<int>(first_folder), skip_suffix, tree);
  // No descriptors are held, but the counts keep TreeFolders' books.
  std::vector<std::size_t> below(tree.folders.size() - first_folder, 0);
  for (std::size_t i = first_file; i < tree.files.size(); ++i) {
    ++tree.folders[tree.files[i].folder].users;
    ++below[tree.files[i].folder - first_folder];
  }
  // Highest index first: a folder has collected the files of its own folders before it passes its
  // total up. One file in folder 0 and two in its folder 1 give users 2 and 2.
  for (std::size_t i = tree.folders.size(); i-- > first_folder + 1;) {
    const std::size_t parent = static_cast<std::size_t>(tree.folders[i].parent);
    if (below[i - first_folder] == 0) continue;
    below[parent - first_folder] += below[i - first_folder];
    ++tree.folders[parent].users;
  }
}

// Success without a descriptor: TreeFolders then hands -1 to the passes and queues nothing for
// closing, and files are opened by their full paths.
int OpenTreeFolder(int, const TreeFolder&, int& fd) {
  fd = -1;
  return 0;
}

void CloseTreeFolder(int, bool) {}

int StateOfOpen(int fd, FileState& state) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info;
  // Windows reports this failure through GetLastError, not errno, so EIO is returned in its place.
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return EIO;
  state = StateOf(info);
  return 0;
}

int OpenTreeFile(int, const TreeFile& file, int& fd, FileState& state) {
  if (file.folder < 0 && DescriptorNamed(file.name) >= 0) return kNamesDescriptor;
  if (const int error = OpenByPath(file, fd); error != 0) return error;
  const int error = StateOfOpen(fd, state);
  if (error != 0 || (state.mode & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    _close(fd);
    fd = -1;
    return error != 0 ? error : EISDIR;
  }
  return 0;
}

int StateAt(int, const TreeFile& file, FileState& state) {
  int fd = -1;
  if (const int error = OpenByPath(file, fd); error != 0) return error;
  const int error = StateOfOpen(fd, state);
  _close(fd);
  return error;
}

void CloseTreeFile(int fd) {
  if (fd >= 0) _close(fd);
}

int OpenTreeInPlace(int, const TreeFile& file, InPlaceInput& input) { return OpenInPlaceInput(file.shown, input); }

// Opens the path a second time, sharing reads, writes and deletion, because CreateFileW refuses an
// open whose sharing conflicts with the access of handles already open.
int OpenComparison(const InPlaceInput& input, int& error) {
  // A descriptor's reads move its handle's file pointer, which the
  // conversion's reads share: the comparison reads through a handle of its own.
  const HANDLE handle = CreateFileW(PathOf(input.path).wstring().c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = EIO;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  // On success the descriptor owns the handle and _close ends both; on failure the handle must be
  // closed by itself.
  if (fd < 0) {
    CloseHandle(handle);
    error = EIO;
    return -1;
  }
  FileState state;
  // The path may lead to another file by now; comparing ids shows whether it is the one being
  // converted.
  if (StateOfOpen(fd, state) != 0 || !(state.id == input.opened.id)) {
    _close(fd);
    error = kChangedWhileConverted;
    return -1;
  }
  error = 0;
  return fd;
}

void CloseComparison(const InPlaceInput& input, int fd) {
  if (fd >= 0 && fd != input.fd) _close(fd);
}

long ReadAtOffset(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t at) {
  // Seek and read are two steps on one file pointer, so a descriptor can serve one thread at a
  // time.
  if (_lseeki64(fd, static_cast<__int64>(at), SEEK_SET) < 0) return -1;
  // _read takes a 32-bit count and returns an int, so a request is cut to 1 GiB: asking for 3 GiB
  // yields at most 1, and the caller goes on from the count returned.
  return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, std::size_t{1} << 30)));
}

bool ErrorIsTerminal() { return _isatty(2) != 0; }

}  // namespace varnu::cli
