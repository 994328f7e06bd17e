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

#include "cli/files.h"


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

struct FreeBuffer {
  void operator()(std::uint8_t* p) const { FreePageAligned(p); }
};
using BlockBuffer = std::unique_ptr<std::uint8_t[], FreeBuffer>;

BlockBuffer NewBlockBuffer(std::size_t block) { return BlockBuffer(AllocatePageAligned(kHead + block + kSpare)); }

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

StreamResult ConvertOnThisThread(std::int32_t mode, ReadFn read, void* read_context, WriteFn write,
                                 void* write_context, std::size_t block) {
  StreamResult result;
  const BlockBuffer buffer = NewBlockBuffer(block);
  std::uint8_t* const reads = buffer.get() + kHead;
  std::size_t carry = 0;
  for (;;) {
    const Fill fill = FillBlock(read, read_context, reads, block);
    if (fill.error != 0) return {StreamStatus::kReadFailed, fill.error, result.bytes_written};
    std::uint8_t* const data = reads - carry;
    const std::size_t size = carry + fill.size;
    Cut cut{size, PieceEnd::kEndOfStream};
    if (!fill.at_end) cut = LastCut(data, size, mode);
    ConvertPiece(data, cut.position, mode, cut.end);
    if (cut.position > 0 && write(write_context, data, cut.position) != 0)
      return {StreamStatus::kWriteFailed, errno != 0 ? errno : EIO, result.bytes_written};
    result.bytes_written += cut.position;
    if (fill.at_end) return result;
    carry = size - cut.position;
    std::memmove(reads - carry, data + cut.position, carry);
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
  std::int32_t mode;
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

StreamResult ConvertOnThreads(std::int32_t mode, ReadFn read, void* read_context, WriteFn write,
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
    Fill fill;
    if (!give_up) {
      slot.data = slot.buffer.get() + kHead - carry;
      std::memcpy(slot.data, carry_bytes, carry);
      fill = FillBlock(read, read_context, slot.buffer.get() + kHead, block);
      read_error = fill.error;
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
    const std::size_t size = carry + fill.size;
    Cut cut{size, PieceEnd::kEndOfStream};
    if (!fill.at_end) cut = LastCut(slot.data, size, mode);
    carry = size - cut.position;
    std::memcpy(carry_bytes, slot.data + cut.position, carry);
    {
      std::lock_guard<std::mutex> hold(line.lock);
      slot.cut = cut;
      slot.last = fill.at_end;
      slot.filled = true;
      line.queue.push_back(&slot);
      line.work_ready.notify_one();
    }
    if (fill.at_end) break;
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

StreamResult ConvertStream(std::int32_t mode, ReadFn read, void* read_context, WriteFn write,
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
  std::int32_t mode = 0;
  ReadFn read = nullptr;
  void* read_context = nullptr;
  std::size_t block = 0;
  BlockBuffer buffer;
  std::uint8_t* ready = nullptr;  // converted bytes not yet handed out
  std::size_t ready_size = 0;
  std::size_t carry = 0;          // bytes after the ready ones, for the next block
  bool at_end = false;
};

long ReadChainStage(void* context, std::uint8_t* out, std::size_t size) {
  ChainStage& stage = *static_cast<ChainStage*>(context);
  std::uint8_t* const reads = stage.buffer.get() + kHead;
  while (stage.ready_size == 0) {
    if (stage.at_end) return 0;
    // The carry goes right before the place where the reads go.
    std::memmove(reads - stage.carry, stage.ready, stage.carry);
    const Fill fill = FillBlock(stage.read, stage.read_context, reads, stage.block);
    if (fill.error != 0) {
      errno = fill.error;
      return -1;
    }
    std::uint8_t* const data = reads - stage.carry;
    const std::size_t data_size = stage.carry + fill.size;
    Cut cut{data_size, PieceEnd::kEndOfStream};
    if (!fill.at_end) cut = LastCut(data, data_size, stage.mode);
    ConvertPiece(data, cut.position, stage.mode, cut.end);
    stage.ready = data;
    stage.ready_size = cut.position;
    stage.carry = data_size - cut.position;
    stage.at_end = fill.at_end;
  }
  const std::size_t n = std::min(size, stage.ready_size);
  std::memcpy(out, stage.ready, n);
  stage.ready += n;
  stage.ready_size -= n;
  return static_cast<long>(n);
}

}  // namespace

StreamResult ConvertChain(const std::int32_t* modes, std::size_t count, ReadFn read,
                          void* read_context, WriteFn write, void* write_context,
                          const StreamOptions& options) {
  const std::size_t block = options.block_size > 0 ? options.block_size : 1;
  std::vector<ChainStage> stages(count - 1);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    ChainStage& stage = stages[i];
    stage.mode = modes[i];
    stage.read = i == 0 ? read : ReadChainStage;
    stage.read_context = i == 0 ? read_context : &stages[i - 1];
    stage.block = block;
    stage.buffer = NewBlockBuffer(block);
    stage.ready = stage.buffer.get() + kHead;
  }
  if (count == 1) return ConvertStream(modes[0], read, read_context, write, write_context, options);
  return ConvertStream(modes[count - 1], ReadChainStage, &stages.back(), write, write_context,
                       options);
}

void ConvertWhole(std::uint8_t* data, std::size_t size, std::int32_t mode) {
  ConvertPiece(data, size, mode, PieceEnd::kEndOfStream);
}

std::size_t StreamBufferBytes(const StreamOptions& options) {
  const std::size_t slot = kHead + (options.block_size > 0 ? options.block_size : 1) + kSpare;
  return options.threads <= 1 ? slot : slot * SlotCount(options.threads);
}

}  // namespace varnu::cli
