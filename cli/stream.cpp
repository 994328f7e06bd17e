#include "cli/stream.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/args.h"
#include "cli/files.h"
#include "cli/resize_stream.h"


namespace varnu::cli {

namespace {

// Room after the data: a terminator, and one more byte for a cut at a
// position the scan reaches (see cli/cut.h).
constexpr std::size_t kSpare = 2;
// Each block buffer holds the carry right before the place where reads go,
// and reads go to a page boundary: the kernel copies into a destination that
// is not 32-byte aligned about five times slower (500 MB from the page cache
// took 0.19 s against 0.04 s).
constexpr std::size_t kHead = kCarryLimit;
static_assert(kHead >= kCarryLimit);

using BlockBuffer = AlignedBuffer;

BlockBuffer NewBlockBuffer(std::size_t block) { return NewAlignedBuffer(kHead + block + kSpare); }

// Slots in flight with several threads: one per worker, one being read and
// one being written.
std::size_t SlotCount(int threads) { return static_cast<std::size_t>(std::min(threads, 30)) + 2; }

struct Fill {
  std::size_t size = 0;
  bool at_end = false;
  int error = 0;
};

// Reads until `want` bytes have come or the stream ends.
Fill FillBlock(ReadFn read, void* context, std::uint8_t* buffer, std::size_t want) {
  Fill fill;
  while (fill.size < want) {
    const long got = read(context, buffer + fill.size, want - fill.size);
    if (got < 0) {
      fill.error = errno != 0 ? errno : EIO;
      return fill;
    }
    if (got == 0) {
      fill.at_end = true;
      return fill;
    }
    fill.size += static_cast<std::size_t>(got);
  }
  return fill;
}

// The stream step: a block read at `reads`, right after the `carry` bytes
// before it, and the carry and the block cut at the last place where the
// scan of `mode` passes (all of it at the end of the stream). What follows
// the cut is the next step's carry.
struct Piece {
  std::uint8_t* data = nullptr;  // where the carry begins
  std::size_t size = 0;          // the carry and the block
  Cut cut{0, PieceEnd::kEndOfStream};
  bool at_end = false;
  int error = 0;                 // of a failed read
  std::size_t Carry() const { return size - cut.position; }
};

Piece ReadPiece(ReadFn read, void* context, std::uint8_t* reads, std::size_t carry, std::size_t block,
                StreamMode mode) {
  const Fill fill = FillBlock(read, context, reads, block);
  Piece piece;
  piece.data = reads - carry;
  piece.size = carry + fill.size;
  piece.cut = {piece.size, PieceEnd::kEndOfStream};
  piece.at_end = fill.at_end;
  piece.error = fill.error;
  if (fill.error == 0 && !fill.at_end) piece.cut = LastCut(piece.data, piece.size, mode);
  return piece;
}

StreamResult ConvertOnThisThread(StreamMode mode, ReadFn read, void* read_context, WriteFn write,
                                 void* write_context, std::size_t block) {
  StreamResult result;
  const BlockBuffer buffer = NewBlockBuffer(block);
  std::uint8_t* const reads = buffer.get() + kHead;
  std::size_t carry = 0;
  for (;;) {
    const Piece piece = ReadPiece(read, read_context, reads, carry, block, mode);
    if (piece.error != 0) return {StreamStatus::kReadFailed, piece.error, result.bytes_written};
    ConvertPiece(piece.data, piece.cut.position, mode, piece.cut.end);
    if (piece.cut.position > 0 && write(write_context, piece.data, piece.cut.position) != 0)
      return {StreamStatus::kWriteFailed, errno != 0 ? errno : EIO, result.bytes_written};
    result.bytes_written += piece.cut.position;
    if (piece.at_end) return result;
    carry = piece.Carry();
    std::memmove(reads - carry, piece.data + piece.cut.position, carry);
  }
}

// Several threads: the calling thread reads blocks into slots and cuts each
// at its last safe cut (the carry goes to the next slot); workers convert
// whole slots; a writer thread writes the slots in order. Small slots that are
// soon reused stay in the cache, which makes reading and converting cheaper
// than with large batches.
struct Slot {
  BlockBuffer buffer;
  std::uint8_t* data = nullptr;        // where the carry begins
  Cut cut{0, PieceEnd::kEndOfStream};  // the bytes to convert and write
  bool filled = false;                 // handed over for conversion
  bool converted = false;
  bool last = false;                   // no slot follows
};

struct Pipeline {
  StreamMode mode;
  WriteFn write;
  void* write_context;

  std::mutex lock;
  std::condition_variable work_ready;  // a slot queued, or stopping
  std::condition_variable converted;   // a slot converted
  std::condition_variable slot_free;   // the writer released a slot, or failed
  std::deque<Slot*> queue;
  bool stopping = false;
  bool write_failed = false;
  int write_error = 0;
  std::uint64_t bytes_written = 0;
  std::vector<Slot> slots;
};

void RunWorker(Pipeline& line) {
  for (;;) {
    Slot* slot;
    {
      std::unique_lock<std::mutex> hold(line.lock);
      line.work_ready.wait(hold, [&] { return line.stopping || !line.queue.empty(); });
      if (line.queue.empty()) return;
      slot = line.queue.front();
      line.queue.pop_front();
    }
    ConvertPiece(slot->data, slot->cut.position, line.mode, slot->cut.end);
    std::lock_guard<std::mutex> hold(line.lock);
    slot->converted = true;
    line.converted.notify_all();
  }
}

void RunWriter(Pipeline& line) {
  for (std::size_t index = 0;; index = (index + 1) % line.slots.size()) {
    Slot& slot = line.slots[index];
    {
      std::unique_lock<std::mutex> hold(line.lock);
      line.converted.wait(hold, [&] { return slot.filled && slot.converted; });
    }
    if (!line.write_failed && slot.cut.position > 0) {
      const bool ok = line.write(line.write_context, slot.data, slot.cut.position) == 0;
      const int error = errno != 0 ? errno : EIO;
      std::lock_guard<std::mutex> hold(line.lock);
      if (ok) {
        line.bytes_written += slot.cut.position;
      } else {
        line.write_failed = true;
        line.write_error = error;
      }
    }
    std::lock_guard<std::mutex> hold(line.lock);
    const bool last = slot.last;
    slot.filled = false;
    slot.converted = false;
    slot.last = false;
    line.slot_free.notify_all();
    if (last) return;
  }
}

StreamResult ConvertOnThreads(StreamMode mode, ReadFn read, void* read_context, WriteFn write,
                              void* write_context, std::size_t block, int threads) {
  Pipeline line;
  line.mode = mode;
  line.write = write;
  line.write_context = write_context;
  line.slots.resize(SlotCount(threads));
  for (Slot& slot : line.slots) slot.buffer = NewBlockBuffer(block);

  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) workers.emplace_back(RunWorker, std::ref(line));
  std::thread writer(RunWriter, std::ref(line));

  const BlockBuffer carry_buffer = NewBlockBuffer(0);
  std::uint8_t* const carry_bytes = carry_buffer.get();
  std::size_t carry = 0;
  int read_error = 0;
  for (std::size_t index = 0;; index = (index + 1) % line.slots.size()) {
    Slot& slot = line.slots[index];
    bool give_up;
    {
      std::unique_lock<std::mutex> hold(line.lock);
      line.slot_free.wait(hold, [&] { return !slot.filled || line.write_failed; });
      give_up = line.write_failed;
    }
    Piece piece;
    if (!give_up) {
      std::uint8_t* const reads = slot.buffer.get() + kHead;
      std::memcpy(reads - carry, carry_bytes, carry);
      piece = ReadPiece(read, read_context, reads, carry, block, mode);
      read_error = piece.error;
    }
    if (give_up || read_error != 0) {
      // Close the sequence with an empty last slot so that the writer ends
      // after what is already queued.
      std::unique_lock<std::mutex> hold(line.lock);
      line.slot_free.wait(hold, [&] { return !slot.filled; });
      slot.cut = {0, PieceEnd::kAfterNul};
      slot.last = true;
      slot.filled = true;
      slot.converted = true;
      line.converted.notify_all();
      break;
    }
    slot.data = piece.data;
    carry = piece.Carry();
    std::memcpy(carry_bytes, piece.data + piece.cut.position, carry);
    {
      std::lock_guard<std::mutex> hold(line.lock);
      slot.cut = piece.cut;
      slot.last = piece.at_end;
      slot.filled = true;
      line.queue.push_back(&slot);
      line.work_ready.notify_one();
    }
    if (piece.at_end) break;
  }

  writer.join();
  {
    std::lock_guard<std::mutex> hold(line.lock);
    line.stopping = true;
    line.work_ready.notify_all();
  }
  for (std::thread& worker : workers) worker.join();

  StreamResult result;
  result.bytes_written = line.bytes_written;
  if (read_error != 0) {
    result.status = StreamStatus::kReadFailed;
    result.error = read_error;
  } else if (line.write_failed) {
    result.status = StreamStatus::kWriteFailed;
    result.error = line.write_error;
  }
  return result;
}

}  // namespace

StreamResult ConvertStream(StreamMode mode, ReadFn read, void* read_context, WriteFn write,
                           void* write_context, const StreamOptions& options) {
  const std::size_t block = options.block_size > 0 ? options.block_size : 1;
  if (options.threads <= 1)
    return ConvertOnThisThread(mode, read, read_context, write, write_context, block);
  return ConvertOnThreads(mode, read, read_context, write, write_context, block, options.threads);
}

namespace {

// One mode of a chain but the last: reads blocks from the stage before,
// converts each up to its last cut and hands the result out to the stage
// after through the ReadFn convention; the rest is carried to the next block.
struct ChainStage {
  StreamMode mode;
  ReadFn read = nullptr;
  void* read_context = nullptr;
  std::size_t block = 0;
  BlockBuffer buffer;
  std::uint8_t* ready = nullptr;  // converted bytes not yet handed out
  std::size_t ready_size = 0;
  std::size_t carry = 0;          // bytes after the ready ones, for the next block
  bool at_end = false;
  std::size_t index = 0;          // of the mode in the chain
  const StreamOptions* options = nullptr;  // its tap
};

long ReadChainStage(void* context, std::uint8_t* out, std::size_t size) {
  ChainStage& stage = *static_cast<ChainStage*>(context);
  std::uint8_t* const reads = stage.buffer.get() + kHead;
  while (stage.ready_size == 0) {
    if (stage.at_end) return 0;
    // The carry goes right before the place where the reads go.
    std::memmove(reads - stage.carry, stage.ready, stage.carry);
    const Piece piece = ReadPiece(stage.read, stage.read_context, reads, stage.carry, stage.block, stage.mode);
    if (piece.error != 0) {
      errno = piece.error;
      return -1;
    }
    ConvertPiece(piece.data, piece.cut.position, stage.mode, piece.cut.end);
    if (stage.options->tap != nullptr)
      stage.options->tap(stage.options->tap_context, stage.index, piece.data, piece.cut.position);
    stage.ready = piece.data;
    stage.ready_size = piece.cut.position;
    stage.carry = piece.Carry();
    stage.at_end = piece.at_end;
  }
  const std::size_t n = std::min(size, stage.ready_size);
  std::memcpy(out, stage.ready, n);
  stage.ready += n;
  stage.ready_size -= n;
  return static_cast<long>(n);
}

}  // namespace

namespace {

// The last mode of a chain, resized: its answer, written as it comes.
StreamResult WriteResized(ResizeReader& reader, WriteFn write, void* write_context) {
  StreamResult result;
  std::vector<std::uint8_t> buffer(reader.block);
  for (;;) {
    const long got = ReadResized(&reader, buffer.data(), buffer.size());
    if (got < 0) return {StreamStatus::kReadFailed, errno != 0 ? errno : EIO, result.bytes_written};
    if (got == 0) return result;
    if (write(write_context, buffer.data(), static_cast<std::size_t>(got)) != 0)
      return {StreamStatus::kWriteFailed, errno != 0 ? errno : EIO, result.bytes_written};
    result.bytes_written += static_cast<std::uint64_t>(got);
  }
}

}  // namespace

StreamResult ConvertChain(const StreamMode* modes, std::size_t count, ReadFn read,
                          void* read_context, WriteFn write, void* write_context,
                          const StreamOptions& options) {
  const std::size_t block = options.block_size > 0 ? options.block_size : 1;
  // Each mode reads what the one before hands out; the first reads `read`.
  std::vector<ChainStage> stages(count);
  std::vector<ResizeReader> resized(count);
  std::vector<PassedOverCount> counts(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (options.passed_over != nullptr && IsPhraseMode(modes[i].mode) && !modes[i].resize) {
      PassedOverCount& counting = counts[i];
      counting.mode = modes[i];
      counting.read = read;
      counting.read_context = read_context;
      counting.count = options.passed_over;
      read = ReadCountingPassedOver;
      read_context = &counting;
    }
    if (modes[i].resize) {
      ResizeReader& reader = resized[i];
      reader.mode = modes[i];
      reader.read = read;
      reader.read_context = read_context;
      reader.block = block;
      if (i + 1 == count) return WriteResized(reader, write, write_context);
      read = ReadResized;
      read_context = &reader;
      continue;
    }
    if (i + 1 == count) break;
    ChainStage& stage = stages[i];
    stage.mode = modes[i];
    stage.read = read;
    stage.read_context = read_context;
    stage.block = block;
    stage.index = i;
    stage.options = &options;
    stage.buffer = NewBlockBuffer(block);
    stage.ready = stage.buffer.get() + kHead;
    read = ReadChainStage;
    read_context = &stage;
  }
  return ConvertStream(modes[count - 1], read, read_context, write, write_context, options);
}

void ConvertWhole(std::uint8_t* data, std::size_t size, StreamMode mode) {
  ConvertPiece(data, size, mode, PieceEnd::kEndOfStream);
}


void FreeAlignedBuffer::operator()(std::uint8_t* p) const { FreePageAligned(p); }

AlignedBuffer NewAlignedBuffer(std::size_t bytes) { return AlignedBuffer(AllocatePageAligned(bytes)); }

}  // namespace varnu::cli
