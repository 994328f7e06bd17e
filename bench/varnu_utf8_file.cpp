// The whole-process figure of VarnuUtf8: converts FILE by mode 3 or 4 and
// writes it to standard output, as a command would, a block at a time.
//   varnu_utf8_file MODE FILE
// A block ends before a three-byte lead whose character it cuts; those bytes
// start the next block, so the result is that of one call on the whole file
// (which holds no NUL).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "varnu.h"

namespace {

constexpr std::size_t kBlock = 1 << 18;
unsigned char buffer[kBlock + 1];

bool WriteAll(const unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(1, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int mode = argc == 3 ? std::atoi(argv[1]) : 0;
  if (mode != 3 && mode != 4) {
    std::fprintf(stderr, "usage: varnu_utf8_file 3|4 FILE\n");
    return 2;
  }
  const int fd = open(argv[2], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::size_t held = 0;  // bytes carried from the last block
  for (;;) {
    const ssize_t got = read(fd, buffer + held, kBlock - held);
    if (got < 0) {
      std::perror(argv[2]);
      return 1;
    }
    const std::size_t n = held + static_cast<std::size_t>(got);
    std::size_t cut = n;
    if (got > 0) {  // not the end: keep a lead that the block cuts off from its continuation bytes
      for (std::size_t k = n >= 2 ? n - 2 : 0; k < n; ++k)
        if ((buffer[k] & 0xF0) == 0xE0) cut = k;
    }
    const unsigned char kept = buffer[cut];
    buffer[cut] = 0;
    VarnuUtf8(buffer, mode);
    buffer[cut] = kept;
    if (!WriteAll(buffer, cut)) return 1;
    held = n - cut;
    std::memmove(buffer, buffer + cut, held);
    if (got == 0) break;
  }
  close(fd);
  return 0;
}
