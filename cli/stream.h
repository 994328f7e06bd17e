#pragma once
// Streaming conversion: reads a byte stream in fixed-size blocks, converts it
// in place by a StreamMode (cli/cut.h: a mode, on GBK or UTF-8, or a phrase
// conversion) and writes it out, in bounded memory. The output is exactly
// what the library gives when each NUL-separated string of the whole stream
// is converted in one call (each NUL is copied through), for every block size,
// every way the reads come in, and every thread count. A phrase conversion
// that writes another length (--resize) reads through cli/resize_stream.h
// (see ConvertChain).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "cli/cut.h"

namespace varnu::cli {

// Reads up to `size` bytes into `buffer`. Returns the number read, 0 at the
// end of the stream, or -1 with errno set. Short reads are fine.
using ReadFn = long (*)(void* context, std::uint8_t* buffer, std::size_t size);
// Writes all `size` bytes. Returns 0, or -1 with errno set.
using WriteFn = int (*)(void* context, const std::uint8_t* buffer, std::size_t size);

// Page-aligned memory for block buffers (the kernel copies into an aligned
// destination several times faster); the process ends when there is none.
struct FreeAlignedBuffer {
  void operator()(std::uint8_t* p) const;
};
using AlignedBuffer = std::unique_ptr<std::uint8_t[], FreeAlignedBuffer>;
AlignedBuffer NewAlignedBuffer(std::size_t bytes);

struct StreamOptions {
  // Bytes read per block. At least 1.
  std::size_t block_size = std::size_t{1} << 20;
  // 1 converts on the calling thread. More: the calling thread reads blocks
  // and cuts them at safe points, this many worker threads convert blocks at
  // once, and a writer thread writes them in order.
  int threads = 1;
  // For a chain: each mode but the last hands what it wrote to `tap`, in
  // order and before the next mode reads it (`stage` 0 for the first mode).
  void (*tap)(void* context, std::size_t stage, const std::uint8_t* data, std::size_t size) = nullptr;
  void* tap_context = nullptr;
  // When not null: adds, for each phrase conversion of the chain that keeps
  // the length, the phrases of another length that it passes over (those
  // that --resize writes).
  std::uint64_t* passed_over = nullptr;
};

enum class StreamStatus { kOk, kReadFailed, kWriteFailed };

struct StreamResult {
  StreamStatus status = StreamStatus::kOk;
  int error = 0;                   // errno of the failed read or write
  std::uint64_t bytes_written = 0;  // bytes handed to `write` successfully
};

// Converts everything `read` gives and hands it to `write`, in order. Stops
// at the first failed read or write.
StreamResult ConvertStream(StreamMode mode, ReadFn read, void* read_context, WriteFn write,
                           void* write_context, const StreamOptions& options);

// Converts with each mode of `modes[0, count)` in turn, giving the bytes
// that ConvertStream with the first mode gives when piped into ConvertStream
// with the second, and so on. Each mode but the last runs as a stage on the
// reading thread with its own block and carry, so every stage cuts the text
// it is given, as a pipe's next command would; the last runs as
// ConvertStream does, with `options.threads`. A resized phrase conversion
// (StreamMode::resize) reads through a ResizeReader on the reading thread
// and hands nothing to `tap`.
StreamResult ConvertChain(const StreamMode* modes, std::size_t count, ReadFn read,
                          void* read_context, WriteFn write, void* write_context,
                          const StreamOptions& options);

// Converts data[0, size) as a sequence of NUL-separated strings, the last one
// ending at `size`, as the final bytes of a stream. data[size] must be
// writable; it is used for the terminator.
void ConvertWhole(std::uint8_t* data, std::size_t size, StreamMode mode);

}  // namespace varnu::cli
