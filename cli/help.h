#pragma once
// The command's help text and list of modes.
#include <string>

namespace varnu::cli {

// One line per mode: number, name and what it converts.
std::string ModeList();
// What --help prints.
std::string HelpText();

}  // namespace varnu::cli
