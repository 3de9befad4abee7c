// Batch mode's spool: text past 1 MiB moves to an unnamed temporary file in TMPDIR and
// comes back byte for byte, in order, whatever the sizes of the pieces appended.
#include "spool.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

size_t entries(const std::string& dir) {
  size_t n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

TEST(Spool, LongTextGoesToAnUnnamedFileAndComesBackWhole) {
  char tmpl[] = "/tmp/kestrel-spool-test-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const char* old = getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", dir.c_str(), 1);

  std::string expected;
  cli::Spool spool;
  uint32_t seed = 12345;
  while (expected.size() < 3 * cli::Spool::Inmemory) {
    seed = seed * 1103515245 + 12345;
    std::string piece(seed % 70000, static_cast<char>('a' + seed % 26));
    piece += '\n';
    spool.append(piece);
    expected += piece;
  }
  EXPECT_TRUE(spool.onfile());
  EXPECT_EQ(entries(dir), 0u);  // unlinked as soon as it was made
  EXPECT_EQ(spool.size(), expected.size());
  EXPECT_EQ(spool.back(), '\n');
  size_t calls = 0, largest = 0;
  std::string back;
  struct Seen {
    std::string* text;
    size_t* calls;
    size_t* largest;
  } seen{&back, &calls, &largest};
  EXPECT_TRUE(spool.each(
      [](void* user, const char* data, size_t size) {
        auto* s = static_cast<Seen*>(user);
        s->text->append(data, size);
        ++*s->calls;
        if (size > *s->largest) *s->largest = size;
        return true;
      },
      &seen));
  EXPECT_EQ(back, expected);
  EXPECT_LE(largest, cli::Spool::Piece);

  cli::Spool moved = std::move(spool);  // the file goes with it
  EXPECT_EQ(moved.str(), expected);
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_FALSE(moved.onfile());

  cli::Spool small;
  small.append("short");
  EXPECT_FALSE(small.onfile());
  EXPECT_EQ(small.str(), "short");

  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  rmdir(dir.c_str());
}

}  // namespace
