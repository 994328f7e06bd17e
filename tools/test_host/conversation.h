#pragma once
// What a host does with the library: ask for the descriptor, hand over its
// callback, run a command through the command function table.
#include <cstdint>

#include "calls.h"
#include "library.h"

namespace varnu_host {

struct ConvertCharRun {
  std::int32_t returned = 0;
  std::uint32_t result = 0;               // the first 4 bytes of the result cell
  bool result_cell_rest_kept = false;     // its other 8 bytes were left alone
  bool argument_cells_kept = false;       // the argument cells were left alone
  std::int32_t removed = 0;               // bytes the command function removed
};

// Calls the export GetNewInf.
CallResult CallGetNewInf(const Library& library);

// Sends a message to the notification entry.
CallResult Notify(std::uint32_t entry, std::uint32_t message, std::uint32_t first,
                  std::uint32_t second);

// Runs a command function with a result cell and two 12-byte argument cells:
// cell 0 holds `text`, cell 1 holds `mode`; their unused bytes hold a pattern.
ConvertCharRun RunCommand(std::uint32_t function, const unsigned char* text, std::int32_t mode);

}  // namespace varnu_host
