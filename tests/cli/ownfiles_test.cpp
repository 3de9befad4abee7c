// A run writes only its own files, end to end: the built kestrel started with closed
// standard descriptors, ignored signals, a console nobody reads, a small limit of open
// files or another user's permissions, over collections whose files clash by identity.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "frontend/library.h"
#include "harness.h"
#include "rundir.h"

using namespace fx;

namespace {

using rundir::Child;
using rundir::Files;
using rundir::largeimage;
using rundir::Nobody;
using rundir::Ran;

const std::string Line = "TD 1.5 3.5 LD MFM S-step, 2 sides";  // the default header's line

// A good disk of `tracks` tracks (cylinder c on head 0, one 128-byte sector of `byte`),
// with its console text and QVR image as a single run gives them.
struct Disk {
  Bytes td0;
  std::string console;
  Bytes qvr;
};
Disk disk(unsigned tracks, uint8_t byte = 0xE5) {
  Image img;
  Disk d;
  d.qvr = text("QVR " + Line + "\r\n\x1a");
  for (unsigned c = 0; c < tracks; ++c) {
    auto cyl = static_cast<uint8_t>(c);
    img.tracks.push_back(Track{cyl, 0, {Sector{cyl, 0, 1, 0, 0, fill(128, byte)}}});
    d.qvr = d.qvr + Bytes{5, cyl, 0, 1, 0, 1, 2, byte};
  }
  d.td0 = build(img);
  std::string n = std::to_string(tracks);
  d.console = Line + "\n" + n + " tracks, " + n + " sectors converted.\n";
  return d;
}

// A disk whose input ends inside the sector header after its one good track.
Bytes cut() {
  Disk d = disk(1);
  return Bytes(d.td0.begin(), d.td0.end() - 1) + trackheader(1, 1, 0) + Bytes{2, 0, 1};
}

// An image's console text (lines ended by "\n") as its block.
std::string blockof(const std::string& name, const std::string& console) {
  std::string out;
  std::istringstream in(console);
  for (std::string l; std::getline(in, l);) out += name + ": " + l + "\n";
  return out;
}

class Ownfiles : public rundir::Folder {};

bool waitfor(const std::string& file) {
  for (int i = 0; i < 20000; ++i) {
    if (access(file.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

// With descriptor 0, 1 (and 2) closed, no output, report, map or temporary file takes
// one of them: the console goes nowhere and every file holds what it should.
TEST_F(Ownfiles, ClosedStandardDescriptorsTakeNoFile) {
  const Disk a = disk(3), b = disk(2, 0x11);
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::vector<int> closed;
    Files made;  // besides the images; the report and map are checked apart
  } rows[] = {
      {"single run with a trace", {"a.td0", "/D22"}, {0, 1}, {{"a.QVR", a.qvr}}},
      {"single run with report and map",
       {"a.td0", "--report=r.json", "--map=m.svg"},
       {0, 1, 2},
       {{"a.QVR", a.qvr}}},
      {"batch", {"--batch", "d"}, {0, 1}, {{"d/a.QVR", a.qvr}, {"d/b.QVR", b.qvr}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    reset();
    Files in = {{"a.td0", a.td0}, {"d/a.td0", a.td0}, {"d/b.td0", b.td0}};
    put(in);
    Child how;
    how.closed = row.closed;
    Ran r = run(row.args, how);
    EXPECT_EQ(r.status, 0);
    if (r.files.count("r.json")) {
      const Bytes& report = r.files["r.json"];
      nlohmann::json j = nlohmann::json::parse(std::string(report.begin(), report.end()));
      EXPECT_EQ(j["status"], 0);
      EXPECT_EQ(j["output"], "a.QVR");
      const Bytes& map = r.files["m.svg"];
      EXPECT_NE(std::string(map.begin(), map.end()).find("<svg"), std::string::npos);
      r.files.erase("r.json");
      r.files.erase("m.svg");
    }
    Files expected = in;
    expected.insert(row.made.begin(), row.made.end());
    EXPECT_EQ(r.files, expected);
  }
}

// A single run's console that nobody reads changes nothing: the run goes on to its end
// (status 0, the whole output). A signal ignored when the program starts stays ignored
// in batch mode; a closed console still ends a batch (status 130), SIGPIPE ignored or not.
TEST_F(Ownfiles, IgnoredSignalsStayIgnoredAndAnUnreadConsoleChangesNoConversion) {
  const Disk a = disk(60);
  put("a.td0", a.td0);
  Child unread;
  unread.noreader = true;
  Ran single = run({"a.td0", "/D22"}, unread);
  EXPECT_EQ(single.status, 0);
  EXPECT_EQ(single.files["a.QVR"], a.qvr);

  const Disk small = disk(1);
  reset();
  put({{"d/a.td0", small.td0}, {"d/c.td0", small.td0}});
  ASSERT_EQ(link(largeimage().c_str(), path("d/big.td0").c_str()), 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    for (const char* q : {"d/a.QVR", "d/big.QVR", "d/c.QVR"}) unlink(path(q).c_str());
    Child how;
    how.ignored = {SIGINT, SIGTERM, SIGHUP};
    int out = -1;
    pid_t pid = start({"--batch", "/Q", "--jobs=1", "d"}, how, out);
    // The large image's temporary file, the batch's second (d/a.td0 had the first).
    ASSERT_TRUE(waitfor(path("d/.kestrel-" + std::to_string(pid) + "-1.tmp")));
    kill(pid, sig);
    Ran r = finish(pid, out);
    EXPECT_EQ(r.out, "3 images: 3 converted, 0 failed\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.files["d/c.QVR"], small.qvr);
    EXPECT_FALSE(r.files["d/big.QVR"].empty());
  }

  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
    Child how;
    how.noreader = true;
    if (ignored) how.ignored = {SIGPIPE};
    Ran r = run({"--batch", "--jobs=1", "d"}, how);
    EXPECT_EQ(r.status, 130);
  }
}

// Open files: the soft limit is raised to the hard one, no more jobs run at once than
// the descriptors allow, and the walk of a tree deeper than the limit holds one folder
// open at a time, so "Too many open files" never fails an image.
TEST_F(Ownfiles, DescriptorLimitFailsNoImage) {
  Files in;
  const Disk d = disk(2);
  for (int k = 10; k < 29; ++k) in["d/m" + std::to_string(k) + ".td0"] = d.td0;
  std::string deep = "d";
  for (int k = 1; k <= 16; ++k) deep += "/s" + std::to_string(k);
  in[deep + "/m.td0"] = d.td0;
  put(in);
  const struct {
    const char* label;
    rlim_t soft, hard;
  } rows[] = {{"ulimit -n 12", 12, 12}, {"soft 8, hard 64", 8, 64}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Child how;
    how.files = row.soft;
    how.filesmax = row.hard;
    Ran r = run({"--batch", "/Q", "--jobs=15", "--report=r.jsonl", "d"}, how);
    EXPECT_EQ(r.out, "20 images: 20 converted, 0 failed\n");
    EXPECT_EQ(r.status, 0);
    for (const auto& [name, data] : in) {
      std::string out = name.substr(0, name.size() - 4) + ".QVR";
      EXPECT_EQ(r.files[out], d.qvr) << out;
      unlink(path(out).c_str());
    }
  }
}

// The temporary file's name fits any folder whatever the final name's length: a 245-byte
// stem converts as a single run's would; a final name too long for its folder fails
// before the conversion with the system's reason, and so does keeping a partial output
// whose name is too long.
TEST_F(Ownfiles, TemporaryNamesFitEveryFinalName) {
  const Disk good = disk(2);
  const std::string stem(245, 's'), bare(253, 'b');
  const struct {
    const char* label;
    Files in;
    std::string path;
    std::string out;
    int status;
    Files made;
  } rows[] = {
      {"a 245-byte stem",
       {{"d/" + stem + ".td0", good.td0}},
       "d",
       "1 images: 1 converted, 0 failed\n",
       0,
       {{"d/" + stem + ".QVR", good.qvr}}},
      {"its partial output too long to keep",
       {{"d/" + stem + ".td0", cut()}},
       "d",
       "d/" + stem + ".td0: EOF reading sector header\nd/" + stem + ".td0: partial not kept: d/" +
           stem + ".partial.QVR: File name too long\n1 images: 0 converted, 1 failed\nd/" + stem +
           ".td0: EOF reading sector header\n",
       1,
       {}},
      {"an output name too long",
       {{bare, good.td0}},
       bare,
       bare + ": can't create " + bare +
           ".QVR: File name too long\n1 images: 0 converted, 1 failed\n" + bare +
           ": can't create " + bare + ".QVR: File name too long\n",
       1,
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    reset();
    put(row.in);
    Ran r = run({"--batch", "/Q", row.path});
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.status, row.status);
    Files expected = row.in;
    expected.insert(row.made.begin(), row.made.end());
    EXPECT_EQ(r.files, expected);
  }
}

// Every file a batch may write is planned before the first conversion and compared by
// identity: a partial output never lands on another image's output or on an image, an
// output never on an image, names that differ only in spelling ("./", a folder through a
// link) are one file, and an image reached twice is converted and counted once. Any
// thread count gives the same bytes.
TEST_F(Ownfiles, EveryFileOfTheBatchIsPlannedByIdentity) {
  const Disk good = disk(2), other = disk(3, 0x22);
  const Bytes broken = cut();
  const struct {
    const char* label;
    Files in;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::vector<std::string> args;
    std::string out;
    int status;
    Files made;
  } rows[] = {
      {"a partial output that is another image's output",
       {{"c.td0", broken}, {"c.partial.td0", good.td0}},
       {},
       {"/Q", "."},
       "./c.td0: EOF reading sector header\n"
       "./c.td0: partial not kept: ./c.partial.QVR is also the output of ./c.partial.td0\n"
       "2 images: 1 converted, 1 failed\n"
       "./c.td0: EOF reading sector header\n",
       1,
       {{"c.partial.QVR", good.qvr}}},
      {"a partial output that is an image",
       {{"c.td0", broken}, {"c.partial.QVR", good.td0}},
       {},
       {"/Q", "c.td0", "c.partial.QVR"},
       "c.partial.QVR: can't create c.partial.QVR: it is the image c.partial.QVR\n"
       "c.td0: EOF reading sector header\n"
       "c.td0: partial not kept: c.partial.QVR is the image c.partial.QVR\n"
       "2 images: 0 converted, 2 failed\n"
       "c.partial.QVR: can't create c.partial.QVR: it is the image c.partial.QVR\n"
       "c.td0: EOF reading sector header\n",
       1,
       {}},
      {"an output under --out-dir that is an image",
       {{"in/sub/m.td0", good.td0}, {"o/sub/m.QVR", other.td0}},
       {},
       {"/Q", "--out-dir=o", "in", "o/sub/m.QVR"},
       "in/sub/m.td0: can't create o/sub/m.QVR: it is the image o/sub/m.QVR\n"
       "2 images: 1 converted, 1 failed\n"
       "in/sub/m.td0: can't create o/sub/m.QVR: it is the image o/sub/m.QVR\n",
       1,
       {{"o/m.QVR", other.qvr}}},
      {"one output spelled two ways",
       {{"d/x.td0", good.td0}, {"d/x.TD0", other.td0}},
       {},
       {"/Q", "./d/x.td0", "d/x.TD0"},
       "d/x.TD0: can't create d/x.QVR: also the output of ./d/x.td0\n"
       "2 images: 1 converted, 1 failed\n"
       "d/x.TD0: can't create d/x.QVR: also the output of ./d/x.td0\n",
       1,
       {{"d/x.QVR", good.qvr}}},
      {"one output through a linked folder",
       {{"d/x.td0", good.td0}, {"d/x.TD0", other.td0}},
       {{"l", "d"}},
       {"/Q", "d/x.td0", "l/x.TD0"},
       "l/x.TD0: can't create l/x.QVR: also the output of d/x.td0\n"
       "2 images: 1 converted, 1 failed\n"
       "l/x.TD0: can't create l/x.QVR: also the output of d/x.td0\n",
       1,
       {{"d/x.QVR", good.qvr}}},
      {"the same PATH twice",
       {{"d/a.td0", good.td0}, {"d/b.td0", other.td0}},
       {},
       {"d", "d"},
       blockof("d/a.td0", good.console) + blockof("d/b.td0", other.console) +
           "2 images: 2 converted, 0 failed\n",
       0,
       {{"d/a.QVR", good.qvr}, {"d/b.QVR", other.qvr}}},
      {"a folder and its subfolder",
       {{"d/s/a.td0", good.td0}},
       {},
       {"d", "d/s"},
       blockof("d/s/a.td0", good.console) + "1 images: 1 converted, 0 failed\n",
       0,
       {{"d/s/a.QVR", good.qvr}}},
      {"a link to an image of the batch",
       {{"d/a.td0", good.td0}},
       {{"d/b.td0", "a.td0"}},
       {"d"},
       blockof("d/a.td0", good.console) + "1 images: 1 converted, 0 failed\n",
       0,
       {{"d/a.QVR", good.qvr}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string first;
    for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
      SCOPED_TRACE(jobs);
      reset();
      put(row.in);
      for (const auto& [name, target] : row.links)
        ASSERT_EQ(symlink(target.c_str(), path(name).c_str()), 0);
      std::vector<std::string> args = {"--batch", jobs};
      args.insert(args.end(), row.args.begin(), row.args.end());
      Ran r = run(args);
      EXPECT_EQ(r.out, row.out);
      EXPECT_EQ(r.status, row.status);
      Files expected = row.in;
      expected.insert(row.made.begin(), row.made.end());
      EXPECT_EQ(r.files, expected);
      if (first.empty()) first = r.out;
      EXPECT_EQ(r.out, first);
    }
  }
}

// The report says what the plan did: an image whose partial output was not kept left no
// file.
TEST_F(Ownfiles, ReportNamesOnlyTheFilesLeft) {
  const Disk good = disk(2);
  put({{"c.td0", cut()}, {"c.partial.td0", good.td0}});
  Ran r = run({"--batch", "/Q", "--jobs=1", "--report=r.jsonl", "."});
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(std::string(r.files["r.jsonl"].begin(), r.files["r.jsonl"].end()));
  std::vector<nlohmann::json> got;
  for (std::string l; std::getline(lines, l);) got.push_back(nlohmann::json::parse(l));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["input"], "./c.partial.td0");
  EXPECT_EQ(got[0]["output"], "./c.partial.QVR");
  EXPECT_EQ(got[1]["input"], "./c.td0");
  EXPECT_EQ(got[1]["output"], nullptr);
  EXPECT_EQ(r.files["c.partial.QVR"], good.qvr);
}

// What cannot be looked at is a failed image with the system's reason, never skipped:
// a dangling link named like an image, an entry whose path is too long, and (as another
// user) a folder that cannot be searched or read. Other names are still ignored.
TEST_F(Ownfiles, NothingIsSkippedSilently) {
  const Disk good = disk(1);
  put({{"d/a.td0", good.td0}, {"d/notes.txt", text("notes")}});
  ASSERT_EQ(symlink("gone.td0", path("d/x.td0").c_str()), 0);
  ASSERT_EQ(symlink("gone.txt", path("d/y.txt").c_str()), 0);
  Ran r = run({"--batch", "/Q", "d"});
  EXPECT_EQ(r.out,
            "d/x.td0: can't open d/x.td0: No such file or directory\n"
            "2 images: 1 converted, 1 failed\n"
            "d/x.td0: can't open d/x.td0: No such file or directory\n");
  EXPECT_EQ(r.status, 1);

  // Folders nested past the longest path the system takes, an image at the bottom.
  reset();
  const std::string part(200, 'f');
  int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  std::string deep = "d";
  ASSERT_EQ(mkdirat(at, "d", 0777), 0);
  int fd = openat(at, "d", O_RDONLY | O_DIRECTORY);
  close(at);
  for (int k = 0; k < 22; ++k) {
    ASSERT_EQ(mkdirat(fd, part.c_str(), 0777), 0);
    int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    deep += "/" + part;
  }
  int img = openat(fd, "a.td0", O_WRONLY | O_CREAT, 0666);
  ASSERT_EQ(write(img, good.td0.data(), good.td0.size()), static_cast<ssize_t>(good.td0.size()));
  close(img);
  close(fd);
  Ran longpath = run({"--batch", "/Q", "d"});
  EXPECT_EQ(longpath.status, 1);
  const std::string tail = ": File name too long\n1 images: 0 converted, 1 failed\n";
  EXPECT_NE(longpath.out.find(tail), std::string::npos) << longpath.out.substr(0, 200);
  EXPECT_EQ(longpath.out.rfind("d/" + part + "/", 0), 0u);

  std::string why = unprivileged();
  if (!why.empty()) GTEST_SKIP() << why;
  reset();
  put({{"d/a.td0", good.td0},
       {"d/unsearchable/b.td0", good.td0},
       {"d/unreadable/c.td0", good.td0}});
  givetonobody();
  ASSERT_EQ(chmod(path("d/unsearchable").c_str(), 0644), 0);
  ASSERT_EQ(chmod(path("d/unreadable").c_str(), 0311), 0);
  Child how;
  how.nobody = true;
  Ran locked = run({"--batch", "/Q", "d"}, how);
  EXPECT_EQ(locked.out,
            "d/unreadable: can't open d/unreadable: Permission denied\n"
            "d/unsearchable: can't open d/unsearchable: Permission denied\n"
            "3 images: 1 converted, 2 failed\n"
            "d/unreadable: can't open d/unreadable: Permission denied\n"
            "d/unsearchable: can't open d/unsearchable: Permission denied\n");
  EXPECT_EQ(locked.status, 1);
}

// Batch mode replaces an existing final file only when the user could write it, as a
// single run can: another user's read-only output fails the image and stays as it was
// (the folder is the user's, so renaming over the file would have been allowed).
TEST_F(Ownfiles, ReplacingNeedsWritePermission) {
  std::string why = unprivileged();
  if (!why.empty()) GTEST_SKIP() << why;
  const Disk good = disk(1);
  const Files in = {{"d/a.td0", good.td0}, {"d/a.QVR", text("someone else's")}};
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string out;
    int status;
  } rows[] = {
      {"batch",
       {"--batch", "/Q", "d"},
       "d/a.td0: can't create d/a.QVR: Permission denied\n1 images: 0 converted, 1 failed\n"
       "d/a.td0: can't create d/a.QVR: Permission denied\n",
       1},
      {"single run", {"d/a.td0", "/Q"}, "can't create d/a.QVR\n", 255},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    reset();
    put(in);
    givetonobody();
    ASSERT_EQ(chown(path("d/a.QVR").c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(path("d/a.QVR").c_str(), 0644), 0);
    Child how;
    how.nobody = true;
    Ran r = run(row.args, how);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.files, in);
  }
}

// In batch mode a classic option is one only in its exact spellings; every other argument
// is a PATH (/Floppies is not /F), a bad value of an option is a bad command line whose
// cause names it, and a spelling that is also an existing file or folder is refused until
// it is written as a path.
TEST_F(Ownfiles, BatchOptionsOnlyInTheirExactSpellings) {
  const std::string help = run({}).out;
  ASSERT_EQ(help.rfind("KESTREL 1.0 / ", 0), 0u) << help;
  const Disk good = disk(1);
  const std::string none = ": No such file or directory\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
    std::string err = {};
  } rows[] = {
      {{"/Q", "/Floppies", "/Library", "x.td0"},
       "/Floppies: can't open /Floppies" + none + "/Library: can't open /Library" + none +
           "3 images: 1 converted, 2 failed\n/Floppies: can't open /Floppies" + none +
           "/Library: can't open /Library" + none,
       1},
      {{"/q", "/rl", "/f", "/L", "/d0,3,4", "/D1f", "F=c", "M=12", "W=cd", "x.td0"},
       "1 images: 1 converted, 0 failed\n",
       0},
      {{"/Q", "/Dzz", "/D123", "/D1,2,3,4", "/RFx", "/Qq", "F=", "x.td0"},
       "/D1,2,3,4: can't open /D1,2,3,4" + none + "/D123: can't open /D123" + none +
           "/Dzz: can't open /Dzz" + none + "/Qq: can't open /Qq" + none + "/RFx: can't open /RFx" +
           none + "F=: can't open F=" + none +
           "7 images: 1 converted, 6 failed\n/D1,2,3,4: can't open /D1,2,3,4" + none +
           "/D123: can't open /D123" + none + "/Dzz: can't open /Dzz" + none +
           "/Qq: can't open /Qq" + none + "/RFx: can't open /RFx" + none +
           "F=: can't open F=" + none,
       1},
      {{"F=B", "x.td0"}, help, 2, "kestrel: F= takes the letters ACDIN: F=B\n"},
      {{"M=12x", "x.td0"}, "Bad numeric argument\n" + help, 2, "kestrel: bad number in M=12x\n"},
      {{"/Q", "W=C", "x.td0"},
       help,
       2,
       "kestrel: ambiguous: W=C is an option and a path; write ./ before paths or -- before "
       "them\n"},
      {{"/Q", "./W=C"}, "1 images: 1 converted, 0 failed\n", 0},
      {{"/Q", "--", "W=C"}, "1 images: 1 converted, 0 failed\n", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    reset();
    put({{"x.td0", good.td0}, {"W=C", good.td0}});
    std::vector<std::string> args = {"--batch"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    Ran r = run(args);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.status, row.status);
  }
}

namespace {

// A disk of 40 tracks of nine 512-byte sectors of bytes that differ (stored whole: about
// 185 KB of QVR), numbered by `seed` so that images differ.
Disk bigdisk(uint8_t seed) {
  Image img;
  for (unsigned c = 0; c < 40; ++c) {
    auto cyl = static_cast<uint8_t>(c);
    Track t{cyl, 0, {}};
    for (uint8_t s = 1; s <= 9; ++s) {
      Bytes data(512);
      for (size_t k = 0; k < data.size(); ++k)
        data[k] = static_cast<uint8_t>(k * 13 + s + c + seed);
      t.sectors.push_back(Sector{cyl, 0, s, 2, 0, data});
    }
    img.tracks.push_back(t);
  }
  Disk d;
  d.td0 = build(img);
  kestrel::Settings s;
  s.Iname = "x.td0";
  kestrel::Result r = kestrel::convert(d.td0.data(), d.td0.size(), s);
  d.qvr = r.qvr;
  d.console = r.console;
  return d;
}

// The whole track records at the start of a QVR file; -1 when it ends inside one.
int wholetracks(const Bytes& q) {
  size_t at = 0;
  while (at < q.size() && q[at] != 0x1A) ++at;
  if (at++ == q.size()) return -1;
  int tracks = 0;
  while (at < q.size()) {
    if (q.size() - at < 5) return -1;
    uint8_t head = q[at + 2], n = q[at + 3], size = q[at + 4];
    at += 5 + n * (1 + ((head & 0x80) != 0) + ((head & 0x40) != 0));
    for (unsigned k = 0; k < n && at <= q.size(); ++k) {
      if (at == q.size()) return -1;
      uint8_t type = q[at++];
      at += type == 0 ? 0 : (type & 1) ? (size_t{128} << size) : 1;
    }
    if (at > q.size()) return -1;
    ++tracks;
  }
  return tracks;
}

std::vector<nlohmann::json> jsonlines(const Bytes& b) {
  std::vector<nlohmann::json> out;
  std::istringstream in(std::string(b.begin(), b.end()));
  for (std::string l; std::getline(in, l);) out.push_back(nlohmann::json::parse(l));
  return out;
}

}  // namespace

// A full disk: a 1 MiB tmpfs as the out-dir. In batch mode the image whose write fails
// says why, keeps a partial output of whole tracks only (the report counts what it holds),
// no later image starts (each fails once, "not converted"), and the summary says the batch
// stopped; status 1. A single run keeps its classic console and status, and cuts its
// output back to whole tracks too; its report gives the system's reason.
TEST_F(Ownfiles, FullDiskStopsTheBatchAndKeepsHonestPartials) {
  reset();
  ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
  if (system(("mount -t tmpfs -o size=1m tmpfs '" + path("out") + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here (needs root in a mount namespace)";
  struct Unmount {
    std::string at;
    ~Unmount() { (void)!system(("umount '" + at + "'").c_str()); }
  } unmount{path("out")};
  Files in;
  std::vector<Disk> disks;
  for (uint8_t k = 0; k < 8; ++k) {
    disks.push_back(bigdisk(k));
    in["in/d" + std::to_string(k) + ".td0"] = disks.back().td0;
  }
  put(in);
  Ran r = run({"--batch", "/Q", "--jobs=1", "--out-dir=out", "--report=r.jsonl", "in"});
  std::string notstarted;
  size_t first = 0;  // the image whose write failed
  while (first < 8 && r.files.count("out/d" + std::to_string(first) + ".QVR")) ++first;
  ASSERT_GT(first, 0u);
  ASSERT_LT(first, 7u);
  const std::string failed = "in/d" + std::to_string(first) + ".td0";
  const std::string partial = "out/d" + std::to_string(first) + ".partial.QVR";
  std::string blocks =
      failed + ": can't write out/d" + std::to_string(first) + ".QVR: No space left on device\n";
  std::string list = failed + ": can't write out/d" + std::to_string(first) +
                     ".QVR: No space left on device (partial: " + partial + ")\n";
  for (size_t k = first + 1; k < 8; ++k) {
    std::string name = "in/d" + std::to_string(k) + ".td0";
    blocks += name + ": not converted: no space left on device\n";
    list += name + ": not converted: no space left on device\n";
  }
  EXPECT_EQ(r.out, blocks + "8 images: " + std::to_string(first) + " converted, " +
                       std::to_string(8 - first) + " failed (stopped: no space left on device)\n" +
                       list);
  EXPECT_EQ(r.status, 1);
  for (size_t k = 0; k < first; ++k)
    EXPECT_EQ(r.files["out/d" + std::to_string(k) + ".QVR"], disks[k].qvr) << k;
  const Bytes& cut = r.files[partial];
  int tracks = wholetracks(cut);
  ASSERT_GT(tracks, 0);
  EXPECT_EQ(cut, Bytes(disks[first].qvr.begin(),
                       disks[first].qvr.begin() + static_cast<long>(cut.size())));
  std::vector<nlohmann::json> lines = jsonlines(r.files["r.jsonl"]);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[first]["tracks_converted"], tracks);
  EXPECT_EQ(lines[first]["sectors_converted"], tracks * 9);
  EXPECT_EQ(lines[first]["reason"], "No space left on device");
  EXPECT_EQ(lines[first + 1]["error"], "not converted: no space left on device");
  EXPECT_EQ(lines[0]["reason"], nullptr);
  for (const auto& [name, data] : r.files) EXPECT_TRUE(name.rfind("out/.kestrel-", 0) != 0) << name;

  // With --update, the images after the full disk whose outputs are newer stay up to date
  // rather than failing as not converted.
  ASSERT_EQ(system(("rm -f '" + path("out") + "'/*").c_str()), 0);
  put({{"out/d6.QVR", text("newer")}, {"out/d7.QVR", text("newer")}});
  for (const char* name : {"out/d6.QVR", "out/d7.QVR"}) {
    struct timespec later[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) + 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), later, 0), 0);
  }
  Ran update = run({"--batch", "/Q", "--jobs=1", "--update", "--out-dir=out", "in"});
  first = 0;
  while (first < 6 && update.files.count("out/d" + std::to_string(first) + ".QVR")) ++first;
  ASSERT_GT(first, 0u);
  ASSERT_LT(first, 6u);
  blocks = "in/d" + std::to_string(first) + ".td0: can't write out/d" + std::to_string(first) +
           ".QVR: No space left on device\n";
  list = "in/d" + std::to_string(first) + ".td0: can't write out/d" + std::to_string(first) +
         ".QVR: No space left on device (partial: out/d" + std::to_string(first) +
         ".partial.QVR)\n";
  for (size_t k = first + 1; k < 6; ++k) {
    std::string line =
        "in/d" + std::to_string(k) + ".td0: not converted: no space left on device\n";
    blocks += line;
    list += line;
  }
  EXPECT_EQ(update.out, blocks + "8 images: " + std::to_string(first) + " converted, " +
                            std::to_string(6 - first) +
                            " failed, 2 up to date (stopped: no space left on device)\n" + list);
  EXPECT_EQ(update.status, 1);
  EXPECT_EQ(update.files["out/d6.QVR"], text("newer"));

  // A single run onto the full disk.
  ASSERT_EQ(system(("rm -f '" + path("out") + "'/*").c_str()), 0);
  put("out/filler", fill(1000 * 1000, 0));
  Ran single = run({"in/d1.td0", "O=out/x.QVR", "--report=r.json"});
  EXPECT_EQ(single.out, Line + "\ncan't write out/x.QVR\n");
  EXPECT_EQ(single.status, 255);
  single.files.erase("out/filler");
  const Bytes& x = single.files["out/x.QVR"];
  tracks = wholetracks(x);
  EXPECT_GE(tracks, 0);
  EXPECT_EQ(x, Bytes(disks[1].qvr.begin(), disks[1].qvr.begin() + static_cast<long>(x.size())));
  std::vector<nlohmann::json> one = jsonlines(single.files["r.json"]);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["error"], "can't write out/x.QVR");
  EXPECT_EQ(one[0]["reason"], "No space left on device");
  EXPECT_EQ(one[0]["tracks_converted"], tracks);
}

// An --out-dir that cannot be created or written is one message with its reason and
// status 2, before any image; a report file that cannot be created says why too.
TEST_F(Ownfiles, OutDirAndReportFailuresSayWhy) {
  const Disk good = disk(1);
  put({{"d/a.td0", good.td0}, {"plain", text("a file")}});
  Ran notdir = run({"--batch", "--out-dir=plain/o", "d"});
  EXPECT_EQ(notdir.out, "can't create plain/o: Not a directory\n");
  EXPECT_EQ(notdir.status, 2);
  Ran report = run({"--batch", "--report=nodir/r.jsonl", "d"});
  EXPECT_EQ(report.out, "can't create nodir/r.jsonl: No such file or directory\n");
  EXPECT_EQ(report.status, 2);
  Ran single = run({"d/a.td0", "--report=nodir/r.json"});
  EXPECT_EQ(single.out, "can't create nodir/r.json: No such file or directory\n");
  EXPECT_EQ(single.status, 255);
  EXPECT_EQ(notdir.files.size() + report.files.size(), 4u);

  std::string why = unprivileged();
  if (!why.empty()) GTEST_SKIP() << why;
  reset();
  put({{"d/a.td0", good.td0}});
  ASSERT_EQ(mkdir(path("o").c_str(), 0755), 0);
  givetonobody();
  ASSERT_EQ(chown(path("o").c_str(), 0, 0), 0);
  ASSERT_EQ(chown(path("d").c_str(), 0, 0), 0);
  Child how;
  how.nobody = true;
  Ran readonly = run({"--batch", "--out-dir=o", "d"}, how);
  EXPECT_EQ(readonly.out, "can't create o: Permission denied\n");
  EXPECT_EQ(readonly.status, 2);
  EXPECT_EQ(readonly.files, (Files{{"d/a.td0", good.td0}}));
  // The image's own folder is not the user's: its output cannot be created, and says why.
  Ran beside = run({"--batch", "/Q", "d"}, how);
  EXPECT_EQ(beside.out,
            "d/a.td0: can't create d/a.QVR: Permission denied\n"
            "1 images: 0 converted, 1 failed\n"
            "d/a.td0: can't create d/a.QVR: Permission denied\n");
  EXPECT_EQ(beside.status, 1);
}

// --update converts an image only when its output (and its map under --map) is missing or
// not newer than it: an untouched image is counted "up to date", with no block and no
// report line.
TEST_F(Ownfiles, UpdateConvertsOnlyWhatIsNew) {
  const Disk a = disk(1), b = disk(2), c = disk(3);
  put({{"d/new.td0", a.td0},
       {"d/changed.td0", b.td0},
       {"d/same.td0", c.td0},
       {"d/changed.QVR", text("old")},
       {"d/same.QVR", c.qvr}});
  auto settime = [&](const std::string& name, time_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
  };
  settime("d/changed.QVR", 1000);
  settime("d/changed.td0", 2000);
  settime("d/same.td0", 1000);
  settime("d/same.QVR", 2000);
  settime("d/new.td0", 1000);
  Ran r = run({"--batch", "--update", "--report=r.jsonl", "d"});
  EXPECT_EQ(r.out, blockof("d/changed.td0", b.console) + blockof("d/new.td0", a.console) +
                       "3 images: 2 converted, 0 failed, 1 up to date\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.files["d/changed.QVR"], b.qvr);
  EXPECT_EQ(r.files["d/new.QVR"], a.qvr);
  std::vector<nlohmann::json> lines = jsonlines(r.files["r.jsonl"]);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["input"], "d/changed.td0");
  EXPECT_EQ(lines[1]["input"], "d/new.td0");

  Ran again = run({"--batch", "/Q", "--update", "d"});
  EXPECT_EQ(again.out, "3 images: 0 converted, 0 failed, 3 up to date\n");
  EXPECT_EQ(again.status, 0);
  Ran maps = run({"--batch", "/Q", "--update", "--map", "d"});
  EXPECT_EQ(maps.out, "3 images: 3 converted, 0 failed, 0 up to date\n");
  for (const char* name : {"d/changed.svg", "d/new.svg", "d/same.svg"})
    EXPECT_EQ(maps.files.count(name), 1u) << name;
  Ran mapsagain = run({"--batch", "/Q", "--update", "--map", "d"});
  EXPECT_EQ(mapsagain.out, "3 images: 0 converted, 0 failed, 3 up to date\n");
  Ran single = run({"d/new.td0", "--update"});
  EXPECT_EQ(single.err, "kestrel: --update needs --batch\n");
  EXPECT_EQ(single.status, 255);
}

// A report named like a FIFO is written as a stream: its reader gets every line whole.
TEST_F(Ownfiles, ReportToAFifoIsAStream) {
  const Disk a = disk(1), b = disk(2);
  put({{"d/a.td0", a.td0}, {"d/b.td0", b.td0}});
  ASSERT_EQ(mkfifo(path("r.fifo").c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] {
    FILE* f = fopen(path("r.fifo").c_str(), "rb");
    if (!f) return;
    for (int ch; (ch = fgetc(f)) != EOF;) got += static_cast<char>(ch);
    fclose(f);
  });
  Ran r = run({"--batch", "/Q", "--report=r.fifo", "d"});
  reader.join();
  EXPECT_EQ(r.out, "2 images: 2 converted, 0 failed\n");
  EXPECT_EQ(r.status, 0);
  std::vector<nlohmann::json> lines = jsonlines(Bytes(got.begin(), got.end()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["input"], "d/a.td0");
  EXPECT_EQ(lines[1]["output"], "d/b.QVR");
}

// A report that is the file standard output goes to (/dev/stdout sent to a file, or that
// file by its own name) is written through the console's stream: the file keeps what it
// held, and the report's lines and the console text both reach it whole.
TEST_F(Ownfiles, ReportOnTheConsolesFileSharesItsStream) {
  const Disk a = disk(1), b = disk(2);
  put({{"d/a.td0", a.td0}, {"d/b.td0", b.td0}});
  const std::string prog = kestrelpath();
  const Ran alone = run({"--batch", "/Q", "--report=r.jsonl", "d"});
  const Bytes report = alone.files.at("r.jsonl");
  ASSERT_EQ(jsonlines(report).size(), 2u);
  const Ran single = run({"d/a.td0", "O=s.QVR", "--report=s.json"});
  const Bytes one = single.files.at("s.json");
  const struct {
    const char* label;
    std::string command;
    Bytes first, second;  // the log after "before\n": these two, in either order
  } rows[] = {
      {"batch, /dev/stdout", "--batch /Q --report=/dev/stdout d >>log", report, text(alone.out)},
      {"batch, the log's name", "--batch /Q --report=log d >>log", report, text(alone.out)},
      {"single run, /dev/stdout", "d/a.td0 O=s.QVR --report=/dev/stdout >>log", one,
       text(single.out)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    unlink(path("log").c_str());
    put("log", text("before\n"));
    for (const char* name : {"d/a.QVR", "d/b.QVR", "s.QVR"}) unlink(path(name).c_str());
    int status = system(("cd '" + dir + "' && '" + prog + "' " + row.command).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    Ran r;
    look("", r);
    const Bytes log = r.files["log"];
    EXPECT_TRUE(log == text("before\n") + row.first + row.second ||
                log == text("before\n") + row.second + row.first)
        << std::string(log.begin(), log.end());
  }
}

// A batch killed outright (SIGKILL) while it writes its report leaves whole lines, each
// image's line having gone out in one write: killed at several points, as soon as the
// report has grown that far. The system may still end a write at a page boundary of the
// file when the kill lands inside it: once in the table at most (a writer that buffers
// its lines leaves a cut one nearly every time), and only there.
TEST_F(Ownfiles, KilledBatchLeavesOnlyWholeReportLines) {
  const Disk d = disk(2);
  for (int k = 0; k < 400; ++k) put("d/" + std::to_string(1000 + k) + ".td0", d.td0);
  const long page = sysconf(_SC_PAGESIZE);
  int cut = 0;
  for (off_t at : {off_t{1}, off_t{20000}, off_t{60000}, off_t{150000}}) {
    SCOPED_TRACE(at);
    unlink(path("r.jsonl").c_str());
    int out = -1;
    pid_t pid = start({"--batch", "/Q", "--jobs=1", "--report=r.jsonl", "d"}, {}, out);
    struct stat st;
    for (int i = 0; i < 200000; ++i) {
      if (stat(path("r.jsonl").c_str(), &st) == 0 && st.st_size >= at) break;
      std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
    kill(pid, SIGKILL);
    Ran r = finish(pid, out);
    ASSERT_EQ(r.status, 128 + SIGKILL) << "the batch ended before it was killed";
    Bytes report = r.files["r.jsonl"];
    ASSERT_FALSE(report.empty());
    if (report.back() != '\n') {
      ++cut;
      EXPECT_EQ(report.size() % static_cast<size_t>(page), 0u) << "cut inside a page";
      while (!report.empty() && report.back() != '\n') report.pop_back();
    }
    std::vector<nlohmann::json> lines;
    ASSERT_NO_THROW(lines = jsonlines(report));
    EXPECT_LT(lines.size(), 400u);
    for (size_t k = 0; k < lines.size(); ++k)
      EXPECT_EQ(lines[k]["input"], "d/" + std::to_string(1000 + k) + ".td0");
    ASSERT_EQ(system(("rm -f '" + path("d") + "'/*.QVR '" + path("d") + "'/.kestrel-*").c_str()),
              0);
  }
  EXPECT_LE(cut, 1) << "reports left with a cut line";
}
