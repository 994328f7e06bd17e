#include "cli/outputs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "cli/args.h"
#include "cli/files.h"
#include "cli/judge.h"
#include "cli/tree.h"

namespace varnu::cli {

namespace {

// Whether the input `file` ("-": standard input) is the regular file `out`
// writes to, as far as its name tells before it is opened (a FIFO is not
// opened twice).
bool NamesOutput(const std::string& file, const FileId& out) {
  FileId id;
  if (file == "-") return RegularFileId(0, id) && id == out;
  return RegularFileIdNamed(file, id) && id == out;
}

// An output that is also an input would read what it wrote (without end,
// for an output that appends): every such input is refused, as cat refuses
// it, before anything is written. 0, or the exit status 1.
int RefuseOwnOutput(const std::vector<std::string>& files, const FileId& out) {
  int status = 0;
  for (const std::string& file : files) {
    if (!NamesOutput(file, out)) continue;
    Complain(InputName(file), kInputIsOutput);
    status = 1;
  }
  return status;
}

// ConvertFile, with the input checked once more when open: it may have
// been renamed onto the output since.
Step ConvertUnlessOutput(const Job& job, const std::string& file, const Destination& to, const FileId* out) {
  const int fd = OpenInput(file);
  if (fd < 0) {
    ComplainUnopened(job, file, errno);
    return Step::kInputFailed;
  }
  FileId id;
  Step step = Step::kInputFailed;
  if (out != nullptr && RegularFileId(fd, id) && id == *out)
    Complain(InputName(file), kInputIsOutput);
  else
    step = ConvertInput(job, fd, InputName(file), to);
  CloseInput(fd);
  return step;
}

}  // namespace

int ToStandardOutput(const Job& job, const std::vector<std::string>& files) {
  FileId out;
  const bool regular = RegularFileId(StandardOutput(), out);
  if (regular && RefuseOwnOutput(files, out) != 0) return 1;
  int status = 0;
  for (const std::string& file : files) {
    int out_fd = StandardOutput();
    const Step step =
        ConvertUnlessOutput(job, file, {WriteFd, &out_fd, "standard output", false}, regular ? &out : nullptr);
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
  if (const int error = OpenOutput(target, output); error != 0) {
    Complain(target, error);
    return 1;
  }
  // A file replaced at the end is read whole before (-o f f is safe); one
  // written directly, a descriptor or a device, is not.
  FileId out;
  const bool direct = !output.replaces && RegularFileId(output.fd, out);
  if (direct && RefuseOwnOutput(files, out) != 0) {
    AbandonOutput(output);
    return 1;
  }
  for (const std::string& file : files) {
    const Destination to{WriteOutput, &output, target, output.replaces};
    if (ConvertUnlessOutput(job, file, to, direct ? &out : nullptr) != Step::kDone) {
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

namespace {

struct FileIdHash {
  std::size_t operator()(const FileId& id) const {
    return std::hash<std::uint64_t>()(id.index * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};

// The files converted so far, by the file each was and the file it is now,
// and those being converted: a file named twice (or through a link) is
// converted once. Shared by the threads of -r -j.
struct ConvertedFiles {
  std::mutex mutex;
  std::unordered_map<FileId, std::string, FileIdHash> seen;
};

enum class Outcome { kConverted, kUnchanged, kRefused, kSkipped, kFailed };

// The output of a conversion in place, made only once the conversion
// writes a byte that differs from the file's: until then what it writes is
// compared with the file, so a file it leaves as it is is not rewritten
// (its times stay) and gets no backup. At the first difference the bytes
// before it are copied from the file into the new one.
struct LazyOutput {
  const Job* job = nullptr;
  InPlaceInput* input = nullptr;
  Output output;
  bool opened = false;
  std::uint64_t same = 0;  // bytes written so far, each the file's own
  std::vector<std::uint8_t> scratch;
  std::atomic<std::uint64_t>* progress = nullptr;
  bool folder_synced_later = false;  // -r syncs each folder once, after its last file
  int compare_fd = -1;               // OpenComparison's, once asked for
  bool compare_open = false;
};

// Reads exactly `size` bytes at `at`; false on a short read (errno 0) or an error.
bool ReadAt(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t at) {
  while (size > 0) {
    const long got = ReadAtOffset(fd, buffer, size, at);
    if (got <= 0) {
      if (got == 0) errno = 0;
      return false;
    }
    buffer += got;
    size -= static_cast<std::size_t>(got);
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

int WriteLazy(void* context, const std::uint8_t* buffer, std::size_t size) {
  LazyOutput& out = *static_cast<LazyOutput*>(context);
  if (out.progress != nullptr) out.progress->fetch_add(size, std::memory_order_relaxed);
  if (out.opened) return WriteOutput(&out.output, buffer, size);
  out.scratch.resize(std::max(out.scratch.size(), size));
  if (!out.compare_open) {
    int error = 0;
    out.compare_fd = OpenComparison(*out.input, error);
    out.compare_open = true;
    if (out.compare_fd < 0) {
      errno = error;
      return -1;
    }
  }
  if (ReadAt(out.compare_fd, out.scratch.data(), size, out.same) && std::memcmp(out.scratch.data(), buffer, size) == 0) {
    out.same += size;
    return 0;
  }
  if (const int error = OpenInPlaceOutput(*out.input, out.job->backup, out.output); error != 0) {
    errno = error;
    return -1;
  }
  if (out.folder_synced_later) out.output.sync_folder = false;
  out.opened = true;
  for (std::uint64_t at = 0; at < out.same;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.scratch.size(), out.same - at));
    if (!ReadAt(out.compare_fd, out.scratch.data(), n, at)) {
      // The file shrank or cannot be read: the input failed.
      if (errno == 0) errno = kChangedWhileConverted;
      return -1;
    }
    if (WriteOutput(&out.output, out.scratch.data(), n) != 0) return -1;
    at += n;
  }
  return WriteOutput(&out.output, buffer, size);
}

// Claims the file `id` for `shown`: false (and a message) when it has been
// converted already, or is being converted, under another name.
bool Claim(ConvertedFiles& converted, const FileId& id, const std::string& shown) {
  std::lock_guard<std::mutex> lock(converted.mutex);
  const auto [seen, added] = converted.seen.try_emplace(id, shown);
  // Converting it again would convert the converted text.
  if (!added) PrintError("varnu: " + shown + ": already converted as " + seen->second + "; skipped\n");
  return added;
}

// Converts the file `input` holds open where it stands (named `shown`).
// `claimed`: the file the caller claimed before opening it (-r, by the
// walk's inode), or none.
Outcome ConvertInPlace(const Job& job, InPlaceInput& input, const std::string& shown, ConvertedFiles& converted,
                       std::atomic<std::uint64_t>* progress, bool folder_synced_later = false,
                       const FileId& claimed = {}, Verdict* verdict = nullptr) {
  if (!(claimed == FileId{}) && !(claimed == input.opened.id)) {
    // Another file took the name since the walk.
    std::lock_guard<std::mutex> lock(converted.mutex);
    converted.seen.erase(claimed);
  }
  if (!(claimed == input.opened.id) && !Claim(converted, input.opened.id, shown)) return Outcome::kSkipped;
  const auto forget = [&] {
    // A file that failed is as it was, and may be tried again under
    // another name; one left as it is likewise.
    std::lock_guard<std::mutex> lock(converted.mutex);
    converted.seen.erase(input.opened.id);
  };
  LazyOutput out;
  out.job = &job;
  out.input = &input;
  out.progress = progress;
  out.folder_synced_later = folder_synced_later;
  const Step step = ConvertInput(job, input.fd, shown, {WriteLazy, &out, shown, true}, verdict);
  CloseComparison(input, out.compare_fd);
  if (step != Step::kDone) {
    if (out.opened) AbandonOutput(out.output);
    forget();
    return verdict != nullptr && verdict->refused ? Outcome::kRefused : Outcome::kFailed;
  }
  if (!out.opened) {
    forget();
    return Outcome::kUnchanged;
  }
  if (const int error = CommitOutput(out.output); error != 0) {
    Complain(out.output.failed_name.empty() ? shown : out.output.failed_name, error);
    forget();
    return Outcome::kFailed;
  }
  std::lock_guard<std::mutex> lock(converted.mutex);
  converted.seen.try_emplace(out.output.result, shown);
  return Outcome::kConverted;
}

// A file of this size or more converted alone on a terminal shows its progress.
constexpr std::uint64_t kProgressBytes = std::uint64_t{64} << 20;

// -r: every file is judged before any is converted (when the input check
// runs: not with --force or --utf8). A file of up to kJudgeFirstBytes is
// read whole for its judgement, which its conversion then reuses (it is
// read twice, the second time mostly from the cache), when the file is as
// it was when judged; a larger one is judged as it is converted, as a file
// named alone is, and read once.
constexpr std::uint64_t kJudgeFirstBytes = std::uint64_t{16} << 20;

struct TreeResult {
  Outcome outcome = Outcome::kFailed;
  bool judged = false;      // judged whole before the conversion
  bool high = false;        // a byte of 0x80 or more was seen: it may change
  FileState state;          // as judged
  Encoding refused_as = Encoding::kAscii;
  std::string reason;       // why it failed, for the list at the end
};

bool HasHighByte(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (data[i] >= 0x80) return true;
  return false;
}

void JudgeTreeFile(const Job& job, const TreeFile& file, int folder_fd, TreeResult& result) {
  if (file.folder >= 0 && file.size > kJudgeFirstBytes) return;
  int fd = -1;
  FileState opened;
  if (const int error = OpenTreeFile(folder_fd, file, fd, opened); error != 0) {
    Complain(file.shown, error);
    result.reason = Reason(error);
    result.outcome = Outcome::kFailed;
    result.judged = true;  // not converted either
    return;
  }
  if (opened.size > kJudgeFirstBytes) {
    CloseTreeFile(fd);
    return;
  }
  // One buffer per thread: a tree's many small files each allocating one
  // would map and unmap it every time.
  constexpr std::size_t kBlock = std::size_t{1} << 18;
  thread_local const AlignedBuffer block = NewAlignedBuffer(kBlock);
  const Encoding source = ModeSource(job.modes.front());
  SightingWatch watch = WatchFor(job.modes);
  JudgeState state;
  StartJudgement(state);
  long got;
  bool high = false;
  while ((got = ReadFd(&fd, block.get(), kBlock)) > 0) {
    FeedAndWatch(state, source, watch, block.get(), static_cast<std::size_t>(got));
    high = high || HasHighByte(block.get(), static_cast<std::size_t>(got));
  }
  FileState now;
  const bool read = got == 0 && StateOfOpen(fd, now) == 0 && now == opened;
  CloseTreeFile(fd);
  // A file that changed while it was read is judged again as it is converted.
  if (!read) return;
  const Judgement verdict = Judge(state, source, true);
  result.judged = true;
  result.state = opened;
  result.high = high;
  if (Refuses(job.modes, verdict)) {
    PrintError("varnu: " + RefusalLine(job, file.shown, verdict, watch.seen, false) + "\n");
    result.outcome = Outcome::kRefused;
    result.refused_as = RefusedAs(verdict);
    result.reason = std::string("refused (") + EncodingName(result.refused_as) + ")";
  } else {
    result.outcome = Outcome::kConverted;  // to be
  }
}

void ConvertTreeFile(const Job& job, const TreeFile& file, int folder_fd, TreeResult& result,
                     ConvertedFiles& converted, Progress& progress) {
  // A file not read here counts as done for the progress line.
  const auto passed = [&] { progress.bytes_done.fetch_add(file.size, std::memory_order_relaxed); };
  if (result.judged && result.outcome != Outcome::kConverted) return passed();  // refused, or failed
  if (result.judged && !result.high) {
    // Bytes below 0x80 alone: every mode leaves them as they are.
    FileState now;
    if (StateAt(folder_fd, file, now) == 0 && now == result.state) {
      result.outcome = Outcome::kUnchanged;
      return passed();
    }
    result.judged = false;
  }
  // Claimed before it is opened: a second name of the file (a hard link)
  // converted by another thread meanwhile is skipped, not waited for.
  const bool claimed = !(file.id == FileId{});
  if (claimed && !Claim(converted, file.id, file.shown)) {
    result.outcome = Outcome::kSkipped;
    return passed();
  }
  InPlaceInput input;
  const int error = OpenTreeInPlace(folder_fd, file, input);
  if (error != 0) {
    if (claimed) {
      std::lock_guard<std::mutex> lock(converted.mutex);
      converted.seen.erase(file.id);
    }
    Complain(file.shown, error);
    result.outcome = Outcome::kFailed;
    result.reason = Reason(error);
    return passed();
  }
  Job alone = job;
  alone.options.threads = 1;
  // A small file's blocks (the stream's, and the comparison's) need not be
  // larger than the file: fewer pages mapped and touched per file.
  const std::uint64_t pages = (input.opened.size + 4096) / 4096 * 4096;
  alone.options.block_size = static_cast<std::size_t>(std::min<std::uint64_t>(job.options.block_size, pages));
  // The judgement made before holds for the file as it was then.
  if (result.judged && input.opened == result.state) alone.force = true;
  Verdict verdict;
  result.outcome =
      ConvertInPlace(alone, input, file.shown, converted, &progress.bytes_done, folder_fd >= 0, file.id, &verdict);
  if (result.outcome == Outcome::kRefused) {
    result.refused_as = verdict.encoding;
    result.reason = std::string("refused (") + EncodingName(verdict.encoding) + ")";
  }
  if (result.outcome == Outcome::kFailed) result.reason = "not converted (see above)";
  CloseInPlaceInput(input);
}

std::string Counted(std::uint64_t n, const char* one, const char* many) {
  return Thousands(n) + " " + (n == 1 ? one : many);
}

int ConvertTree(const Job& job, const std::vector<std::string>& names, bool quiet) {
  Tree tree;
  const std::string suffix = job.backup.empty() ? "~" : job.backup;
  for (const std::string& name : names) {
    if (IsFolder(name))
      WalkTree(name, suffix, tree);
    else
      tree.files.push_back({-1, name, name, 0, {}});
  }
  std::uint64_t bytes = 0;
  for (const TreeFile& file : tree.files) bytes += file.size;

  const int threads = job.options.threads;
  std::vector<TreeResult> results(tree.files.size());
  std::vector<bool> gone;
  std::vector<TreeProblem> problems;
  ConvertedFiles converted;
  {
    Progress progress(!quiet, tree.files.size(), bytes);
    if (!job.force && !job.utf8) {
      progress.judging = true;
      ForEachTreeFile(tree, threads, [&](std::size_t i, int fd) {
        JudgeTreeFile(job, tree.files[i], fd, results[i]);
        progress.files_done.fetch_add(1, std::memory_order_relaxed);
        return false;
      }, gone, problems);
      progress.files_done = 0;
      progress.judging = false;
      for (std::size_t i = 0; i < gone.size(); ++i)
        if (gone[i]) results[i].judged = true;  // its folder is listed
    }
    std::vector<bool> gone_later;
    ForEachTreeFile(tree, threads, [&](std::size_t i, int fd) {
      ConvertTreeFile(job, tree.files[i], fd, results[i], converted, progress);
      progress.files_done.fetch_add(1, std::memory_order_relaxed);
      return results[i].outcome == Outcome::kConverted;
    }, gone_later, problems);
    for (std::size_t i = 0; i < gone_later.size(); ++i)
      if (gone_later[i]) results[i].outcome = Outcome::kFailed;
  }

  std::uint64_t done = 0, unchanged = 0, refused = 0, skipped = tree.skipped, failed = 0;
  std::uint64_t refused_as[kEncodingCount] = {};
  std::string list;
  for (const TreeProblem& problem : tree.problems) list += "  " + problem.shown + ": " + problem.reason + "\n";
  for (const TreeProblem& problem : problems) list += "  " + problem.shown + ": " + problem.reason + "\n";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const TreeResult& r = results[i];
    switch (r.outcome) {
      case Outcome::kConverted: ++done; break;
      case Outcome::kUnchanged: ++unchanged; break;
      case Outcome::kSkipped: ++skipped; break;
      case Outcome::kRefused:
        ++refused;
        ++refused_as[static_cast<int>(r.refused_as)];
        list += "  " + tree.files[i].shown + ": " + r.reason + "\n";
        break;
      case Outcome::kFailed:
        ++failed;
        if (!r.reason.empty()) list += "  " + tree.files[i].shown + ": " + r.reason + "\n";
        break;
    }
  }
  const std::uint64_t listed = tree.problems.size() + problems.size() + refused + failed;
  if (!list.empty()) PrintError("varnu: not converted:\n" + list);
  if (!quiet) {
    std::string line = "varnu: " + Counted(done, "file", "files") + " converted, " + Thousands(unchanged) +
                       " unchanged, " + Thousands(refused) + " refused";
    std::string kinds;
    for (int e = 0; e < kEncodingCount; ++e)
      if (refused_as[e] > 0)
        kinds += (kinds.empty() ? "" : ", ") + Thousands(refused_as[e]) + " " + EncodingName(static_cast<Encoding>(e));
    if (!kinds.empty()) line += " (" + kinds + ")";
    line += ", " + Thousands(skipped) + " skipped";
    if (failed > 0) line += ", " + Thousands(failed) + " failed";
    PrintError(line + "\n");
  }
  return listed > 0 ? 1 : 0;
}

}  // namespace

int InPlace(const Job& job, const std::vector<std::string>& files, bool quiet) {
  if (job.recursive) return ConvertTree(job, files, quiet);
  int status = 0;
  ConvertedFiles converted;
  for (const std::string& file : files) {
    InPlaceInput input;
    if (const int error = OpenInPlaceInput(file, input); error != 0) {
      Complain(file, error);
      status = 1;
      continue;
    }
    Progress progress(!quiet && input.opened.size >= kProgressBytes, 0, input.opened.size);
    if (ConvertInPlace(job, input, file, converted, &progress.bytes_done) == Outcome::kFailed) status = 1;
    CloseInPlaceInput(input);
  }
  return status;
}

}  // namespace varnu::cli
