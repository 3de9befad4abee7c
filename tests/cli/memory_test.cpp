// Memory bounded by design: the built kestrel on a hostile image (some 10,000 tracks of 254
// records without data, all at cylinder 0 head 0: a 430 KiB file that holds 2.6 million
// records) and on a 64 MiB image, with and without --report and --map, measured in a child
// (its own peak resident size from wait4); and under an address-space limit, where running
// out of memory must end as "Out of memory", never as an abort.
//
// Not under the sanitizers: they reserve address space and keep shadow memory, so neither
// the peak nor a limit says anything about the program.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

#define SKIP_WHEN_SANITIZED()                                                                    \
  do {                                                                                           \
    if (Sanitized)                                                                               \
      GTEST_SKIP() << "the sanitizers reserve address space: peaks and limits say nothing here"; \
  } while (0)

constexpr long Mib = 1024 * 1024;

// What a child run did.
struct Childrun {
  int status = -1;   // its exit status; -1 when a signal ended it
  int signal = 0;    // the signal that ended it
  long peakkib = 0;  // its peak resident size
  std::string out;   // standard output and standard error
};

// Runs argv[0] with the rest in dir, its output into a file; with a limit (bytes), its
// address space is limited to it; with a file limit, the files it writes (a write past
// it fails with EFBIG, as on a full disk).
Childrun runchild(const std::string& dir, std::vector<std::string> args, long limit = 0,
                  long filelimit = 0) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string outname = dir + "/console.txt";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int fd = open(outname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    dup2(fd, 2);
    if (limit) {
      struct rlimit r = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      setrlimit(RLIMIT_AS, &r);
    }
    if (filelimit) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit r = {static_cast<rlim_t>(filelimit), static_cast<rlim_t>(filelimit)};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  Childrun r;
  int st = 0;
  struct rusage ru = {};
  if (pid > 0 && wait4(pid, &st, 0, &ru) == pid) {
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
    r.peakkib = ru.ru_maxrss;
  }
  std::ifstream in(outname, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  r.out = s.str();
  unlink(outname.c_str());
  return r;
}

long filesize(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The names in dir that begin with a dot (hidden temporaries).
std::vector<std::string> hidden(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n[0] == '.') names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// A fresh folder holding the two images, made once for the whole file.
class BoundedMemory : public ::testing::Test {
 protected:
  static std::string dir;
  static void SetUpTestSuite() {
    if (Sanitized) return;
    char tmpl[] = "/tmp/kestrel-memory-XXXXXX";
    dir = mkdtemp(tmpl);
    const std::string mk = "cd '" + dir + "' && '" + KESTREL_MKIMAGE + "' ";
    for (const char* cmd :
         {"15 many.td0 --worst=nodata --compressed", "64 big.td0 --compressed",
          "2 few.td0 --worst=notracks --compressed", "16 lots.td0 --worst=notracks --compressed",
          "32 wide.td0 --worst=pairs8k"})
      ASSERT_EQ(system((mk + cmd).c_str()), 0) << cmd;
  }
  static void TearDownTestSuite() {
    if (!dir.empty()) {
      ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
  }
};
std::string BoundedMemory::dir;

// Every combination of report and map on both images stays under 64 MiB; the map stays
// under 32 MiB and is well-formed XML; the report is one valid JSON line that agrees with
// the run.
TEST_F(BoundedMemory, PeakStaysUnder64MiBWithReportAndMap) {
  SKIP_WHEN_SANITIZED();
  const bool xmllint = system("command -v xmllint >/dev/null 2>&1") == 0;
  if (!xmllint) std::printf("xmllint is missing (libxml2-utils): the maps' XML is not checked\n");
  struct Image {
    const char* name;
    const char* tracks;  // the report's tracks_converted, as it ends the line
  };
  for (const Image im : {Image{"many.td0", "10294"}, Image{"big.td0", "7282"}}) {
    for (const char* extra : {"", "--report=r.json", "--map=m.svg", "both"}) {
      SCOPED_TRACE(std::string(im.name) + " " + extra);
      std::vector<std::string> args = {KESTREL_BIN, im.name, "/Q", "O=out.QVR"};
      bool report = std::string(extra) == "both" || std::string(extra).find("report") == 2;
      bool map = std::string(extra) == "both" || std::string(extra).find("map") == 2;
      if (report) args.push_back("--report=r.json");
      if (map) args.push_back("--map=m.svg");
      Childrun r = runchild(dir, args);
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_LT(r.peakkib, 64 * 1024);
      std::printf("%s %-16s peak %ld KiB\n", im.name, extra, r.peakkib);
      if (map) {
        const std::string m = dir + "/m.svg";
        long size = filesize(m);
        EXPECT_GT(size, 0);
        EXPECT_LE(size, 32 * Mib);
        if (xmllint) {
          EXPECT_EQ(system(("xmllint --noout '" + m + "'").c_str()), 0);
        }
        unlink(m.c_str());
      }
      if (report) {
        const std::string j = dir + "/r.json";
        std::ifstream in(j, std::ios::binary);
        EXPECT_TRUE(nlohmann::json::accept(in));  // validated as it is read, not held
        std::ifstream tail(j, std::ios::binary | std::ios::ate);
        const std::streamoff size = tail.tellg();
        std::string end(200, '\0');
        tail.seekg(size - 200);
        tail.read(&end[0], 200);
        EXPECT_NE(end.find(std::string("\"tracks_converted\":") + im.tracks + ","),
                  std::string::npos);
        EXPECT_EQ(end.find('\n'), end.size() - 1);  // one line
        unlink(j.c_str());
      }
    }
  }
}

// The raw layout's worst case: 512 positions of eight 8 KiB sectors, 32 MiB held until
// the end. Reading the disk's files through it (--list, --extract) takes no second copy,
// with the raw image written or not.
TEST_F(BoundedMemory, FilesOfARawImageAreReadThroughItsOwnLayout) {
  SKIP_WHEN_SANITIZED();
  for (const char* format : {"--format=img", "--format=qvr"}) {
    for (const char* files : {"--list", "--extract=files"}) {
      SCOPED_TRACE(std::string(format) + " " + files);
      Childrun r = runchild(dir, {KESTREL_BIN, "wide.td0", "/Q", format, "O=wide.out", files});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.out, "no DOS file system found\n");
      if (std::string(format) == "--format=img")
        EXPECT_EQ(filesize(dir + "/wide.out"), 32 * Mib);
      else
        EXPECT_GT(filesize(dir + "/wide.out"), 0);
      EXPECT_LT(r.peakkib, 48 * 1024);
      std::printf("wide.td0 %s %s peak %ld KiB\n", format, files, r.peakkib);
      unlink((dir + "/wide.out").c_str());
    }
  }
}

// What the report needs to say of a cut output is not kept track by track: half a
// million and four million tracks without records (a 43 KiB and a 350 KiB image) take
// the same memory (within 4 MiB, what the threads of batch mode vary by), with the report
// and the map, in a single run and in batch mode.
TEST_F(BoundedMemory, PeakDoesNotGrowWithTheTracks) {
  SKIP_WHEN_SANITIZED();
  const std::vector<std::string> single = {KESTREL_BIN, "/Q", "O=out.QVR", "--report=/dev/null",
                                           "--map=m.svg"};
  const std::vector<std::string> batch = {KESTREL_BIN, "--batch", "/Q", "--report=/dev/null",
                                          "--map"};
  for (const auto& mode : {single, batch}) {
    SCOPED_TRACE(mode[1] == "--batch" ? "batch mode" : "single run");
    long peak[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      std::vector<std::string> args = mode;
      args.push_back(k ? "lots.td0" : "few.td0");
      Childrun r = runchild(dir, args);
      EXPECT_EQ(r.status, 0) << r.out;
      peak[k] = r.peakkib;
    }
    EXPECT_LT(peak[1], peak[0] + 4096) << "peak " << peak[0] << " KiB, then " << peak[1] << " KiB";
    for (const char* f : {"out.QVR", "m.svg", "few.QVR", "few.svg", "lots.QVR", "lots.svg"})
      unlink((dir + "/" + f).c_str());
  }
}

// The report lines of a file (one per image), parsed; a line that is no JSON fails.
std::vector<nlohmann::json> reportlines(const std::string& name) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(name, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(nlohmann::json::accept(line)) << line.substr(0, 200);
    if (nlohmann::json::accept(line)) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

// The names in dir that end in `ending`, and those of empty files.
std::vector<std::string> named(const std::string& dir, const std::string& ending) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() >= ending.size() &&
          n.compare(n.size() - ending.size(), ending.size(), ending) == 0)
        names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// Under ever tighter limits a single run either converts or ends with "Out of memory" and
// status 255, never by a signal: its report says so too (also when only the map could not
// be drawn), and it leaves no temporary and no empty report or map. In batch mode each
// image either converts or fails with "Out of memory", the batch ends with status 0 or 1,
// and every output or partial left in the folder is the one its report line names.
TEST_F(BoundedMemory, OutOfMemoryEndsCleanly) {
  SKIP_WHEN_SANITIZED();
  bool ranout = false, mapranout = false;
  for (long mib : {6, 7, 8, 9, 10, 12, 16, 20, 24, 28, 32, 40}) {
    SCOPED_TRACE("limit " + std::to_string(mib) + " MiB");
    Childrun single =
        runchild(dir, {KESTREL_BIN, "big.td0", "/Q", "O=out.QVR", "--report=r.json", "--map=m.svg"},
                 mib * Mib);
    EXPECT_EQ(single.signal, 0) << single.out;
    if (single.status == 255) {
      EXPECT_NE(single.out.find("Out of memory"), std::string::npos) << single.out;
      ranout = true;
    } else {
      EXPECT_EQ(single.status, 0) << single.out;
    }
    EXPECT_EQ(single.out.find("terminate called"), std::string::npos) << single.out;
    EXPECT_TRUE(hidden(dir).empty());
    std::vector<nlohmann::json> report = reportlines(dir + "/r.json");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["status"], single.status);
    if (single.status == 255) {
      EXPECT_EQ(report[0]["error"], "Out of memory");
    }
    if (single.status == 255 && filesize(dir + "/out.QVR") == 56244667) mapranout = true;
    EXPECT_NE(filesize(dir + "/m.svg"), 0);  // drawn, or removed

    Childrun batch = runchild(dir,
                              {KESTREL_BIN, "--batch", "/Q", "--jobs=2", "--report=b.jsonl",
                               "--map", "many.td0", "big.td0"},
                              mib * Mib);
    EXPECT_EQ(batch.signal, 0) << batch.out;
    EXPECT_TRUE(batch.status == 0 || batch.status == 1) << batch.status << "\n" << batch.out;
    EXPECT_EQ(batch.out.find("terminate called"), std::string::npos) << batch.out;
    if (batch.status == 1) {
      EXPECT_NE(batch.out.find("Out of memory"), std::string::npos) << batch.out;
      ranout = true;
    }
    EXPECT_TRUE(hidden(dir).empty());
    std::vector<std::string> claimed;
    for (const nlohmann::json& line : reportlines(dir + "/b.jsonl")) {
      EXPECT_TRUE(line["status"] == 0 || line["error"] == "Out of memory") << line["error"];
      if (line["output"].is_string()) claimed.push_back(line["output"]);
    }
    std::sort(claimed.begin(), claimed.end());
    std::vector<std::string> left = named(dir, ".QVR");
    left.erase(std::remove(left.begin(), left.end(), "out.QVR"), left.end());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, claimed);
    for (const std::string& n : named(dir, "")) EXPECT_NE(filesize(dir + "/" + n), 0) << n;
    for (const char* f : {"out.QVR", "r.json", "m.svg", "b.jsonl", "many.QVR", "many.svg",
                          "big.QVR", "big.svg", "many.partial.QVR", "big.partial.QVR"})
      unlink((dir + "/" + f).c_str());
  }
  EXPECT_TRUE(ranout) << "no limit was tight enough to run out of memory";
  EXPECT_TRUE(mapranout) << "no limit let a single run convert but not draw its map";
}

// A raw image is written whole at the end of the run, through a temporary file: when that
// write fails (here the file-size limit, as a full disk would), the run says "can't write"
// and the file of that name keeps its old bytes; no temporary is left. Runs outside the
// sanitizers only because the fixture folder is made there.
TEST_F(BoundedMemory, RawImageThatCannotBeWrittenLeavesTheOldFile) {
  SKIP_WHEN_SANITIZED();
  const std::string old = dir + "/old.img";
  {
    std::ofstream f(old, std::ios::binary);
    f << "an older image";
  }
  Childrun r =
      runchild(dir, {KESTREL_BIN, "big.td0", "/Q", "--format=img", "O=old.img"}, 0, 1 << 20);
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_NE(r.out.find("can't write old.img"), std::string::npos) << r.out;
  std::ifstream f(old, std::ios::binary);
  std::stringstream bytes;
  bytes << f.rdbuf();
  EXPECT_EQ(bytes.str(), "an older image");
  EXPECT_TRUE(hidden(dir).empty());
  unlink(old.c_str());
}

}  // namespace
