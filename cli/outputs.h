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
// With job.recursive, the files under each folder named too: judged first,
// then converted, job.options.threads files at a time, each as if named
// alone; a summary line ends it unless `quiet`. A file that the conversion
// leaves as it is is not rewritten.
int InPlace(const Job& job, const std::vector<std::string>& files, bool quiet);

}  // namespace varnu::cli
