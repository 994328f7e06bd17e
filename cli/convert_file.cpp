#include "cli/convert_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "cli/files.h"
#include "cli/inspect.h"

namespace varnu::cli {

void Complain(const std::string& name, int error) {
  PrintError("varnu: " + name + ": " + Reason(error) + "\n");
}

std::string InputName(const std::string& file) { return file == "-" ? "standard input" : file; }

namespace {

// An input whose first kSampleBytes were read ahead for the input check and
// are handed out again before the rest of the file.
struct FreeAligned {
  void operator()(std::uint8_t* p) const { FreePageAligned(p); }
};

// The sample's buffer is page-aligned and not cleared: the kernel copies into
// an aligned destination several times faster, and clearing 1 MiB costs as
// much as reading it.
struct SampledInput {
  int fd = -1;
  std::unique_ptr<std::uint8_t[], FreeAligned> buffer;
  std::size_t size = 0;
  const std::uint8_t* data() const { return buffer.get(); }
  std::size_t handed = 0;
  bool at_end = false;  // the sample is the whole file
};

long ReadSampled(void* context, std::uint8_t* buffer, std::size_t size) {
  SampledInput& input = *static_cast<SampledInput*>(context);
  if (input.handed < input.size) {
    const std::size_t n = std::min(size, input.size - input.handed);
    std::memcpy(buffer, input.data() + input.handed, n);
    input.handed += n;
    return static_cast<long>(n);
  }
  if (input.at_end) return 0;
  return ReadFd(&input.fd, buffer, size);
}

// Reads the sample; 0, or the errno of a failed read.
int ReadSample(SampledInput& input) {
  input.buffer.reset(AllocatePageAligned(kSampleBytes));
  std::size_t size = 0;
  while (size < kSampleBytes) {
    const long got = ReadFd(&input.fd, input.buffer.get() + size, kSampleBytes - size);
    if (got < 0) return errno != 0 ? errno : EIO;
    if (got == 0) {
      input.at_end = true;
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  input.size = size;
  return 0;
}

// Why the sample is plainly not text of the page that the first mode reads,
// as the rest of the message line; empty when it may be.
std::string RefusalReason(const Job& job, const SampledInput& input) {
  if (job.utf8) {
    const std::uint8_t* data = input.data();
    const Utf8Facts facts = ExamineUtf8(data, input.size, input.at_end);
    if (facts.well_formed) return "";
    const Position at = PositionOf(data, facts.valid_bytes);
    return "is not well-formed UTF-8 (--utf8 reads UTF-8): the first ill-formed sequence is at " +
           std::to_string(at.line) + ":" + std::to_string(at.column) +
           "; see varnu --check --utf8, or pass --force";
  }
  const CodePage page = SourcePage(job.modes.front());
  const std::string page_name = PageName(page);
  const std::string reads =
      " (mode " + std::to_string(job.modes.front()) + " reads " + page_name + ")";
  const SampleVerdict judged =
      JudgeSample(input.data(), input.size, input.at_end, page);
  if (judged.verdict == Verdict::kUtf8) {
    // Modes 3 and 4 also read UTF-8 itself: point there before iconv.
    std::string chain;
    bool utf8_chain = true;
    for (std::int32_t mode : job.modes) {
      utf8_chain = utf8_chain && (mode == 3 || mode == 4);
      if (!chain.empty()) chain += ',';
      chain += std::to_string(mode);
    }
    const std::string own = utf8_chain ? "; for UTF-8 text use --utf8 " + chain : "";
    return "looks like UTF-8, not " + page_name + reads + own + "; convert it first with iconv -f UTF-8 -t " +
           IconvName(page) + ", or pass --force";
  }
  if (judged.verdict == Verdict::kNotCodes)
    return "does not look like " + page_name + reads + ": " +
           std::to_string(judged.tally.not_codes) + " of its first " +
           std::to_string(judged.tally.units) + " units are no " + page_name +
           " codes; see varnu --check, or pass --force";
  return "";
}

}  // namespace

Step ConvertInput(const Job& job, int fd, const std::string& name, const Destination& to) {
  SampledInput input;
  input.fd = fd;
  if (const int error = ReadSample(input); error != 0) {
    Complain(name, error);
    return Step::kInputFailed;
  }
  if (!job.force) {
    const std::string reason = RefusalReason(job, input);
    if (!reason.empty()) {
      PrintError("varnu: " + name + ": " + reason + "\n");
      return Step::kInputFailed;
    }
  }
  const StreamResult result = ConvertChain(job.modes.data(), job.modes.size(), ReadSampled, &input,
                                           to.write, to.context, job.options);
  switch (result.status) {
    case StreamStatus::kOk: return Step::kDone;
    case StreamStatus::kReadFailed: Complain(name, result.error); return Step::kInputFailed;
    case StreamStatus::kWriteFailed: Complain(to.name, result.error); return Step::kOutputFailed;
  }
  return Step::kDone;
}

Step ConvertFile(const Job& job, const std::string& file, const Destination& to) {
  const int fd = OpenInput(file);
  if (fd < 0) {
    Complain(InputName(file), errno);
    return Step::kInputFailed;
  }
  const Step step = ConvertInput(job, fd, InputName(file), to);
  CloseInput(fd);
  return step;
}

}  // namespace varnu::cli
