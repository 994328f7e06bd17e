#pragma once
// --check: what the modes would do to each file, written to standard output.
#include <string>
#include <vector>

#include "cli/convert_file.h"

namespace varnu::cli {

// Returns the exit status: 0 when every file is text of the page the first
// mode reads, 1 otherwise or when a file cannot be read.
int CheckFiles(const Job& job, const std::vector<std::string>& files);

// --detect: for each file, the encoding the judgement finds most likely, how
// sure it is, and the modes that read it. Returns 0, or 1 when a file cannot
// be read.
int DetectFiles(const std::vector<std::string>& files);

// --check -r and --detect -r: the same for every file under the folders
// named (as -r finds them), `threads` files at a time: one line per file,
// then the totals by verdict. Return 1 when a file or folder cannot be read
// (--check: or a file would be refused), else 0.
int CheckTree(const Job& job, const std::vector<std::string>& names);
int DetectTree(const std::vector<std::string>& names, int threads);

}  // namespace varnu::cli
