// The reference for the command tests: reads all of standard input, converts
// each NUL-separated string with one Varnu call on the whole buffer, writes
// the result. No blocks, no cuts. MODE u3 or u4 calls VarnuUtf8 instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "varnu.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const bool utf8 = argv[1][0] == 'u';
  const int mode = std::atoi(argv[1] + (utf8 ? 1 : 0));
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<unsigned char> text;
  unsigned char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) text.insert(text.end(), chunk, chunk + got);
  const std::size_t size = text.size();
  text.push_back(0);
  for (std::size_t start = 0; start <= size; start += std::strlen(reinterpret_cast<char*>(&text[start])) + 1)
    utf8 ? VarnuUtf8(&text[start], mode) : Varnu(&text[start], mode);
  return std::fwrite(text.data(), 1, size, stdout) == size ? 0 : 1;
}
