#pragma once
// The functions through which the host and the library call each other.
// The host reaches them through the descriptor's pointers, not by name.
#include <cstdint>

#include "varnu.h"

namespace varnu::host {

// Message numbers of the notification entry and of the host's callback.
inline constexpr std::uint32_t kMessageHandOverCallback = 1;
inline constexpr std::uint32_t kMessageAllocate = 2024;

// The notification entry. Message 1 stores `first` as the host's callback,
// replacing any stored before, and returns 0; any other message returns -1
// and changes nothing. `second` is never read.
std::int32_t VARNU_CALL ReceiveHostCallback(std::uint32_t message, std::uint32_t first,
                                            std::uint32_t second);

// Passes a message to the stored callback and returns its answer; 0 when no
// callback is stored.
std::uint32_t CallHost(std::uint32_t message, std::uint32_t first, std::uint32_t second);

// A copy of `text` with its terminator in a block of host memory, or null
// when the text is null or empty (the host is not asked) or the host gives
// no memory.
unsigned char* CopyIntoHostMemory(const unsigned char* text);

// The command ConvertChar: copies the text of cell 0 into host memory, writes
// the copy's address (or null) into the result cell, converts the copy with
// the mode of cell 1 and returns Varnu's result. The argument text is only read.
std::int32_t VARNU_CDECL RunConvertChar(VarnuArgumentCell* result, std::uint32_t unused,
                                        const VarnuArgumentCell* arguments);

}  // namespace varnu::host
