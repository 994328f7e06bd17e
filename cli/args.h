#pragma once
// The command line of `varnu`, parsed into a plain record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/assigned_codes.h"

namespace varnu::cli {

enum class Action { kConvert, kCheck, kDetect, kList, kHelp, kVersion };

enum class ArgumentError {
  kNone,
  kMissingMode,
  kBadMode,
  kUnknownOption,
  kMissingValue,   // an option that takes a value came last
  kBadJobs,
  kOutputWithInPlace,
  kInPlaceWithoutFiles,
  kInPlaceStandardInput,
  kCheckWithOutput,  // --check writes nothing: no -o or --in-place
  kUtf8Mode,         // --utf8 with a mode other than 3, 4 and the phrase conversions
  kChainMismatch,    // one mode of a chain writes a page the next does not read
  kBackupWithoutInPlace,
  kDetectWithOutput,  // --detect writes nothing: no -o or --in-place
  kBadBackup,         // --backup= with an empty suffix or one with a slash
  kRecursiveWithoutInPlace,
  kFromWithoutTo,     // -f or -t alone
  kUnknownPage,       // -f or -t names no code page varnu knows
  kUtf8Page,          // -f or -t names UTF-8: iconv's job
  kNotThisBig5,       // -f or -t names BIG5-HKSCS, which is not code page 950
  kNotReadPage,       // -f or -t names an encoding that no mode reads or writes: iconv's job
  kSamePage,          // -f and -t name the same code page
  kModeWithFromTo,    // a MODE beside -f and -t
  kUtf8TakesMode,     // --utf8 FILE MODE: the mode is --utf8's value
  kNoConfig,          // -c CONFIG, as OpenCC's command takes
  kResizeWithoutPhrases,  // --resize with no phrase conversion in the chain
  kResizeInPlaceCheck,    // --resize with --check or --strict, which compare in place
};

struct Arguments {
  Action action = Action::kConvert;
  std::vector<std::int32_t> modes;     // MODE as given: one mode, or several applied in order
  std::vector<std::string> files;  // "-" is standard input; none means standard input
  std::string output;              // -o; empty: standard output
  bool utf8 = false;               // --utf8 MODE: the text is UTF-8 (modes 3, 4 and the phrase conversions)
  bool in_place = false;
  bool force = false;              // convert text that looks like another encoding
  bool strict = false;             // fail where a unit would become a filler, "??" or "?"
  bool resize = false;             // phrase conversions write OpenCC's answer, whatever its length
  std::string backup;              // --backup[=SUFFIX] with --in-place; empty: none
  bool recursive = false;          // -r: --in-place, --check and --detect take the files under folders named
  bool quiet = false;              // -q: no summary or progress line
  std::string from, to;            // -f and -t as given
  int jobs = 1;                    // 0: one per core
  ArgumentError error = ArgumentError::kNone;
  std::string culprit;             // the argument that the error is about
};

inline constexpr int kMaxJobs = 64;
// Most modes in one chain (`4,1`).
inline constexpr std::size_t kMaxChain = 8;

// Phrase conversions (VarnuPhrases, VarnuPhrasesUtf8) stand in a chain
// beside the modes, named as OpenCC names them ("s2t"); inside the command
// each is the number kPhraseModes + its VarnuConversion value, which no user
// types.
inline constexpr std::int32_t kPhraseModes = 100;
constexpr bool IsPhraseMode(std::int32_t mode) { return mode > kPhraseModes; }
constexpr std::int32_t PhraseConversion(std::int32_t mode) { return mode - kPhraseModes; }
// The phrase conversions there are, as modes.
std::vector<std::int32_t> PhraseModes();

// The mode named by `text`: its digit, a constant name in any letter case,
// or a phrase conversion's name (tables/conversions.h); 0 when it names none.
std::int32_t ParseMode(std::string_view text);

// The modes of a comma-separated list of modes ("4,1", "GBKSToC,GBKToBIG5"),
// at most kMaxChain of them; empty when any of them names no mode.
std::vector<std::int32_t> ParseModeChain(std::string_view text);

// The code page that a mode reads and the one it writes.
CodePage ModeSource(std::int32_t mode);
CodePage ModeTarget(std::int32_t mode);
// Whether --utf8 converts with `mode`: modes 3 and 4 and the phrase conversions.
bool ModeReadsUtf8(std::int32_t mode);

// How a mode of a chain is written for the user: "4" for mode 4, "s2t" for
// a phrase conversion.
std::string ModeLabel(std::int32_t mode);
// "mode 4", "s2t".
std::string ModeWords(std::int32_t mode);

// The constant name of a mode, or the phrase conversion's name.
const char* ModeName(std::int32_t mode);
// What a mode converts, in a few words.
const char* ModeSummary(std::int32_t mode);

Arguments ParseArguments(const std::vector<std::string>& args);

// The one-line message for a parse error (without the program name).
std::string DescribeError(const Arguments& arguments);

}  // namespace varnu::cli
