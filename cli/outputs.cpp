#include "cli/outputs.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "cli/files.h"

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
    Complain(InputName(file), errno);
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

struct Converted {
  FileId id;
  std::string name;
};

// Converts one file where it stands; 0, or the exit status 1. `converted`
// holds every file converted so far, by the file it was and the file it is
// now: a file named twice (or through a link) is converted once.
int ConvertInPlace(const Job& job, const std::string& file, std::vector<Converted>& converted) {
  InPlaceInput input;
  if (const int error = OpenInPlaceInput(file, input); error != 0) {
    Complain(file, error);
    return 1;
  }
  const auto seen = std::find_if(converted.begin(), converted.end(),
                                 [&](const Converted& c) { return c.id == input.opened.id; });
  if (seen != converted.end()) {
    // Converting it again would convert the converted text.
    PrintError("varnu: " + file + ": already converted as " + seen->name + "; skipped\n");
    CloseInPlaceInput(input);
    return 0;
  }
  Output output;
  int error = OpenInPlaceOutput(input, job.backup, output);
  if (error == 0) {
    if (ConvertInput(job, input.fd, file, {WriteOutput, &output, file, true}) != Step::kDone) {
      AbandonOutput(output);
      CloseInPlaceInput(input);
      return 1;
    }
    error = CommitOutput(output);
  }
  CloseInPlaceInput(input);
  if (error != 0) {
    Complain(output.failed_name.empty() ? file : output.failed_name, error);
    return 1;
  }
  // Only a converted file is remembered: one that failed is as it was, and
  // may be tried again under another name.
  converted.push_back({input.opened.id, file});
  converted.push_back({output.result, file});
  return 0;
}


// The regular files under `folder`, in name order at each level; symbolic
// links are not followed, to files or to folders. A folder that cannot be
// read is reported and left out.
void CollectFiles(const std::string& folder, std::vector<std::string>& files, int& status) {
  namespace fs = std::filesystem;
  const std::u8string utf8(folder.begin(), folder.end());
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(fs::path(utf8), error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  if (error) {
    Complain(folder, error.value());
    status = 1;
    return;
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    const fs::file_status kind = fs::symlink_status(entry, error);
    const std::u8string name = entry.u8string();
    const std::string path(name.begin(), name.end());
    if (fs::is_directory(kind))
      CollectFiles(path, files, status);
    else if (fs::is_regular_file(kind))
      files.push_back(path);
  }
}

}  // namespace

int InPlace(const Job& job, const std::vector<std::string>& files) {
  int status = 0;
  std::vector<Converted> converted;
  if (!job.recursive) {
    for (const std::string& file : files) status |= ConvertInPlace(job, file, converted);
    return status;
  }
  // --recursive: the files under each folder named, and the files named.
  std::vector<std::string> all;
  for (const std::string& file : files) {
    std::error_code error;
    const std::u8string utf8(file.begin(), file.end());
    if (std::filesystem::is_directory(std::filesystem::symlink_status(std::filesystem::path(utf8), error)))
      CollectFiles(file, all, status);
    else
      all.push_back(file);
  }
  std::vector<std::string> failed;
  for (const std::string& file : all)
    if (ConvertInPlace(job, file, converted) != 0) failed.push_back(file);
  if (!failed.empty()) {
    std::string list = "varnu: " + std::to_string(failed.size()) + " of " + std::to_string(all.size()) +
                       (all.size() == 1 ? " file" : " files") + " not converted:";
    for (const std::string& file : failed) list += " " + file;
    PrintError(list + "\n");
    status = 1;
  }
  return status;
}

}  // namespace varnu::cli
