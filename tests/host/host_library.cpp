/*
 * Gives each test a freshly loaded library and the calls to talk to it. SetUp resets the host's
 * record and reads the descriptor, whose single command and notification entry supply the
 * addresses that Convert and HandOver call. No callback is stored at first, so a test must hand
 * one over before a conversion can yield text for BlockText to read back.
 */
#include "host_library.h"

#include "memory.h"

namespace varnu_host_test {

using namespace varnu_host;

void HostLibrary::SetUp() {
  ASSERT_FALSE(LibraryPath().empty()) << "give the library's path as the first argument";
  std::string error;
  ASSERT_TRUE(OpenLibrary(LibraryPath(), &library_, &error)) << error;
  ResetHost();
  Host().give_no_memory = false;
  view_ = ReadDescriptor(CallGetNewInf(library_).value);
  ASSERT_TRUE(view_.problems.empty()) << view_.problems.front();
  ASSERT_EQ(view_.commands.size(), 1u);
  command_ = view_.commands[0].function;
  notification_ = view_.notification_entry;
  ASSERT_NE(command_, 0u);
  ASSERT_NE(notification_, 0u);
}

void HostLibrary::TearDown() {
  ResetHost();
  CloseLibrary(&library_);
}

ConvertCharRun HostLibrary::Convert(const Bytes* text, std::int32_t mode) {
  if (text == nullptr) return RunCommand(command_, nullptr, mode);
  Bytes terminated = *text;
  terminated.push_back(0);
  // The snapshot includes the terminator, so a change to any byte of the argument, its final zero
  // included, fails the test.
  const Bytes before = terminated;
  const ConvertCharRun run = RunCommand(command_, terminated.data(), mode);
  EXPECT_EQ(terminated, before) << "the argument text was changed";
  return run;
}

std::int32_t HostLibrary::HandOver(std::uint32_t message, HostCallbackType callback) {
  return static_cast<std::int32_t>(Notify(notification_, message, AddressOf(callback), 0).value);
}

Bytes BlockText(std::uint32_t address, bool* terminated) {
  *terminated = false;
  const HostBlock* block = FindHostBlock(address);
  if (block == nullptr) return {};
  const unsigned char* p = BytesAt(address);
  Bytes text;
  // The block's size bounds the scan: a text without its zero stops at the block's end and leaves
  // *terminated false.
  for (std::uint32_t i = 0; i < block->size; ++i) {
    if (p[i] == 0) {
      *terminated = true;
      break;
    }
    text.push_back(p[i]);
  }
  return text;
}

}  // namespace varnu_host_test
