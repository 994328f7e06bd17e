#pragma once
// The library under test, loaded afresh for each test by the test host's
// core, as the host loads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversation.h"
#include "descriptor_view.h"
#include "host_side.h"
#include "library.h"

namespace varnu_host_test {

using Bytes = std::vector<unsigned char>;

// The path given on the command line (see main.cpp).
const std::string& LibraryPath();

class HostLibrary : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs ConvertChar on a zero-terminated copy of `text` (null for nullptr).
  varnu_host::ConvertCharRun Convert(const Bytes* text, std::int32_t mode);
  varnu_host::ConvertCharRun Convert(const Bytes& text, std::int32_t mode) {
    return Convert(&text, mode);
  }
  std::int32_t HandOver(std::uint32_t message, varnu_host::HostCallbackType callback);

  varnu_host::Library library_;
  varnu_host::DescriptorView view_;
  std::uint32_t command_ = 0;       // RunConvertChar, from the command function table
  std::uint32_t notification_ = 0;  // ReceiveHostCallback, from the descriptor
};

// The bytes of a host block up to its terminator, and whether one was found
// inside the block.
Bytes BlockText(std::uint32_t address, bool* terminated);

}  // namespace varnu_host_test
