// The entry points that the host cannot reach by name: CallHost and
// CopyIntoHostMemory, linked in from the static library.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/entry_points.h"

namespace {

using varnu::host::CallHost;
using varnu::host::CopyIntoHostMemory;
using varnu::host::ReceiveHostCallback;

struct Message {
  std::uint32_t message, first, second;
};
// What Recorder was sent, oldest first. SetUp empties it, so each test counts its own messages
// alone.
std::vector<Message> messages;
// Recorder's next return value. The 0 that SetUp restores plays a host that gives no memory.
std::uint32_t answer = 0;

std::uint32_t VARNU_CALL Recorder(std::uint32_t message, std::uint32_t first, std::uint32_t second) {
  messages.push_back({message, first, second});
  return answer;
}

unsigned char block[16];

class EntryPoints : public ::testing::Test {
 protected:
  // Message 1 with 0 stores "no callback": each test starts from that.
  void SetUp() override {
    ASSERT_EQ(ReceiveHostCallback(1, 0, 0), 0);
    messages.clear();
    answer = 0;
  }
  void TearDown() override { ReceiveHostCallback(1, 0, 0); }
  static void Store() {
    ASSERT_EQ(ReceiveHostCallback(1, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&Recorder)), 77), 0);
  }
};

TEST_F(EntryPoints, CallHostWithoutACallbackAnswersZero) {
  EXPECT_EQ(CallHost(2024, 4, 0), 0u);
  EXPECT_TRUE(messages.empty());
}

TEST_F(EntryPoints, CallHostPassesTheMessageInOrderAndReturnsTheAnswer) {
  Store();
  answer = 0xFEEDC0DE;
  EXPECT_EQ(CallHost(7, 0x11111111, 0x22222222), 0xFEEDC0DEu);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, 7u);
  EXPECT_EQ(messages[0].first, 0x11111111u);
  EXPECT_EQ(messages[0].second, 0x22222222u);
}

TEST_F(EntryPoints, CopyAsksForLengthPlusOneAndCopiesTheTerminator) {
  Store();
  // The 0xEE fill makes a stray write visible: "abc" and its terminator take indices 0 to 3, so
  // block[4] must still hold 0xEE.
  std::memset(block, 0xEE, sizeof block);
  // The host answers with an address as a 32-bit number. Comparing the returned pointer with block
  // below also shows that no address bits were lost on the way.
  answer = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block));
  const unsigned char abc[] = "abc";
  EXPECT_EQ(CopyIntoHostMemory(abc), block);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, 2024u);
  EXPECT_EQ(messages[0].first, 4u);
  EXPECT_EQ(messages[0].second, 0u);
  EXPECT_EQ(std::memcmp(block, "abc", 4), 0);
  EXPECT_EQ(block[4], 0xEE);  // nothing beyond the block that was asked for
}

TEST_F(EntryPoints, CopyOfNullOrEmptyTextAsksNothing) {
  // With Recorder stored, an empty list means that no request was made, not that there was no
  // callback to see it.
  Store();
  const unsigned char empty[] = "";
  EXPECT_EQ(CopyIntoHostMemory(nullptr), nullptr);
  EXPECT_EQ(CopyIntoHostMemory(empty), nullptr);
  EXPECT_TRUE(messages.empty());
}

TEST_F(EntryPoints, CopyWhenTheHostGivesNoMemoryIsNull) {
  // The answer is still 0 from SetUp, so Recorder refuses. The one message shows that the copy did
  // ask first.
  Store();
  const unsigned char abc[] = "abc";
  EXPECT_EQ(CopyIntoHostMemory(abc), nullptr);
  EXPECT_EQ(messages.size(), 1u);
}

#if defined(_WIN32)
}  // namespace
#include <windows.h>
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);
namespace {

// DllMain is called directly and without a module handle, so it must answer TRUE without needing
// one.
TEST(DllMain, ReportsSuccessForEveryReason) {
  for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
    EXPECT_EQ(DllMain(nullptr, reason, nullptr), TRUE) << reason;
}
#endif

}  // namespace
