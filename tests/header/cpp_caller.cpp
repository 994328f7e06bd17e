// A C++ caller: char buffers convert without a cast, the plain and the
// prefixed mode names are the same numbers.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "varnu.h"

constexpr int kPlain[] = {GBKToBIG5, BIG5ToGBK, GBKCToS, GBKSToC, BIG5ToGBKS, GBKToSJIS, SJISToGBK};
constexpr int kPrefixed[] = {VarnuGBKToBIG5,  VarnuBIG5ToGBK,  VarnuGBKCToS,  VarnuGBKSToC,
                             VarnuBIG5ToGBKS, VarnuGBKToSJIS, VarnuSJISToGBK};
static_assert(std::size(kPlain) == std::size(kPrefixed));
constexpr bool SameNumbers() {
  for (std::size_t i = 0; i < std::size(kPlain); ++i)
    if (kPlain[i] != static_cast<int>(i) + 1 || kPrefixed[i] != static_cast<int>(i) + 1) return false;
  return true;
}
static_assert(SameNumbers());

int main() {
  int failures = 0;
  char array[] = "\xB9\xFA";
  std::string text = "a\xB9\xFA";
  if (Varnu(array, GBKToBIG5) != 1 || std::strcmp(array, "\xB0\xEA") != 0) ++failures;
  if (Varnu(text.data(), VarnuGBKToBIG5) != 1 || text != "a\xB0\xEA") ++failures;
  char* null_text = nullptr;
  // A null pointer of any spelling reaches the plain entry.
  if (Varnu(null_text, 8) != 0 || Varnu(null_text, 1) != 1) ++failures;
  if (Varnu(nullptr, 8) != 0 || Varnu(NULL, 1) != 1 || Varnu(0, 1) != 1) ++failures;
  unsigned char plain[] = "\xB9\xFA";
  if (Varnu(plain, GBKToBIG5) != 1 || plain[0] != 0xB0) ++failures;
  std::string utf8 = "\xE7\x99\xBC";  // U+767C, U+53D1 in mode 3
  if (VarnuUtf8(utf8.data(), GBKCToS) != 1 || utf8 != "\xE5\x8F\x91") ++failures;
  if (VarnuUtf8(nullptr, 8) != 0 || VarnuUtf8(NULL, 3) != 1) ++failures;
  if (failures) std::puts("the char* overload did not convert as Varnu does");
  return failures != 0;
}
