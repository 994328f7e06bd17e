#include "cli/args.h"

#include <cctype>
#include <string>

#include "cli/inspect.h"

namespace varnu::cli {

namespace {

struct ModeInfo {
  const char* name;
  const char* summary;
  CodePage source;
  CodePage target;
};

constexpr CodePage kGbk = CodePage::kGbk;
constexpr CodePage kBig5 = CodePage::kBig5;
constexpr CodePage kSjis = CodePage::kSjis;

constexpr ModeInfo kModes[7] = {
    {"GBKToBIG5", "GBK to BIG5; simplified ones that BIG5 holds stay: use 4,1", kGbk, kBig5},
    {"BIG5ToGBK", "BIG5 to GBK, characters keep their form", kBig5, kGbk},
    {"GBKCToS", "traditional to simplified characters, inside GBK", kGbk, kGbk},
    {"GBKSToC", "simplified to traditional characters, inside GBK", kGbk, kGbk},
    {"BIG5ToGBKS", "BIG5 to GBK with simplified characters", kBig5, kGbk},
    {"GBKToSJIS", "GBK to Shift-JIS; what has no code becomes \"??\"", kGbk, kSjis},
    {"SJISToGBK", "Shift-JIS to GBK; a stray byte of 0x80 or more becomes \"?\"", kSjis, kGbk},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A decimal count 0..1024; -1 for anything else.
int ParseJobs(std::string_view text) {
  if (text.empty() || text.size() > 4) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= 1024 ? value : -1;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::int32_t ParseMode(std::string_view text) {
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '7') return text[0] - '0';
  for (int i = 0; i < 7; ++i)
    if (SameIgnoringCase(text, kModes[i].name)) return i + 1;
  return 0;
}

std::vector<std::int32_t> ParseModeChain(std::string_view text) {
  std::vector<std::int32_t> modes;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::int32_t mode = ParseMode(text.substr(0, comma));
    if (mode == 0 || modes.size() == kMaxChain) return {};
    modes.push_back(mode);
    if (comma == std::string_view::npos) return modes;
    text.remove_prefix(comma + 1);
  }
}

CodePage ModeSource(std::int32_t mode) { return kModes[mode - 1].source; }
CodePage ModeTarget(std::int32_t mode) { return kModes[mode - 1].target; }

const char* ModeName(std::int32_t mode) { return kModes[mode - 1].name; }
const char* ModeSummary(std::int32_t mode) { return kModes[mode - 1].summary; }

Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments out;
  bool have_mode = false;
  bool options_done = false;
  std::string utf8_modes;
  auto fail = [&](ArgumentError error, std::string_view culprit) {
    if (out.error == ArgumentError::kNone) {
      out.error = error;
      out.culprit = culprit;
    }
  };
  auto set_modes = [&](const std::string& arg) {
    have_mode = true;
    out.modes = ParseModeChain(arg);
    if (out.modes.empty()) fail(ArgumentError::kBadMode, arg);
  };
  // With --utf8 MODE every operand is a file, wherever --utf8 stands.
  std::vector<std::string> operands;
  auto positional = [&](const std::string& arg) { operands.push_back(arg); };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      positional(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // A value for -o or -j: attached (-oX, --output=X) or the next argument.
    auto value_of = [&](std::string_view short_name, std::string_view long_name,
                        std::string* value) {
      std::string_view text = arg;
      if (text == short_name || text == long_name) {
        if (i + 1 >= args.size()) {
          fail(ArgumentError::kMissingValue, arg);
          return true;
        }
        *value = args[++i];
        return true;
      }
      if (StartsWith(text, short_name) && !StartsWith(text, "--")) {
        *value = text.substr(short_name.size());
        return true;
      }
      if (StartsWith(text, std::string(long_name) + "=")) {
        *value = text.substr(long_name.size() + 1);
        return true;
      }
      return false;
    };
    std::string value;
    if (value_of("-o", "--output", &value)) {
      out.output = value;
      if (value.empty() && out.error == ArgumentError::kNone) fail(ArgumentError::kMissingValue, arg);
    } else if (value_of("-j", "--jobs", &value)) {
      const int jobs = ParseJobs(value);
      if (jobs < 0)
        fail(ArgumentError::kBadJobs, value);
      else
        out.jobs = jobs;
    } else if (value_of("-u", "--utf8", &value)) {
      out.utf8 = true;
      utf8_modes = value;
    } else if (arg == "--in-place" || arg == "-i") {
      out.in_place = true;
    } else if (arg == "--force") {
      out.force = true;
    } else if (arg == "--strict") {
      out.strict = true;
    } else if (arg == "--backup") {
      out.backup = "~";
    } else if (StartsWith(arg, "--backup=")) {
      out.backup = arg.substr(9);
      if (out.backup.empty() || out.backup.find('/') != std::string::npos)
        fail(ArgumentError::kBadBackup, arg);
    } else if (arg == "--detect") {
      out.action = Action::kDetect;
    } else if (arg == "--check") {
      out.action = Action::kCheck;
    } else if (arg == "--list" || arg == "-l") {
      out.action = Action::kList;
    } else if (arg == "--help" || arg == "-h") {
      out.action = Action::kHelp;
    } else if (arg == "--version" || arg == "-V") {
      out.action = Action::kVersion;
    } else if (operands.empty() && std::isdigit(static_cast<unsigned char>(arg[1]))) {
      positional(arg);  // a negative mode such as -1: rejected as a mode
    } else {
      fail(ArgumentError::kUnknownOption, arg);
    }
  }

  std::size_t first_file = 0;
  if (out.utf8) {
    set_modes(utf8_modes);
    for (std::int32_t mode : out.modes)
      if (mode != 3 && mode != 4) fail(ArgumentError::kUtf8Mode, utf8_modes);
  } else if (!operands.empty()) {
    set_modes(operands.front());
    first_file = 1;
  }
  out.files.assign(operands.begin() + static_cast<std::ptrdiff_t>(first_file), operands.end());

  // --detect takes files only.
  if (out.action == Action::kDetect) {
    out.files = operands;
    out.modes.clear();
    if (out.error == ArgumentError::kBadMode) out.error = ArgumentError::kNone;
    if (out.in_place || !out.output.empty())
      fail(ArgumentError::kDetectWithOutput, out.in_place ? "--in-place" : "-o");
    return out;
  }
  // --help, --list and --version need no mode and ignore a wrong one.
  if (out.action != Action::kConvert && out.action != Action::kCheck) {
    if (out.error == ArgumentError::kUtf8Mode) out.error = ArgumentError::kNone;
    if (out.error == ArgumentError::kBadMode) out.error = ArgumentError::kNone;
    return out;
  }
  if (!have_mode) fail(ArgumentError::kMissingMode, "");
  if (out.action == Action::kCheck && (out.in_place || !out.output.empty()))
    fail(ArgumentError::kCheckWithOutput, out.in_place ? "--in-place" : "-o");
  if (out.in_place && !out.output.empty()) fail(ArgumentError::kOutputWithInPlace, "-o");
  if (out.in_place && out.files.empty()) fail(ArgumentError::kInPlaceWithoutFiles, "");
  for (const std::string& file : out.files)
    if (out.in_place && file == "-") fail(ArgumentError::kInPlaceStandardInput, file);
  if (!out.backup.empty() && !out.in_place) fail(ArgumentError::kBackupWithoutInPlace, "--backup");
  // A chain reads each mode's output with the next mode: the pages must
  // meet (UTF-8 chains of modes 3 and 4 always do).
  if (!out.force && !out.utf8)
    for (std::size_t i = 0; i + 1 < out.modes.size(); ++i)
      if (ModeTarget(out.modes[i]) != ModeSource(out.modes[i + 1])) {
        fail(ArgumentError::kChainMismatch,
             std::to_string(out.modes[i]) + "," + std::to_string(out.modes[i + 1]));
        break;
      }
  return out;
}

std::string DescribeError(const Arguments& arguments) {
  const std::string& culprit = arguments.culprit;
  switch (arguments.error) {
    case ArgumentError::kNone: return "";
    case ArgumentError::kMissingMode: return "missing mode";
    case ArgumentError::kBadMode: return "invalid mode '" + culprit + "'";
    case ArgumentError::kUnknownOption: return "unknown option '" + culprit + "'";
    case ArgumentError::kMissingValue: return "option '" + culprit + "' needs a value";
    case ArgumentError::kBadJobs: return "invalid thread count '" + culprit + "' (0 to 1024)";
    case ArgumentError::kOutputWithInPlace: return "-o and --in-place exclude each other";
    case ArgumentError::kInPlaceWithoutFiles: return "--in-place needs at least one file";
    case ArgumentError::kInPlaceStandardInput:
      return "--in-place cannot convert standard input";
    case ArgumentError::kCheckWithOutput: return "--check writes nothing; it takes no " + culprit;
    case ArgumentError::kChainMismatch: {
      const std::int32_t first = culprit[0] - '0';
      const std::int32_t second = culprit[2] - '0';
      return "in the chain, mode " + std::to_string(first) + " writes " +
             PageName(ModeTarget(first)) + " but mode " + std::to_string(second) + " reads " +
             PageName(ModeSource(second)) + " (modes " + culprit +
             " do not meet); pass --force to run it anyway";
    }
    case ArgumentError::kBackupWithoutInPlace: return "--backup keeps the original of --in-place only";
    case ArgumentError::kBadBackup: return "invalid backup suffix in '" + culprit + "'";
    case ArgumentError::kDetectWithOutput: return "--detect writes nothing; it takes no " + culprit;
    case ArgumentError::kUtf8Mode:
      return "--utf8 converts only with mode 3 (GBKCToS) and mode 4 (GBKSToC), or a chain of "
             "them, not '" + culprit + "'";
  }
  return "";
}

}  // namespace varnu::cli
