#include "cli/check_files.h"

#include <cerrno>
#include <cstdio>

#include "cli/args.h"
#include "cli/files.h"
#include "cli/inspect.h"

namespace varnu::cli {

namespace {

// --check: converts into nothing, comparing each unit with what the modes
// make of it.
struct CheckedInput {
  int fd = -1;
  std::vector<std::uint8_t> pending;  // input read and not yet compared
  std::size_t compared = 0;
  bool utf8 = false;
  UnitTally tally;
  Utf8Tally utf8_tally;
  JudgeState judged;
};

long ReadChecked(void* context, std::uint8_t* buffer, std::size_t size) {
  CheckedInput& input = *static_cast<CheckedInput*>(context);
  const long got = ReadFd(&input.fd, buffer, size);
  if (got > 0) {
    input.pending.insert(input.pending.end(), buffer, buffer + got);
    FeedJudgement(input.judged, buffer, static_cast<std::size_t>(got));
  }
  return got;
}

int CompareChecked(void* context, const std::uint8_t* buffer, std::size_t size) {
  CheckedInput& input = *static_cast<CheckedInput*>(context);
  const std::uint8_t* in = input.pending.data() + input.compared;
  if (input.utf8)
    for (std::size_t i = 0; i < size; ++i) FeedUtf8(input.utf8_tally, in[i], buffer[i]);
  else
    for (std::size_t i = 0; i < size; ++i) Feed(input.tally, in[i], buffer[i]);
  input.compared += size;
  if (input.compared >= kSampleBytes) {
    input.pending.erase(input.pending.begin(), input.pending.begin() + input.compared);
    input.compared = 0;
  }
  return 0;
}

std::string ModesText(const Job& job) {
  std::string modes;
  for (std::int32_t mode : job.modes) {
    if (!modes.empty()) modes += ',';
    modes += ModeLabel(mode);
  }
  return modes;
}

std::string Utf8CheckReport(const Job& job, const std::string& name, const Utf8Tally& tally) {
  std::string text = name + ": mode " + ModesText(job) + " reads UTF-8\n";
  text += "  " + std::to_string(tally.characters) + " characters of more than one byte: " +
          std::to_string(tally.changed) + " changed, " +
          std::to_string(tally.characters - tally.changed) + " left as they are\n";
  if (tally.ill_formed == 0) return text + "  every sequence is well-formed UTF-8\n";
  text += "  " + std::to_string(tally.ill_formed) + " ill-formed sequences, left as they are, the first at";
  for (std::size_t i = 0; i < tally.first_ill_formed.size(); ++i) {
    const Position& at = tally.first_ill_formed[i];
    text += i == 0 ? " " : ", ";
    text += std::to_string(at.line) + ":" + std::to_string(at.column);
  }
  return text + "\n";
}

std::string CheckReport(const Job& job, const std::string& name, const UnitTally& tally) {
  const std::string page = PageName(tally.page);
  const std::string modes = ModesText(job);
  std::string text = name + ": mode " + modes + " reads " + page + "\n";
  text += "  " + std::to_string(tally.units) + " units: " + std::to_string(tally.changed) +
          " changed, " + std::to_string(tally.kept) + " left as they are, " +
          std::to_string(tally.marked) + " turned into the filler, \"??\" or \"?\"\n";
  if (tally.not_codes == 0) return text + "  every unit is a " + page + " code\n";
  text += "  " + std::to_string(tally.not_codes) + " no " + page + " codes, the first at";
  for (std::size_t i = 0; i < tally.first_not_codes.size(); ++i) {
    const Position& at = tally.first_not_codes[i];
    text += i == 0 ? " " : ", ";
    text += std::to_string(at.line) + ":" + std::to_string(at.column);
  }
  return text + "\n";
}

// "GBK (sure: 97 %)"
std::string Likely(const Judgement& judged) {
  return std::string(EncodingName(judged.likely)) + " (sure: " + std::to_string(judged.confidence) + " %)";
}

}  // namespace

int DetectFiles(const std::vector<std::string>& files) {
  int status = 0;
  constexpr std::size_t kBlock = std::size_t{1} << 18;
  std::vector<std::uint8_t> block(kBlock);
  for (const std::string& file : files) {
    int fd = OpenInput(file);
    if (fd < 0) {
      Complain(InputName(file), errno);
      status = 1;
      continue;
    }
    JudgeState state;
    StartJudgement(state);
    long got;
    while ((got = ReadFd(&fd, block.data(), kBlock)) > 0)
      FeedJudgement(state, block.data(), static_cast<std::size_t>(got));
    const int error = errno;
    CloseInput(fd);
    if (got < 0) {
      Complain(InputName(file), error);
      status = 1;
      continue;
    }
    const Judgement judged = Judge(state, Encoding::kGbk, true);
    std::string line = InputName(file) + ": " + Likely(judged);
    const std::string modes = ModesReading(judged.likely);
    if (judged.likely == Encoding::kAscii)
      line += ", which every mode leaves as it is";
    else if (!modes.empty())
      line += ", read by " + modes;
    else
      line += ", read by no mode: convert it first with iconv -f " +
              std::string(IconvEncodingName(judged.likely)) + " -t GBK";
    std::fputs((line + "\n").c_str(), stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("standard output", errno);
    return 1;
  }
  return status;
}

int CheckFiles(const Job& job, const std::vector<std::string>& files) {
  int status = 0;
  StreamOptions options = job.options;
  options.threads = 1;  // the comparison reads what the reads recorded
  for (const std::string& file : files) {
    CheckedInput input;
    input.fd = OpenInput(file);
    if (input.fd < 0) {
      Complain(InputName(file), errno);
      status = 1;
      continue;
    }
    input.utf8 = job.utf8;
    StartJudgement(input.judged);
    input.tally = NewTally(SourcePage(job.modes.front()), job.modes.back());
    const std::vector<StreamMode> modes = StreamModesOf(job);
    const StreamResult result = ConvertChain(modes.data(), modes.size(), ReadChecked,
                                             &input, CompareChecked, &input, options);
    CloseInput(input.fd);
    if (result.status != StreamStatus::kOk) {
      Complain(InputName(file), result.error);
      status = 1;
      continue;
    }
    if (job.utf8) {
      FinishUtf8Tally(input.utf8_tally);
      std::fputs(Utf8CheckReport(job, InputName(file), input.utf8_tally).c_str(), stdout);
      if (input.utf8_tally.ill_formed != 0) status = 1;
      continue;
    }
    FinishTally(input.tally);
    std::string report = CheckReport(job, InputName(file), input.tally);
    const Judgement judged = Judge(input.judged, EncodingOf(input.tally.page), true);
    if (judged.refused) {
      report += "  would be refused: " + RefusalReason(job.modes, judged) + "\n";
      status = 1;
    } else {
      report += "  would be converted: " + Likely(judged) + "\n";
    }
    std::fputs(report.c_str(), stdout);
    if (input.tally.not_codes != 0) status = 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain("standard output", errno);
    return 1;
  }
  return status;
}

}  // namespace varnu::cli
