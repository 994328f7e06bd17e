#include "host/entry_points.h"

#include <atomic>
#include <cstring>

#include "host/descriptor.h"

namespace varnu::host {
namespace {

// The library's only mutable state. The host hands its callback over before
// it runs a command; release/acquire makes that hand-over race-free at the
// price of two plain moves on x86.
constinit std::atomic<VarnuHostCallback> stored_callback{nullptr};
static_assert(std::atomic<VarnuHostCallback>::is_always_lock_free);

template <typename T>
T* PointerFromWord(std::uint32_t word) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(word));
}

template <typename T>
std::uint32_t WordFromPointer(T* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace

std::int32_t VARNU_CALL ReceiveHostCallback(std::uint32_t message, std::uint32_t first,
                                            std::uint32_t /*second*/) {
  if (message != kMessageHandOverCallback) return -1;
  stored_callback.store(reinterpret_cast<VarnuHostCallback>(static_cast<std::uintptr_t>(first)),
                        std::memory_order_release);
  return 0;
}

std::uint32_t CallHost(std::uint32_t message, std::uint32_t first, std::uint32_t second) {
  const VarnuHostCallback callback = stored_callback.load(std::memory_order_acquire);
  if (callback == nullptr) return 0;
  return callback(message, first, second);
}

unsigned char* CopyIntoHostMemory(const unsigned char* text) {
  if (text == nullptr || text[0] == 0) return nullptr;
  const std::size_t length = std::strlen(reinterpret_cast<const char*>(text));
  const auto size = static_cast<std::uint32_t>(length + 1);
  auto* block = PointerFromWord<unsigned char>(CallHost(kMessageAllocate, size, 0));
  if (block == nullptr) return nullptr;
  std::memcpy(block, text, length);
  block[length] = 0;
  return block;
}

std::int32_t VARNU_CDECL RunConvertChar(VarnuArgumentCell* result, std::uint32_t /*unused*/,
                                        const VarnuArgumentCell* arguments) {
  unsigned char* copy = CopyIntoHostMemory(PointerFromWord<const unsigned char>(arguments[0].value));
  // The result cell is written before the conversion, as the host expects.
  result->value = WordFromPointer(copy);
  const auto mode = static_cast<std::int32_t>(arguments[1].value);
  return Varnu(copy, mode);
}

}  // namespace varnu::host

extern "C" VARNU_API const void* VARNU_CALL GetNewInf(void) {
  return &varnu::host::kLibraryDescriptor;
}
