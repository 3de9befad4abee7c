// Raw images judged by tools that are not ours: mtools and dosfstools make real file
// systems, the builder wraps them into TD0, and `kestrel --format=img` must give back the
// very same bytes, which mdir, mcopy and fsck.fat then read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "harness.h"
#include "rawdisk.h"

using namespace fx;

namespace {

// A scratch folder of the test's own, removed at the end.
struct Scratch {
  std::string dir;
  Scratch() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-fs-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data())) dir = name.data();
  }
  ~Scratch() {
    if (!dir.empty()) sh("rm -rf '" + dir + "'");
  }
  static int sh(const std::string& cmd) { return system(cmd.c_str()); }
  // Runs cmd in the folder, mtools told not to check the geometry against a drive; its
  // standard output, and the status in *status.
  std::string run(const std::string& cmd, int* status = nullptr) const {
    std::string full = "cd '" + dir + "' && MTOOLS_SKIP_CHECK=1 " + cmd + " 2>&1";
    std::string out;
    if (FILE* p = popen(full.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      int st = pclose(p);
      if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return out;
  }
  Bytes read(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
  }
  void write(const std::string& name, const Bytes& b) const {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
};

bool havetools() {
  return Scratch::sh("command -v mformat mcopy mmd mdir mkfs.fat fsck.fat >/dev/null") == 0;
}

// The files put on every disk: text, binary, an empty file, folders two deep.
void makefiles(const Scratch& s, size_t big) {
  Bytes text, binary(big);
  for (int k = 0; k < 200; ++k) text = text + fx::text("line " + std::to_string(k) + "\r\n");
  uint32_t x = 12345;
  for (uint8_t& b : binary) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  s.run("mkdir -p tree/DOCS/OLD");
  s.write("tree/README.TXT", text);
  s.write("tree/DATA.BIN", binary);
  s.write("tree/EMPTY.DAT", {});
  s.write("tree/DOCS/NOTES.TXT", text);
  s.write("tree/DOCS/OLD/LETTER.TXT", fx::text("Dear disk,\r\n"));
}

}  // namespace

TEST(RawFileSystems, MadeByMtoolsAndDosfstoolsComeBackByteForByte) {
  if (!havetools())
    GTEST_SKIP() << "needs mtools and dosfstools (apt-get install mtools dosfstools)";
  struct Row {
    const char* make;  // the command that makes fd.img
    Rawdisk disk;      // how it is wrapped; cylinders, heads, sectors
    size_t big;        // bytes of the binary file
  };
  auto disk = [](unsigned c, unsigned h, unsigned s, unsigned interleave, bool shuffle,
                 bool compressed, uint8_t rate, const char* comment) {
    Rawdisk d;
    d.cylinders = c;
    d.heads = h;
    d.sectors = s;
    d.interleave = interleave;
    d.shuffle = shuffle;
    d.compressed = compressed;
    d.rate = rate;
    d.comment = comment;
    return d;
  };
  const Row rows[] = {
      {"mformat -C -f 160 -i fd.img ::", disk(40, 1, 8, 1, false, false, 0, ""), 30000},
      {"mformat -C -f 180 -i fd.img ::", disk(40, 1, 9, 2, false, true, 0, "180K"), 30000},
      {"mformat -C -f 320 -i fd.img ::", disk(40, 2, 8, 2, true, false, 0, ""), 60000},
      {"mformat -C -f 360 -v GAMES -i fd.img ::", disk(40, 2, 9, 3, false, true, 0, "games"),
       60000},
      {"mformat -C -f 720 -i fd.img ::", disk(80, 2, 9, 1, true, false, 0, "720K"), 200000},
      {"mformat -C -f 1200 -i fd.img ::", disk(80, 2, 15, 2, false, true, 2, ""), 300000},
      {"mformat -C -f 1440 -v KESTREL -i fd.img ::", disk(80, 2, 18, 1, false, false, 2, ""),
       400000},
      {"mformat -C -f 1440 -i fd.img ::", disk(80, 2, 18, 3, true, true, 2, "1.44M"), 400000},
      {"mkfs.fat -F 12 -C fd.img 1440 >/dev/null", disk(80, 2, 18, 2, true, true, 2, ""), 400000},
  };
  for (const Row& row : rows) {
    const Rawdisk& d = row.disk;
    SCOPED_TRACE(std::string(row.make) + (d.compressed ? ", compressed" : ", plain") +
                 ", interleave " + std::to_string(d.interleave) +
                 (d.shuffle ? ", tracks shuffled" : ""));
    Scratch s;
    ASSERT_FALSE(s.dir.empty());
    makefiles(s, row.big);
    int status = -1;
    std::string out = s.run(std::string(row.make) +
                                " && mmd -i fd.img ::/GAMES && mcopy -s -m -i fd.img "
                                "tree/README.TXT tree/DATA.BIN tree/EMPTY.DAT tree/DOCS :: && "
                                "mcopy -i fd.img tree/README.TXT ::/GAMES/AGAIN.TXT",
                            &status);
    ASSERT_EQ(status, 0) << out;
    const Bytes raw = s.read("fd.img");
    ASSERT_EQ(raw.size(), size_t{d.cylinders} * d.heads * d.sectors * 512);

    Result r = runkestrel({{"disk.td0", wraptd0(raw, d)}}, {"disk.td0", "/Q", "--format=img"});
    EXPECT_EQ(r.status, 0);
    // /Q: the comment alone, nothing filled or left out.
    const std::string comment = d.comment.empty() ? "" : " 5/03/1998 12:34:56\n" + d.comment;
    EXPECT_EQ(r.out, comment);
    ASSERT_EQ(r.files.count("disk.img"), 1u);
    EXPECT_TRUE(r.files["disk.img"] == raw) << "the raw image differs from mtools' own";

    Result v = runkestrel({{"disk.td0", wraptd0(raw, d)}}, {"disk.td0", "--format=img"});
    const std::string geometry = "raw image: " + std::to_string(d.cylinders) + " cylinders, " +
                                 std::to_string(d.heads) + (d.heads == 1 ? " head" : " heads") +
                                 ", sectors 1 to " + std::to_string(d.sectors) + " of 512 bytes, " +
                                 std::to_string(raw.size()) + " bytes\n";
    EXPECT_NE(
        v.out.find((comment.empty() ? "" : comment + "\n") + geometry +
                   std::to_string(d.cylinders * d.heads) + " tracks, " +
                   std::to_string(d.cylinders * d.heads * d.sectors) + " sectors converted.\n"),
        std::string::npos)
        << v.out;

    // The file-system tools read the result: the check finds nothing, the tree comes out.
    s.write("back.img", r.files["disk.img"]);
    std::string fsck = s.run("fsck.fat -n back.img", &status);
    EXPECT_EQ(status, 0) << fsck;
    std::string listing = s.run("mdir -/ -a -i back.img ::", &status);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("LETTER   TXT"), std::string::npos) << listing;
    std::string copied = s.run(
        "mkdir out && mcopy -s -n -i back.img ::README.TXT ::DATA.BIN ::EMPTY.DAT ::DOCS out/ && "
        "mcopy -n -i back.img ::GAMES/AGAIN.TXT out/ && "
        "cmp out/AGAIN.TXT tree/README.TXT && rm out/AGAIN.TXT && diff -r out tree",
        &status);
    EXPECT_EQ(status, 0) << copied;
  }
}
