#pragma once
// The host's side of the conversation: two callbacks that answer message
// 2024 from the host's own allocator, and a log of every request.
#include <cstdint>
#include <vector>

#include "calls.h"

namespace varnu_host {

inline constexpr std::uint32_t kMessageHandOverCallback = 1;
inline constexpr std::uint32_t kMessageAllocate = 2024;

struct HostRequest {
  int callback;  // 1 or 2: which of the host's callbacks was asked
  std::uint32_t message;
  std::uint32_t first;
  std::uint32_t second;
  std::uint32_t answer;
};

struct HostBlock {
  std::uint32_t address;
  std::uint32_t size;
};

struct HostState {
  bool give_no_memory = false;  // answer 0 to every request for memory
  std::vector<HostRequest> requests;
  std::vector<HostBlock> blocks;
};

HostState& Host();

// Frees every block handed out and forgets the log; keeps give_no_memory.
void ResetHost();

// The block handed out at `address`, or null.
const HostBlock* FindHostBlock(std::uint32_t address);

using HostCallbackType = std::uint32_t(VARNU_HOST_STDCALL*)(std::uint32_t message,
                                                           std::uint32_t first,
                                                           std::uint32_t second);

// The callbacks a host hands over with message 1. Blocks are filled with
// 0xEE, so a missing terminator shows.
std::uint32_t VARNU_HOST_STDCALL FirstHostCallback(std::uint32_t message, std::uint32_t first,
                                                   std::uint32_t second);
std::uint32_t VARNU_HOST_STDCALL SecondHostCallback(std::uint32_t message, std::uint32_t first,
                                                    std::uint32_t second);

}  // namespace varnu_host
