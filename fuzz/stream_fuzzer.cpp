// Fuzzes the command's streaming unit: the converted stream equals one
// whole-buffer Varnu call per NUL-separated string, whatever the block size,
// the thread count and the sizes in which reads come; a failing read or
// write stops the stream after output that is a prefix of the right one.
//
// Input: 6 control bytes, then the stream.
//   0     mode (1..7)
//   1, 2  block size, 1..1024
//   3     threads: 1, or 2..3 when the low two bits are 0; bits 5..7, when
//         not 0, a second mode run after the first as a chain (the pipe of
//         the two is then the reference)
//   4, 5  seed of the read sizes; bit 7 of byte 4 fails a read, bit 6 of
//         byte 4 fails a write, after a number of bytes that byte 5 sets
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cli/stream.h"
#include "fuzz/guarded_text.h"
#include "tables/conversions.h"
#include "varnu.h"

namespace varnu_fuzz {
namespace {

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint32_t rng;
  long fail_at = -1;  // fail the read that would pass this offset
};

long ReadSome(void* context, std::uint8_t* buffer, std::size_t want) {
  auto& s = *static_cast<Source*>(context);
  if (s.fail_at >= 0 && s.at + want > static_cast<std::size_t>(s.fail_at)) {
    errno = EIO;
    return -1;
  }
  s.rng = s.rng * 1103515245u + 12345u;
  std::size_t n = 1 + (s.rng >> 16) % 97;  // short reads, as pipes give them
  if ((s.rng >> 8) % 4 == 0) n = want;
  n = std::min({n, want, s.size - s.at});
  std::memcpy(buffer, s.data + s.at, n);
  s.at += n;
  return static_cast<long>(n);
}

struct Sink {
  Bytes out;
  long fail_after = -1;  // fail the write that would pass this many bytes
  bool failed = false;
  bool wrote_after_failure = false;
};

int WriteAll(void* context, const std::uint8_t* buffer, std::size_t size) {
  auto& s = *static_cast<Sink*>(context);
  if (s.failed) s.wrote_after_failure = true;
  if (s.fail_after >= 0 && s.out.size() + size > static_cast<std::size_t>(s.fail_after)) {
    s.failed = true;
    errno = ENOSPC;
    return -1;
  }
  s.out.insert(s.out.end(), buffer, buffer + size);
  return 0;
}

// Each NUL-separated string converted on its own, in an exact guarded buffer.
Bytes ConvertEachString(const std::uint8_t* data, std::size_t size, int mode) {
  Bytes out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < size && data[end] != 0) ++end;
    GuardedText t(data + start, end - start);
    t.Seal();
    Varnu(t.text(), mode);
    t.Unseal();
    t.CheckFrame();
    const Bytes s = t.String();
    out.insert(out.end(), s.begin(), s.end());
    if (end == size) return out;
    out.push_back(0);
    start = end + 1;
  }
}

}  // namespace
}  // namespace varnu_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnu_fuzz;
  if (size < 6) return 0;
  const int mode = data[0] % varnu::kModeCount + 1;
  varnu::cli::StreamOptions options;
  options.block_size = 1 + (data[1] | data[2] << 8) % 1024;
  options.threads = (data[3] & 3) == 0 ? 2 + data[3] % 2 : 1;
  const bool fail_read = data[4] & 0x80, fail_write = !fail_read && (data[4] & 0x40);
  const std::uint8_t* text = data + 6;
  const std::size_t n = size - 6;
  const int second = data[3] >> 5;  // 0: no chain
  Bytes expected = ConvertEachString(text, n, mode);
  if (second != 0) expected = ConvertEachString(expected.data(), expected.size(), second);

  Source source{text, n, 0, static_cast<std::uint32_t>(data[4] << 8 | data[5])};
  if (fail_read) source.fail_at = data[5] % (n + 1);
  Sink sink;
  if (fail_write) sink.fail_after = data[5] % (n + 1);
  const varnu::cli::StreamMode chain[] = {{mode}, {second}};
  const varnu::cli::StreamResult result =
      varnu::cli::ConvertChain(chain, second != 0 ? 2 : 1, ReadSome, &source, WriteAll, &sink, options);

  VARNU_FUZZ_CHECK(!sink.wrote_after_failure, "a write after a failed write", sink.out.size());
  VARNU_FUZZ_CHECK(result.bytes_written == sink.out.size(), "bytes_written is not what was written", sink.out.size());
  VARNU_FUZZ_CHECK(sink.out.size() <= expected.size() && std::equal(sink.out.begin(), sink.out.end(), expected.begin()),
                   "the stream's output is no prefix of the strings converted whole", sink.out.size());
  if (fail_read) {
    VARNU_FUZZ_CHECK(result.status == varnu::cli::StreamStatus::kReadFailed && result.error == EIO,
                     "a failed read was not reported", 0);
  } else if (sink.failed) {
    VARNU_FUZZ_CHECK(result.status == varnu::cli::StreamStatus::kWriteFailed && result.error == ENOSPC,
                     "a failed write was not reported", 0);
  } else {
    VARNU_FUZZ_CHECK(result.status == varnu::cli::StreamStatus::kOk, "a stream without faults failed", 0);
    VARNU_FUZZ_CHECK(sink.out == expected, "the stream differs from the strings converted whole", sink.out.size());
  }

  // The last block's conversion on its own agrees as well.
  if (second != 0) return 0;
  Bytes whole(text, text + n);
  whole.push_back(0xEE);  // the spare byte it may use for a terminator
  varnu::cli::ConvertWhole(whole.data(), n, {mode});
  VARNU_FUZZ_CHECK(Bytes(whole.begin(), whole.begin() + n) == expected, "ConvertWhole differs from the strings converted whole", 0);
  return 0;
}
