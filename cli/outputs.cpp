#include "cli/outputs.h"

#include "cli/files.h"

namespace varnu::cli {

int ToStandardOutput(const Job& job, const std::vector<std::string>& files) {
  int status = 0;
  for (const std::string& file : files) {
    int out_fd = StandardOutput();
    const Step step = ConvertFile(job, file, {WriteFd, &out_fd, "standard output", false});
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
    if (ConvertFile(job, file, {WriteOutput, &output, target, !output.temporary.empty()}) != Step::kDone) {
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
    if (ConvertFile(job, file, {WriteOutput, &output, file, true}) != Step::kDone) {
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

}  // namespace varnu::cli
