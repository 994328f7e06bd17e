#pragma once
// Calls into the library by address with 32-bit arguments, measuring how
// many bytes of arguments the callee removed from the stack: 4 per argument
// for the Windows API convention (stdcall), 0 for the C convention.
#include <cstdint>
#include <initializer_list>

namespace varnu_host {

#if defined(_WIN32)
#define VARNU_HOST_STDCALL __stdcall
inline constexpr bool kApiConventionRemovesArguments = true;
#else
#define VARNU_HOST_STDCALL
inline constexpr bool kApiConventionRemovesArguments = false;
#endif

enum class Convention { kApi, kC };

struct CallResult {
  std::uint32_t value;   // what the function returned in its 32-bit register
  std::int32_t removed;  // bytes of arguments the callee removed
};

CallResult CallFunction(std::uint32_t function, std::initializer_list<std::uint32_t> arguments);

// The bytes that a function of `convention` removes for `count` arguments.
constexpr std::int32_t RemovedBytes(Convention convention, int count) {
  return convention == Convention::kApi && kApiConventionRemovesArguments ? 4 * count : 0;
}

}  // namespace varnu_host
