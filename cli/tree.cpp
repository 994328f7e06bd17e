/*
 * Runs a pass over a tree's files on several threads, keeps the folders they need open just as
 * long as needed, and draws the progress line. Worker threads take file indexes from one shared
 * counter, borrow the folder's descriptor with Acquire, work, and give it back with Release. Use
 * counts from the walk tell when a folder can be closed. Counts and descriptors change under one
 * mutex. Progress has a thread of its own, which its destructor wakes to wipe the line and end.
 */
#include "cli/tree.h"

#include <chrono>
#include <cstdio>

namespace varnu::cli {

TreeFolders::TreeFolders(const Tree& tree)
    : tree_(tree),
      fd_(tree.folders.size(), -1),
      error_(tree.folders.size(), 0),
      users_(tree.folders.size()),
      dirty_(tree.folders.size(), false) {
  // Copied because a pass counts them down: the next pass over the same tree starts again from the
  // walk's numbers.
  for (std::size_t i = 0; i < tree.folders.size(); ++i) users_[i] = tree.folders[i].users;
}

TreeFolders::~TreeFolders() {
  for (std::size_t i = 0; i < fd_.size(); ++i) CloseTreeFolder(fd_[i], dirty_[i]);
}

// With the mutex held. The folder's parent is opened first, and given up
// by this folder once it is open (or could not be).
int TreeFolders::Open(int folder) {
  if (fd_[folder] >= 0) return 0;
  if (error_[folder] != 0) return error_[folder];
  const TreeFolder& f = tree_.folders[folder];
  int error = 0;
  int parent_fd = -1;
  if (f.parent >= 0) {
    error = Open(f.parent);
    parent_fd = fd_[f.parent];
  }
  // Skipped when the parent failed: on POSIX, OpenTreeFolder takes a parent_fd of -1 for a folder
  // named by the user and would look the bare name up from the working directory. The problem is
  // thus listed for the topmost folder that failed.
  if (error == 0) {
    error = OpenTreeFolder(parent_fd, f, fd_[folder]);
    if (error != 0) problems.push_back({f.shown, Reason(error)});
  }
  if (f.parent >= 0) Drop(f.parent);
  error_[folder] = error != 0 ? error : 0;
  return error;
}

// Takes one use away. At zero the descriptor is queued, not closed, since the caller holds the
// mutex; fd_ goes back to -1 so that the destructor does not close it again.
void TreeFolders::Drop(int folder) {
  if (--users_[folder] != 0 || fd_[folder] < 0) return;
  closing_.push_back({fd_[folder], dirty_[folder]});
  fd_[folder] = -1;
}

void TreeFolders::CloseDropped(std::unique_lock<std::mutex>& lock) {
  std::vector<std::pair<int, bool>> closing;
  closing.swap(closing_);
  lock.unlock();
  // Outside the lock: a folder's sync takes a while.
  for (const auto& [fd, sync] : closing) CloseTreeFolder(fd, sync);
}

int TreeFolders::Acquire(const TreeFile& file, int& fd) {
  fd = -1;
  if (file.folder < 0) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  const int error = Open(file.folder);
  // The file's own use, given back in Release, keeps this descriptor open after the lock is gone.
  fd = fd_[file.folder];
  CloseDropped(lock);
  return error;
}

void TreeFolders::Release(const TreeFile& file, bool rewritten) {
  if (file.folder < 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // Set before Drop, which copies the flag into the queue if this was the last use.
  if (rewritten) dirty_[file.folder] = true;
  Drop(file.folder);
  CloseDropped(lock);
}

void ForEachTreeFile(const Tree& tree, int threads, const std::function<bool(std::size_t, int)>& work,
                     std::vector<bool>& skipped, std::vector<TreeProblem>& problems) {
  skipped.assign(tree.files.size(), false);
  std::atomic<std::size_t> next{0};
  {
    TreeFolders folders(tree);
    const auto run = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < tree.files.size();) {
        const TreeFile& file = tree.files[i];
        int fd = -1;
        bool rewritten = false;
        if (folders.Acquire(file, fd) != 0)
          skipped[i] = true;  // distinct elements: no two threads write one
        else
          rewritten = work(i, fd);
        // Also after a failed Acquire: the walk counted this file as a use.
        folders.Release(file, rewritten);
      }
    };
    // 8 threads for 3 files make 3, the calling thread included; 0 threads make 1.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), tree.files.size());
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < count; ++t) helpers.emplace_back(run);
    run();
    for (std::thread& helper : helpers) helper.join();
    problems.insert(problems.end(), folders.problems.begin(), folders.problems.end());
  }
}

std::string Thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t at = 0; at < digits.size(); ++at) {
    // For 19873 the comma falls at index 2, where 3 digits remain; the test for 0 keeps 123456
    // from starting with one.
    if (at != 0 && (digits.size() - at) % 3 == 0) grouped += ',';
    grouped += digits[at];
  }
  return grouped;
}

namespace {

using Clock = std::chrono::steady_clock;
// A conversion shorter than this shows no progress.
constexpr auto kProgressAfter = std::chrono::seconds(2);
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

Progress::Progress(bool wanted, std::uint64_t files, std::uint64_t bytes) : files_(files), bytes_(bytes) {
  if (wanted && ErrorIsTerminal()) thread_ = std::thread([this] { Run(); });
}

Progress::~Progress() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that Run cannot test stop_ and then miss the signal before it sleeps.
    stop_ = true;
  }
  stop_signal_.notify_one();
  thread_.join();
}

void Progress::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  const Clock::time_point start = Clock::now();
  if (stop_signal_.wait_until(lock, start + kProgressAfter, [this] { return stop_; })) return;
  std::size_t width = 0;
  for (;;) {
    std::string line = "varnu: ";
    if (judging.load()) {
      line += "judging " + Thousands(files_done.load()) + " of " + Thousands(files_) + " files";
    } else {
      if (files_ > 0) line += Thousands(files_done.load()) + " of " + Thousands(files_) + " files, ";
      line += Megabytes(bytes_done.load()) + " of " + Megabytes(bytes_) + " MB";
    }
    const std::size_t shown = line.size();
    // A shorter line must cover the last one: 30 characters followed by 27 get 3 spaces.
    if (shown < width) line += std::string(width - shown, ' ');
    width = shown;
    PrintError(std::string("\r") + line);
    if (stop_signal_.wait_for(lock, kProgressEvery, [this] { return stop_; })) break;
  }
  std::string blank = "\r";
  blank.append(width, ' ');
  blank += '\r';
  PrintError(blank);
}

}  // namespace varnu::cli
