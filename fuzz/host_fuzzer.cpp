// Fuzzes the command ConvertChar as the host runs it (32-bit targets): the
// host's callback sometimes gives no memory, sometimes none is stored, and
// stray notification messages come in between. The result cell gets null or
// a block holding exactly what Varnu makes of a copy of the text; the
// argument text is only read; the host is asked once, for length + 1 bytes.
//
// Input: 3 control bytes, then the text.
//   0  mode: 1..7, or for values of 0xF0 and more one outside 1..7
//   1  bit 0: the host gives no memory; bit 1: no callback is stored;
//      bit 2: a null text; bits 4..7: a stray message before the command
//   2  the command's unread second argument
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/guarded_text.h"
#include "host/entry_points.h"
#include "tables/conversions.h"
#include "varnu.h"

namespace varnu_fuzz {
namespace {

struct HostLog {
  bool give_memory = true;
  int requests = 0;
  std::uint32_t requested_size = 0;
  std::uint32_t second = 0xFFFFFFFF;
  std::vector<unsigned char*> blocks;
  bool wrong_host_called = false;
};
HostLog host_log;

std::uint32_t VARNU_CALL TestHost(std::uint32_t message, std::uint32_t first, std::uint32_t second) {
  VARNU_FUZZ_CHECK(message == varnu::host::kMessageAllocate, "the library sent a message other than 2024", message);
  ++host_log.requests;
  host_log.requested_size = first;
  host_log.second = second;
  if (!host_log.give_memory) return 0;
  // Exactly the size asked for, so a copy that runs over is a sanitizer error.
  auto* block = new unsigned char[first];
  std::memset(block, 0xEE, first);
  host_log.blocks.push_back(block);
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block));
}

std::uint32_t VARNU_CALL WrongHost(std::uint32_t, std::uint32_t, std::uint32_t) {
  host_log.wrong_host_called = true;
  return 0;
}

std::uint32_t Word(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace
}  // namespace varnu_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnu_fuzz;
  using namespace varnu::host;
  static_assert(sizeof(void*) == 4, "the host interface is 32-bit only");
  if (size < 3) return 0;
  static constexpr std::int32_t kBadModes[] = {0, varnu::kModeCount + 1, -1, INT32_MIN, INT32_MAX, varnu::kModeCount + 2, -7, 255};
  const std::int32_t mode = data[0] >= 0xF0 ? kBadModes[data[0] % 8] : data[0] % varnu::kModeCount + 1;
  const bool valid_mode = mode >= 1 && mode <= varnu::kModeCount;
  const bool no_memory = data[1] & 1, no_callback = data[1] & 2, null_text = data[1] & 4;
  const std::uint32_t stray = data[1] >> 4;

  host_log = HostLog{};
  host_log.give_memory = !no_memory;
  VARNU_FUZZ_CHECK(ReceiveHostCallback(kMessageHandOverCallback, no_callback ? 0 : Word(reinterpret_cast<const void*>(&TestHost)), 0) == 0,
                   "message 1 did not return 0", 0);
  if (stray != 0) {  // any other message returns -1 and leaves the callback alone
    static constexpr std::uint32_t kStray[] = {0, 2, 2024, 3, 0xFFFFFFFF, 0x80000001, 100};
    VARNU_FUZZ_CHECK(ReceiveHostCallback(kStray[stray % 7], Word(reinterpret_cast<const void*>(&WrongHost)), 1) == -1,
                     "a message other than 1 did not return -1", stray);
  }

  GuardedText text(data + 3, size - 3);
  const Bytes original = text.Original();
  VarnuArgumentCell arguments[2];
  std::memset(arguments, 0xCD, sizeof arguments);
  arguments[0].value = null_text ? 0 : Word(text.text());
  arguments[1].value = static_cast<std::uint32_t>(mode);
  VarnuArgumentCell result_cell;
  std::memset(&result_cell, 0xCD, sizeof result_cell);

  text.Seal();
  const std::int32_t result = RunConvertChar(&result_cell, data[2] * 0x01010101u, arguments);
  text.Unseal();

  VARNU_FUZZ_CHECK(!host_log.wrong_host_called, "a stray message replaced the callback", 0);
  VARNU_FUZZ_CHECK(result == (valid_mode ? 1 : 0), "the command's result is not Varnu's", result);
  text.CheckFrame();
  VARNU_FUZZ_CHECK(text.String() == original, "the argument text changed", 0);
  for (const auto& cell : arguments)
    for (std::uint32_t word : cell.unused) VARNU_FUZZ_CHECK(word == 0xCDCDCDCDu, "an argument cell's spare bytes changed", 0);
  for (std::uint32_t word : result_cell.unused) VARNU_FUZZ_CHECK(word == 0xCDCDCDCDu, "the result cell's spare bytes changed", 0);

  const bool asks = !null_text && !original.empty() && !no_callback;
  VARNU_FUZZ_CHECK(host_log.requests == (asks ? 1 : 0), "the host was asked a wrong number of times", host_log.requests);
  if (asks) {
    VARNU_FUZZ_CHECK(host_log.requested_size == original.size() + 1 && host_log.second == 0,
                     "the host was asked for another size than length + 1", host_log.requested_size);
  }
  auto* block = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(result_cell.value));
  if (!asks || no_memory) {
    VARNU_FUZZ_CHECK(block == nullptr, "the result cell is not null without a copy", result_cell.value);
  } else {
    VARNU_FUZZ_CHECK(block == host_log.blocks.at(0), "the result cell does not hold the host's block", result_cell.value);
    Bytes expected = original;
    expected.push_back(0);
    if (valid_mode) Varnu(expected.data(), mode);
    VARNU_FUZZ_CHECK(std::memcmp(block, expected.data(), expected.size()) == 0,
                     valid_mode ? "the block is not the converted copy" : "the block is not an unconverted copy", 0);
  }
  for (unsigned char* b : host_log.blocks) delete[] b;
  ReceiveHostCallback(kMessageHandOverCallback, 0, 0);
  return 0;
}
