/*
 * Calls library functions by address through CallFunction, which yields the returned value and the
 * argument bytes the callee removed. For a command, it also fills the cells with patterns
 * beforehand and inspects them afterwards, so that stray writes show up in the result.
 */
#include "conversation.h"

#include <cstring>

#include "memory.h"

namespace varnu_host {
namespace {

constexpr std::uint32_t kCellSize = 12;
constexpr unsigned char kResultPattern = 0x5A;
constexpr unsigned char kArgumentPattern = 0xA5;

// Stores the least significant byte first: 0x12345678 becomes 78 56 34 12.
void PutWord(unsigned char* at, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(word >> (8 * i));
}

}  // namespace

CallResult CallGetNewInf(const Library& library) {
  return CallFunction(FindExport(library, "GetNewInf"), {});
}

CallResult Notify(std::uint32_t entry, std::uint32_t message, std::uint32_t first,
                  std::uint32_t second) {
  return CallFunction(entry, {message, first, second});
}

ConvertCharRun RunCommand(std::uint32_t function, const unsigned char* text, std::int32_t mode) {
  unsigned char result_cell[kCellSize];
  unsigned char cells[2 * kCellSize];
  std::memset(result_cell, kResultPattern, sizeof result_cell);
  std::memset(cells, kArgumentPattern, sizeof cells);
  PutWord(cells, AddressOf(text));
  PutWord(cells + kCellSize, static_cast<std::uint32_t>(mode));
  unsigned char cells_before[sizeof cells];
  // Taken after both words are in place, so the later comparison covers them as well as the
  // pattern bytes.
  std::memcpy(cells_before, cells, sizeof cells);

  const CallResult call =
      CallFunction(function, {AddressOf(result_cell), 0xDEADBEEF, AddressOf(cells)});

  ConvertCharRun run;
  run.returned = static_cast<std::int32_t>(call.value);
  run.removed = call.removed;
  // Reads 0x5A5A5A5A if the function never wrote a result.
  run.result = ReadWord(AddressOf(result_cell));
  run.result_cell_rest_kept = true;
  for (std::uint32_t i = 4; i < kCellSize; ++i)
    run.result_cell_rest_kept &= result_cell[i] == kResultPattern;
  run.argument_cells_kept = std::memcmp(cells, cells_before, sizeof cells) == 0;
  return run;
}

}  // namespace varnu_host
