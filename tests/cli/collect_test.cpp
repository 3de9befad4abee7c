// Batch mode's list of images: the folder walk, the order, the output names and the
// outputs that two images would share.
#include "collect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using cli::Image;

namespace {

// A fresh directory that the test runs in; removed with everything in it afterwards.
class Collect : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-collect-XXXXXX";
    dir = pattern;
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    ASSERT_EQ(getcwd(old, sizeof old), old);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old), 0);
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
  }
  static void file(const std::string& name) {
    FILE* f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    fclose(f);
  }
  static void folder(const std::string& name) { ASSERT_EQ(mkdir(name.c_str(), 0777), 0) << name; }

  std::string dir;
  char old[4096] = {};
};

std::vector<std::string> names(const std::vector<Image>& images) {
  std::vector<std::string> out;
  for (const Image& im : images) out.push_back(im.name);
  return out;
}

}  // namespace

// Folders are searched whatever their names, links to folders are not followed, a link
// to an image is one, FIFOs and dangling links are skipped, and the order is the byte
// order of the joined name ("Z" before "a", " " and "." before "/").
TEST_F(Collect, WalksFoldersForTd0NamesInAnyCaseAndSortsByBytes) {
  folder("c");
  folder("c/old disks");
  folder("c/old disks/set.td0");
  folder("c/b");
  folder("elsewhere");
  file("c/a.td0");
  file("c/Z.TD0");
  file("c/a.td0.bak");
  file("c/notes.txt");
  file("c/old disks/Word 3.3.Td0");
  file("c/old disks/set.td0/inner.tD0");
  file("c/b.td0");
  file("c/b/x.td0");
  file("elsewhere/far.td0");
  ASSERT_EQ(mkfifo("c/pipe.td0", 0600), 0);
  ASSERT_EQ(symlink("../elsewhere", "c/linked"), 0);
  ASSERT_EQ(symlink("../elsewhere/far.td0", "c/link.td0"), 0);
  ASSERT_EQ(symlink("nowhere.td0", "c/dangling.td0"), 0);

  std::vector<Image> images = cli::collect({"c"}, "");
  EXPECT_EQ(names(images), (std::vector<std::string>{"c/Z.TD0", "c/a.td0", "c/b.td0", "c/b/x.td0",
                                                     "c/link.td0", "c/old disks/Word 3.3.Td0",
                                                     "c/old disks/set.td0/inner.tD0"}));
  for (const Image& im : images) {
    EXPECT_FALSE(im.unreadable) << im.name;
    EXPECT_EQ(im.owner, -1) << im.name;
  }
  EXPECT_EQ(images[5].relative, "old disks/Word 3.3.Td0");
  EXPECT_EQ(images[5].output, "c/old disks/Word 3.3.QVR");
  EXPECT_EQ(images[5].partial, "c/old disks/Word 3.3.partial.QVR");
}

// A regular file named as a PATH is an image whatever its name; a missing PATH and one
// that is neither file nor folder fail; a "/" ending a PATH is not doubled.
TEST_F(Collect, PathsAreFilesFoldersOrFailedImages) {
  folder("f");
  file("f/one.td0");
  file("image.bin");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  std::vector<Image> images = cli::collect({"image.bin", "f/", "missing.td0", "fifo"}, "");
  ASSERT_EQ(names(images),
            (std::vector<std::string>{"f/one.td0", "fifo", "image.bin", "missing.td0"}));
  EXPECT_FALSE(images[0].unreadable);
  EXPECT_TRUE(images[1].unreadable);
  EXPECT_FALSE(images[2].unreadable);
  EXPECT_EQ(images[2].output, "image.QVR");
  EXPECT_TRUE(images[3].unreadable);
}

// Outputs are compared before any conversion: the first image in order keeps its output,
// every later one with the same output names it as the owner. Under an out-dir each
// output mirrors the image's path below the PATH it was found through.
TEST_F(Collect, SharedOutputsBelongToTheFirstImageInOrder) {
  folder("x");
  folder("x/sub");
  folder("y");
  folder("y/sub");
  file("x/disk.td0");
  file("x/disk.TD0");
  file("x/sub/a.td0");
  file("y/sub/a.td0");
  file("y/b.td0");

  std::vector<Image> beside = cli::collect({"x"}, "");
  ASSERT_EQ(names(beside), (std::vector<std::string>{"x/disk.TD0", "x/disk.td0", "x/sub/a.td0"}));
  EXPECT_EQ(beside[0].output, "x/disk.QVR");
  EXPECT_EQ(beside[0].owner, -1);
  EXPECT_EQ(beside[1].output, "x/disk.QVR");
  EXPECT_EQ(beside[1].owner, 0);
  EXPECT_EQ(beside[2].owner, -1);

  std::vector<Image> under = cli::collect({"y", "x/sub", "y/b.td0"}, "out");
  ASSERT_EQ(names(under),
            (std::vector<std::string>{"x/sub/a.td0", "y/b.td0", "y/b.td0", "y/sub/a.td0"}));
  EXPECT_EQ(under[0].output, "out/a.QVR");
  EXPECT_EQ(under[0].owner, -1);
  EXPECT_EQ(under[1].output, "out/b.QVR");
  EXPECT_EQ(under[1].owner, -1);
  EXPECT_EQ(under[2].owner, 1);  // found twice, once through each PATH
  EXPECT_EQ(under[3].output, "out/sub/a.QVR");
  EXPECT_EQ(under[3].owner, -1);
}
