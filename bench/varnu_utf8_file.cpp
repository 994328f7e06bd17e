// The whole-process figure of VarnuUtf8: reads FILE, converts it in place by
// mode 3 or 4 and writes it to standard output, as a command would.
//   varnu_utf8_file MODE FILE
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "varnu.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: varnu_utf8_file MODE FILE\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[2], "rb");
  if (in == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::vector<unsigned char> text;
  unsigned char block[1 << 16];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) text.insert(text.end(), block, block + n);
  std::fclose(in);
  const std::size_t size = text.size();
  text.push_back(0);
  if (VarnuUtf8(text.data(), std::atoi(argv[1])) != 1) {
    std::fprintf(stderr, "varnu_utf8_file: mode %s is not 3 or 4\n", argv[1]);
    return 2;
  }
  // A NUL in the file ends the string there; the rest is written as read.
  return std::fwrite(text.data(), 1, size, stdout) == size && std::fflush(stdout) == 0 ? 0 : 1;
}
