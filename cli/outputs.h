#pragma once
// The three ways the command writes: to standard output, to one output file,
// and over each input file in place.
#include <string>
#include <vector>

#include "cli/convert_file.h"

namespace varnu::cli {

// Each returns the exit status.
int ToStandardOutput(const Job& job, const std::vector<std::string>& files);
int ToOutputFile(const Job& job, const std::vector<std::string>& files, const std::string& target);
int InPlace(const Job& job, const std::vector<std::string>& files);

}  // namespace varnu::cli
