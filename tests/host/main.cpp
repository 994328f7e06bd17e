// Runs the host tests against the library named by the first argument left
// after GoogleTest's own.
#include <gtest/gtest.h>

#include <string>

namespace varnu_host_test {
namespace {
std::string library_path;
}
const std::string& LibraryPath() { return library_path; }
}  // namespace varnu_host_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) varnu_host_test::library_path = argv[1];
  return RUN_ALL_TESTS();
}
