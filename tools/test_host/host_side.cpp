/*
 * Plays the host's side of the callbacks, with one HostState shared by the whole program. Both
 * callbacks pass their arguments to Answer, which serves requests for memory, records the blocks
 * and logs each request with its answer. Blocks stay allocated until ResetHost, so anything needed
 * from them must be copied out first.
 */
#include "host_side.h"

#include <cstdlib>
#include <cstring>

#include "memory.h"

namespace varnu_host {
namespace {

std::uint32_t Answer(int callback, std::uint32_t message, std::uint32_t first,
                     std::uint32_t second) {
  HostState& host = Host();
  std::uint32_t answer = 0;
  if (message == kMessageAllocate && !host.give_no_memory) {
    // malloc(0) may return null, which would look like a refusal, so one byte is allocated while
    // the recorded size stays 0.
    void* block = std::malloc(first == 0 ? 1 : first);
    if (block != nullptr) {
      std::memset(block, 0xEE, first);
      answer = AddressOf(block);
      host.blocks.push_back({answer, first});
    }
  }
  host.requests.push_back({callback, message, first, second, answer});
  return answer;
}

}  // namespace

HostState& Host() {
  static HostState state;
  return state;
}

void ResetHost() {
  HostState& host = Host();
  for (const HostBlock& block : host.blocks)
    std::free(reinterpret_cast<void*>(static_cast<std::uintptr_t>(block.address)));
  host.blocks.clear();
  host.requests.clear();
}

// Matches the start of a block only: an address 4 bytes into one gives null. ResetHost invalidates
// the returned pointer.
const HostBlock* FindHostBlock(std::uint32_t address) {
  for (const HostBlock& block : Host().blocks)
    if (block.address == address) return &block;
  return nullptr;
}

std::uint32_t VARNU_HOST_STDCALL FirstHostCallback(std::uint32_t message, std::uint32_t first,
                                                   std::uint32_t second) {
  return Answer(1, message, first, second);
}

std::uint32_t VARNU_HOST_STDCALL SecondHostCallback(std::uint32_t message, std::uint32_t first,
                                                    std::uint32_t second) {
  return Answer(2, message, first, second);
}

}  // namespace varnu_host
