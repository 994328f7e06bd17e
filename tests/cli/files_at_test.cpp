// Files converted in place by (folder descriptor, name), as a walk of a
// tree converts them: a symbolic link at the name, there from the start or
// planted while the file is converted, is never followed, and everything
// happens within the folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "cli/files.h"

namespace varnu::cli {
namespace {

class FilesAt : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/varnu-files-at-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    ASSERT_EQ(mkdir((root_ + "/tree").c_str(), 0755), 0);
    Write("tree/a", "original\n");
    Write("outside", "outside the tree\n");
    folder_ = open((root_ + "/tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder_, 0);
  }
  void TearDown() override {
    close(folder_);
    std::system(("rm -rf " + root_).c_str());
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(root_ + "/" + name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(root_ + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = opendir((root_ + "/" + folder).c_str());
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
    closedir(dir);
    return names;
  }
  // Converts tree/a: its text upper-cased in place, a backup kept with `suffix`.
  int Convert(const std::string& suffix, const std::string& plant_link_to = "") {
    InPlaceInput input;
    int error = OpenInPlaceInputAt(folder_, "a", "tree/a", input);
    if (error != 0) return error;
    Output output;
    error = OpenInPlaceOutput(input, suffix, output);
    if (error == 0) {
      output.sync_folder = false;  // the walk syncs each folder once
      const unsigned char text[] = "CONVERTED\n";
      if (WriteOutput(&output, text, sizeof text - 1) != 0) error = errno;
      if (!plant_link_to.empty()) {
        symlink(plant_link_to.c_str(), (root_ + "/tree/planted").c_str());
        rename((root_ + "/tree/planted").c_str(), (root_ + "/tree/a").c_str());
      }
      if (error == 0) error = CommitOutput(output);
      if (error != 0) AbandonOutput(output);
    }
    CloseInPlaceInput(input);
    return error;
  }

  std::string root_;
  int folder_ = -1;
};

TEST_F(FilesAt, ConvertsWithinTheFolderAndKeepsTheBackup) {
  ASSERT_EQ(Convert("~"), 0);
  SyncFolder(folder_);
  EXPECT_EQ(Read("tree/a"), "CONVERTED\n");
  EXPECT_EQ(Read("tree/a~"), "original\n");
  EXPECT_EQ(Entries("tree"), (std::set<std::string>{"a", "a~"}));
}

TEST_F(FilesAt, ALinkAtTheNameIsRefused) {
  // To a file and to a folder, outside the tree: ELOOP, nothing touched.
  for (const std::string target : {"../outside", ".."}) {
    ASSERT_EQ(unlink((root_ + "/tree/a").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), (root_ + "/tree/a").c_str()), 0);
    EXPECT_EQ(Convert("~"), ELOOP) << target;
    EXPECT_EQ(Read("outside"), "outside the tree\n");
    EXPECT_EQ(Entries("tree"), (std::set<std::string>{"a"}));
  }
}

TEST_F(FilesAt, ALinkPlantedWhileItIsConvertedIsLeftAlone) {
  // The name now leads outside: the commit finds another file there and
  // replaces neither it nor what it leads to, and leaves no backup.
  EXPECT_EQ(Convert("~", "../outside"), kChangedWhileConverted);
  struct stat there {};
  ASSERT_EQ(lstat((root_ + "/tree/a").c_str(), &there), 0);
  EXPECT_TRUE(S_ISLNK(there.st_mode));
  EXPECT_EQ(Read("outside"), "outside the tree\n");
  EXPECT_EQ(Entries("tree"), (std::set<std::string>{"a"}));
}

}  // namespace
}  // namespace varnu::cli
