// Disks made by mtools and dosfstools for the tests, and what those tools read back.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fs/disk.h"

namespace fatdisk {

using kestrel::fs::Geometry;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------
// The tools: a scratch folder, a shell in it with a fixed zone, locale and code page.
// ---------------------------------------------------------------------------------------
struct Scratch {
  std::string dir;
  Scratch() {
    char name[] = "/tmp/kestrel-fat-XXXXXX";
    dir = mkdtemp(name);
    std::ofstream(dir + "/mtoolsrc") << "MTOOLS_SKIP_CHECK=1\nDEFAULT_CODEPAGE=437\n";
  }
  ~Scratch() { sh("rm -rf '" + dir + "'"); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Runs a shell command in the folder; its standard output, and its status in `status`.
  std::string run(const std::string& cmd, int* status = nullptr) const {
    std::string full = "cd '" + dir + "' && export TZ=UTC LC_ALL=C.UTF-8 MTOOLSRC='" + dir +
                       "/mtoolsrc' && " + cmd;
    FILE* p = popen(full.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
  }
  // Runs it and fails the test unless it succeeds.
  std::string must(const std::string& cmd) const {
    int status = 0;
    std::string out = run(cmd + " 2>&1", &status);
    EXPECT_EQ(status, 0) << cmd << "\n" << out;
    return out;
  }
  static void sh(const std::string& cmd) {
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }
  Bytes read(const std::string& name) const {
    std::ifstream f(dir + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  void write(const std::string& name, const Bytes& b) const {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
};

inline bool havetools() {
  return system("command -v mformat mcopy mdir mmd mdel mshowfat mkfs.fat >/dev/null 2>&1") == 0;
}

#define NEED_TOOLS() \
  if (!havetools())  \
  GTEST_SKIP() << "needs mtools and dosfstools (apt-get install mtools dosfstools)"

// ---------------------------------------------------------------------------------------
// A populated disk: folders three deep, long and short names, code-page-437 letters, an
// empty file, a file of exactly one cluster and a fragmented one.
// ---------------------------------------------------------------------------------------
struct Made {
  std::string format;  // mformat -f size in KiB, or "fat12", "fat16" (mkfs.fat)
  Geometry g;
};

inline Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) v = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  return b;
}

// Builds disk.img in the scratch folder; returns its bytes.
inline Bytes makedisk(const Scratch& s, const Made& m, unsigned cluster) {
  uint64_t bytes = m.g.sectors() * m.g.sectorsize;
  if (m.format == "fat12" || m.format == "fat16") {
    s.must("dd if=/dev/zero of=disk.img bs=512 count=" + std::to_string(bytes / 512) +
           " 2>/dev/null");
    s.must("mkfs.fat -F " + m.format.substr(3) + " -s 1 -n WORKDISK -g " +
           std::to_string(m.g.heads) + "/" + std::to_string(m.g.pertrack()) + " disk.img");
  } else {
    s.must("mformat -C -i disk.img -f " + m.format + " -v WORKDISK ::");
  }
  s.must("mkdir -p src/GAMES/ADVENT/SAVES");
  s.write("src/README.TXT", {'h', 'e', 'l', 'l', 'o', '\r', '\n'});
  s.write("src/Long File Name.txt", pattern(3000, 1));
  s.write("src/café au lait.doc", pattern(700, 2));
  s.write("src/\xc3\x89T\xc3\x89.TXT", pattern(10, 3));  // ÉTÉ.TXT: an 8.3 name in CP437
  s.write("src/EMPTY.DAT", {});
  s.write("src/ONE.BIN", pattern(cluster, 4));
  s.write("src/GAMES/ADVENT/SAVES/SLOT1.SAV", pattern(1500, 5));
  s.write("src/GAMES/ADVENT/advent.exe", pattern(5000, 6));
  s.must("touch -d '1994-03-02 10:20:30' src/README.TXT 'src/Long File Name.txt'");
  s.must("touch -d '2001-12-31 23:59:58' src/GAMES/ADVENT/SAVES/SLOT1.SAV");
  s.must("touch -d '1988-01-05 07:05:10' src/ONE.BIN");  // mdir shows the hour as " 7"
  s.must(
      "cd src && mcopy -i ../disk.img -s -m README.TXT 'Long File Name.txt' "
      "'café au lait.doc' ÉTÉ.TXT EMPTY.DAT ONE.BIN GAMES ::");
  // Fragmented: a hole left by a deleted file, then a file larger than the hole.
  s.write("src/HOLE.TMP", pattern(cluster * 3, 7));
  s.write("src/AFTER.BIN", pattern(cluster * 2, 8));
  s.write("src/FRAG.BIN", pattern(cluster * 7 + 100, 9));
  s.must(
      "cd src && mcopy -i ../disk.img -m HOLE.TMP AFTER.BIN :: && mdel -i ../disk.img "
      "::HOLE.TMP && mcopy -i ../disk.img -m FRAG.BIN ::");
  return s.read("disk.img");
}

// One entry of mdir's listing.
struct Seen {
  bool folder;
  uint32_t size;
  std::string date;  // "YYYY-MM-DD HH:MM"
  bool operator==(const Seen& o) const {
    return folder == o.folder && size == o.size && date == o.date;
  }
};

inline std::ostream& operator<<(std::ostream& o, const Seen& s) {
  return o << (s.folder ? "<DIR>" : std::to_string(s.size)) << " " << s.date;
}

// Every entry of `mdir -/ -a`, by path.
inline std::map<std::string, Seen> mdirlisting(const Scratch& s) {
  std::istringstream in(s.must("mdir -i disk.img -/ -a ::"));
  static const std::regex dirline("^Directory for ::/(.*)$");
  static const std::regex entry(
      "^(.*?) +(<DIR>|[0-9]+) +([0-9]{4}-[0-9]{2}-[0-9]{2}) +([0-9]{1,2}:[0-9]{2}) ?(?:  (.*))?$");
  std::map<std::string, Seen> out;
  std::string folder, line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, dirline)) {
      folder = m[1];
      continue;
    }
    if (!std::regex_match(line, m, entry)) continue;
    std::string name = m[5];
    if (name.empty()) {  // the 8.3 columns: base and extension
      std::istringstream parts(m[1].str());
      std::string base, ext;
      parts >> base >> ext;
      name = ext.empty() ? base : base + "." + ext;
    }
    if (name == "." || name == "..") continue;
    bool dir = m[2] == "<DIR>";
    out[folder.empty() ? name : folder + "/" + name] = {
        dir, dir ? 0 : static_cast<uint32_t>(std::stoul(m[2])),
        m[3].str() + " " + (m[4].length() == 4 ? "0" : "") + m[4].str()};  // " 9:30": 09:30
  }
  return out;
}

// The clusters of a file as mshowfat gives them ("<2-5><9>").
inline std::vector<uint32_t> showfat(const Scratch& s, const std::string& path) {
  std::string out = s.must("mshowfat -i disk.img '::/" + path + "'");
  std::vector<uint32_t> chain;
  static const std::regex run("<([0-9]+)(?:-([0-9]+))?>");
  for (std::sregex_iterator i(out.begin(), out.end(), run), end; i != end; ++i) {
    uint32_t a = std::stoul((*i)[1]), b = (*i)[2].matched ? std::stoul((*i)[2]) : a;
    for (uint32_t c = a; c <= b; c++) chain.push_back(c);
  }
  return chain;
}

}  // namespace fatdisk
