// Batch mode's list of images: the folder walk, the order, the output names and the
// outputs that two images would share.
#include "collect.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "outfile.h"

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
// to an image is one, FIFOs are skipped, a dangling link named like an image is a failed
// image with the system's reason, and the order is the byte order of the joined name
// ("Z" before "a", " " and "." before "/").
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
  EXPECT_EQ(names(images),
            (std::vector<std::string>{"c/Z.TD0", "c/a.td0", "c/b.td0", "c/b/x.td0",
                                      "c/dangling.td0", "c/link.td0", "c/old disks/Word 3.3.Td0",
                                      "c/old disks/set.td0/inner.tD0"}));
  for (const Image& im : images) EXPECT_EQ(im.unreadable, im.name == "c/dangling.td0") << im.name;
  EXPECT_EQ(images[4].reason, ENOENT);
  EXPECT_EQ(images[6].relative, "old disks/Word 3.3.Td0");
  EXPECT_EQ(images[6].output, "c/old disks/Word 3.3.QVR");
  EXPECT_EQ(images[6].partial, "c/old disks/Word 3.3.partial.QVR");
  EXPECT_EQ(images[6].map, "c/old disks/Word 3.3.svg");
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

// The plan, before any conversion: an image file reached twice stays once, under its
// first name; the first image in order keeps its output and every later one that would
// write it fails naming the owner, also when the names differ only in spelling ("./",
// a folder reached through a link); an output that is an image fails the image that
// would write it; a partial output loses to every other file of the batch.
TEST_F(Collect, PlanKeepsOneEntryPerImageAndFailsEveryLaterClaim) {
  folder("x");
  folder("x/sub");
  folder("y");
  folder("y/sub");
  folder("o");
  file("x/disk.td0");
  file("x/disk.TD0");
  file("x/sub/a.td0");
  file("y/sub/a.td0");
  file("y/b.td0");
  file("c.td0");
  file("c.partial.td0");
  file("o/a.QVR");
  ASSERT_EQ(symlink("x", "lx"), 0);
  ASSERT_EQ(link("y/b.td0", "y/hard.td0"), 0);

  // An image's clash as the batch words it (without the names quoted).
  auto clash = [](const Image& im) {
    if (!im.clash.any()) return std::string();
    return "can't create " + im.clashed + ": " +
           (im.clash.image ? "it is the image " : "also the output of ") + im.clash.owner;
  };
  auto planned = [](std::vector<std::string> paths, const std::string& outdir) {
    std::vector<Image> images = cli::collect(paths, outdir);
    cli::plan(images, false);
    return images;
  };
  std::vector<Image> beside = planned({"x", "./x/disk.td0", "lx/sub/a.td0"}, "");
  // x/disk.td0 is ./x/disk.td0, and x/sub/a.td0 is lx/sub/a.td0: each stays once.
  ASSERT_EQ(names(beside),
            (std::vector<std::string>{"./x/disk.td0", "lx/sub/a.td0", "x/disk.TD0"}));
  EXPECT_EQ(clash(beside[0]), "");
  EXPECT_EQ(clash(beside[1]), "");
  EXPECT_EQ(clash(beside[2]), "can't create x/disk.QVR: also the output of ./x/disk.td0");

  std::vector<Image> under = planned({"y", "x/sub", "y/b.td0", "y/sub"}, "out");
  ASSERT_EQ(names(under), (std::vector<std::string>{"x/sub/a.td0", "y/b.td0", "y/sub/a.td0"}));
  EXPECT_EQ(under[0].output, "out/a.QVR");
  EXPECT_EQ(under[1].output, "out/b.QVR");
  EXPECT_EQ(under[2].output, "out/sub/a.QVR");  // found through y first
  for (const Image& im : under) EXPECT_FALSE(im.clash.any()) << im.name;

  std::vector<Image> files = planned({"c.td0", "c.partial.td0", "x/sub", "o/a.QVR"}, "o");
  ASSERT_EQ(names(files),
            (std::vector<std::string>{"c.partial.td0", "c.td0", "o/a.QVR", "x/sub/a.td0"}));
  EXPECT_EQ(clash(files[0]), "");
  EXPECT_FALSE(files[1].partialclash.image);
  EXPECT_EQ(files[1].partialclash.owner, "c.partial.td0");
  EXPECT_EQ(clash(files[2]), "can't create o/a.QVR: it is the image o/a.QVR");
  EXPECT_EQ(clash(files[3]), "can't create o/a.QVR: it is the image o/a.QVR");
}

namespace {

// Writes text through an Outfile of the ledger's batch, for image `image`, and renames it
// to `final`.
cli::Conflict writeout(cli::Ledger& ledger, std::atomic<unsigned>& count, const std::string& final,
                       const std::string& image, const std::string& text) {
  cli::Outfile out;
  out.final = final;
  out.count = &count;
  out.ledger = &ledger;
  out.image = image;
  kestrel::Sink sink = out.sink();
  EXPECT_EQ(sink.create(sink.user, final.c_str()), kestrel::Created::ok);
  sink.write(sink.user, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_TRUE(sink.close(sink.user));
  return out.keep();
}

std::string contents(const std::string& name) {
  std::string out;
  if (FILE* f = fopen(name.c_str(), "rb")) {
    for (int c; (c = fgetc(f)) != EOF;) out += static_cast<char>(c);
    fclose(f);
  }
  return out;
}

}  // namespace

// At each rename, a final name that has come to be a file this batch wrote, or one of its
// images (another spelling of it: a case-insensitive folder, a link made since the plan),
// is refused and the file stays as it was; any other file there is replaced.
TEST_F(Collect, RenameOntoAFileOfTheBatchIsRefused) {
  cli::Ledger ledger;
  std::atomic<unsigned> count{0};
  file("image.td0");
  struct stat st;
  ASSERT_EQ(stat("image.td0", &st), 0);
  cli::Conflict is;
  is.image = true;
  is.owner = "image.td0";
  ledger.entries[{st.st_dev, st.st_ino}] = is;

  file("x.QVR");  // an earlier run's: replaced
  EXPECT_FALSE(writeout(ledger, count, "x.QVR", "a.td0", "first").any());
  EXPECT_EQ(contents("x.QVR"), "first");

  ASSERT_EQ(link("x.QVR", "X.QVR"), 0);
  ASSERT_EQ(link("image.td0", "IMAGE.QVR"), 0);
  const struct {
    const char* final;
    bool image;
    const char* owner;
    const char* kept;
  } rows[] = {{"X.QVR", false, "a.td0", "first"}, {"IMAGE.QVR", true, "image.td0", ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.final);
    cli::Conflict no = writeout(ledger, count, row.final, "b.td0", "second");
    EXPECT_EQ(no.reason, 0);
    EXPECT_EQ(no.image, row.image);
    EXPECT_EQ(no.owner, row.owner);
    EXPECT_EQ(contents(row.final), row.kept);
  }
  DIR* d = opendir(".");
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) EXPECT_NE(std::string(e->d_name).rfind(".kestrel-", 0), 0u);
  closedir(d);
}
