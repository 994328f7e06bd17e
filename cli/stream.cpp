#include "cli/stream.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace varnu::cli {

namespace {

// Room after the data: a terminator, and one more byte for a cut at a
// position the scan reaches (see cli/cut.h).
constexpr std::size_t kSpare = 2;
// Batches in flight with several threads: one being read, the others being
// converted or written.
constexpr int kSlots = 4;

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
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kCarryLimit + block + kSpare]);
  std::uint8_t* const data = buffer.get();
  std::size_t carry = 0;
  for (;;) {
    const Fill fill = FillBlock(read, read_context, data + carry, block);
    if (fill.error != 0) return {StreamStatus::kReadFailed, fill.error, result.bytes_written};
    const std::size_t size = carry + fill.size;
    Cut cut{size, PieceEnd::kEndOfStream};
    if (!fill.at_end) cut = LastCut(data, size, mode);
    ConvertPiece(data, cut.position, mode, cut.end);
    if (cut.position > 0 && write(write_context, data, cut.position) != 0)
      return {StreamStatus::kWriteFailed, errno != 0 ? errno : EIO, result.bytes_written};
    result.bytes_written += cut.position;
    if (fill.at_end) return result;
    carry = size - cut.position;
    std::memmove(data, data + cut.position, carry);
  }
}

// Several threads: the calling thread reads batches into slots and shares each
// out as pieces cut at safe points; workers convert the pieces; a writer
// thread writes the slots in order.
struct Slot {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t cut = 0;      // bytes to write
  int pieces_left = 0;      // pieces not yet converted
  bool filled = false;      // handed to the workers
  bool last = false;        // no slot follows
};

struct Piece {
  Slot* slot;
  std::size_t begin;
  std::size_t end;
  PieceEnd kind;
};

struct Pipeline {
  std::int32_t mode;
  WriteFn write;
  void* write_context;

  std::mutex lock;
  std::condition_variable work_ready;   // pieces queued, or stopping
  std::condition_variable slot_done;    // a slot's pieces all converted, or filled
  std::condition_variable slot_free;    // the writer released a slot, or failed
  std::deque<Piece> queue;
  bool stopping = false;
  bool write_failed = false;
  int write_error = 0;
  std::uint64_t bytes_written = 0;
  Slot slots[kSlots];
};

void RunWorker(Pipeline& line) {
  for (;;) {
    Piece piece;
    {
      std::unique_lock<std::mutex> hold(line.lock);
      line.work_ready.wait(hold, [&] { return line.stopping || !line.queue.empty(); });
      if (line.queue.empty()) return;
      piece = line.queue.front();
      line.queue.pop_front();
    }
    ConvertPiece(piece.slot->data.get() + piece.begin, piece.end - piece.begin, line.mode,
                 piece.kind);
    std::lock_guard<std::mutex> hold(line.lock);
    if (--piece.slot->pieces_left == 0) line.slot_done.notify_all();
  }
}

void RunWriter(Pipeline& line) {
  for (int index = 0;; index = (index + 1) % kSlots) {
    Slot& slot = line.slots[index];
    {
      std::unique_lock<std::mutex> hold(line.lock);
      line.slot_done.wait(hold, [&] { return slot.filled && slot.pieces_left == 0; });
    }
    bool ok = true;
    if (!line.write_failed && slot.cut > 0) {
      ok = line.write(line.write_context, slot.data.get(), slot.cut) == 0;
      const int error = errno != 0 ? errno : EIO;
      std::lock_guard<std::mutex> hold(line.lock);
      if (ok) {
        line.bytes_written += slot.cut;
      } else {
        line.write_failed = true;
        line.write_error = error;
      }
    }
    std::lock_guard<std::mutex> hold(line.lock);
    const bool last = slot.last;
    slot.filled = false;
    slot.last = false;
    line.slot_free.notify_all();
    if (last) return;
  }
}

// Queues slot's pieces: nominal equal shares, each moved forward to the next
// safe split; a share without one joins the next piece.
void SharePieces(Pipeline& line, Slot& slot, Cut last_cut, int threads,
                 std::vector<Piece>& pieces) {
  pieces.clear();
  const std::size_t total = last_cut.position;
  const std::size_t share = (total + threads - 1) / threads;
  std::size_t begin = 0;
  for (int i = 1; i < threads && share > 0; ++i) {
    const std::size_t target = share * i;
    if (target >= total) break;
    if (target <= begin) continue;
    const Cut split = NextSplit(slot.data.get(), begin, target, std::min(total - 1, target + share));
    if (split.position == 0) continue;
    pieces.push_back({&slot, begin, split.position, split.end});
    begin = split.position;
  }
  pieces.push_back({&slot, begin, total, last_cut.end});

  std::lock_guard<std::mutex> hold(line.lock);
  slot.pieces_left = static_cast<int>(pieces.size());
  slot.filled = true;
  for (const Piece& piece : pieces) line.queue.push_back(piece);
  line.work_ready.notify_all();
}

StreamResult ConvertOnThreads(std::int32_t mode, ReadFn read, void* read_context, WriteFn write,
                              void* write_context, std::size_t block, int threads) {
  Pipeline line;
  line.mode = mode;
  line.write = write;
  line.write_context = write_context;
  for (Slot& slot : line.slots) slot.data.reset(new std::uint8_t[kCarryLimit + block + kSpare]);

  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) workers.emplace_back(RunWorker, std::ref(line));
  std::thread writer(RunWriter, std::ref(line));

  std::uint8_t carry_bytes[kCarryLimit + kSpare];
  std::size_t carry = 0;
  int read_error = 0;
  std::vector<Piece> pieces;
  for (int index = 0;; index = (index + 1) % kSlots) {
    Slot& slot = line.slots[index];
    bool give_up;
    {
      std::unique_lock<std::mutex> hold(line.lock);
      line.slot_free.wait(hold, [&] { return !slot.filled || line.write_failed; });
      give_up = line.write_failed;
    }
    Fill fill;
    if (!give_up) {
      std::memcpy(slot.data.get(), carry_bytes, carry);
      fill = FillBlock(read, read_context, slot.data.get() + carry, block);
      read_error = fill.error;
    }
    if (give_up || read_error != 0) {
      // Close the sequence with an empty last slot so that the writer ends
      // after what is already queued.
      std::unique_lock<std::mutex> hold(line.lock);
      line.slot_free.wait(hold, [&] { return !slot.filled; });
      slot.cut = 0;
      slot.pieces_left = 0;
      slot.last = true;
      slot.filled = true;
      line.slot_done.notify_all();
      break;
    }
    const std::size_t size = carry + fill.size;
    Cut cut{size, PieceEnd::kEndOfStream};
    if (!fill.at_end) cut = LastCut(slot.data.get(), size, mode);
    carry = size - cut.position;
    std::memcpy(carry_bytes, slot.data.get() + cut.position, carry);
    slot.cut = cut.position;
    slot.last = fill.at_end;
    SharePieces(line, slot, cut, threads, pieces);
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

void ConvertWhole(std::uint8_t* data, std::size_t size, std::int32_t mode) {
  ConvertPiece(data, size, mode, PieceEnd::kEndOfStream);
}

std::size_t StreamBufferBytes(const StreamOptions& options) {
  const std::size_t slot = kCarryLimit + (options.block_size > 0 ? options.block_size : 1) + kSpare;
  return options.threads <= 1 ? slot : slot * kSlots;
}

}  // namespace varnu::cli
