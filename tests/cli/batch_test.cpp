// Batch mode end to end: kestrel --batch over generated collections in a fresh directory;
// the console bytes, the exit status, every file left and the report lines.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "harness.h"
#include "rundir.h"

using namespace fx;

namespace {

using rundir::Files;
using rundir::largeimage;
using rundir::Others;
using rundir::Ran;

const std::string Line = "TD 1.5 3.5 LD MFM S-step, 2 sides";  // the default header's line

// A good disk: `tracks` tracks, cylinder c on head 0 holding one 128-byte sector of 0xE5
// numbered 1; with crc, the first track's sector carries the CRC-error flag. Its console
// text and QVR image as a single run gives them.
struct Disk {
  Bytes td0;
  std::string console;
  Bytes qvr;
};
Disk disk(unsigned tracks, bool crc = false, bool compressed = false) {
  Image img;
  img.compressed = compressed;
  std::string line = Line + (compressed ? " ADV" : "");
  Disk d;
  d.qvr = text("QVR " + line + "\r\n\x1a");
  for (unsigned c = 0; c < tracks; ++c) {
    auto cyl = static_cast<uint8_t>(c);
    uint8_t flag = crc && c == 0 ? 0x02 : 0;
    img.tracks.push_back(Track{cyl, 0, {Sector{cyl, 0, 1, 0, flag, fill(128, 0xE5)}}});
    d.qvr = d.qvr + Bytes{5, cyl, 0, 1, 0, 1, static_cast<uint8_t>(flag ? 6 : 2), 0xE5};
  }
  d.td0 = build(img);
  std::string n = std::to_string(tracks);
  d.console = line + "\n" + (crc ? "000: CRC error (bad sector)\n" : "") + n + " tracks, " + n +
              " sectors converted.\n";
  return d;
}

// Good tracks, then the fault: the end inside the next track's sector header, or a track
// header whose CRC is wrong. `partial` is what a run leaves of the QVR image.
struct Broken {
  Bytes td0;
  Bytes partial;
};
Broken cutinsector(unsigned tracks) {
  Disk d = disk(tracks);
  Bytes td0(d.td0.begin(), d.td0.end() - 1);  // without the end marker
  return {td0 + trackheader(1, static_cast<uint8_t>(tracks), 0) + Bytes{2, 0, 1}, d.qvr};
}
Broken badtrackcrc(unsigned tracks) {
  Disk d = disk(tracks);
  Bytes td0(d.td0.begin(), d.td0.end() - 1);
  return {td0 + trackheader(1, static_cast<uint8_t>(tracks), 0, 1) + endmarker(), d.qvr};
}
Bytes badheadercrc() {
  Image img;
  img.h.crcxor = 1;
  return build(img);
}
Bytes badsignature() {
  Image img;
  img.h.sig0 = img.h.sig1 = 'X';
  return build(img);
}

// The lines of an image's block: each led by its name.
std::string at(const std::string& name, const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += name + ": " + l + "\n";
  return out;
}
// An image's console text (lines ended by "\n") as its block.
std::string blockof(const std::string& name, const std::string& console) {
  std::string out;
  std::istringstream in(console);
  for (std::string l; std::getline(in, l);) out += name + ": " + l + "\n";
  return out;
}

class Batch : public rundir::Folder {};

// The report file's lines, parsed.
std::vector<nlohmann::json> lines(const Bytes& report) {
  std::vector<nlohmann::json> out;
  std::istringstream in(std::string(report.begin(), report.end()));
  for (std::string l; std::getline(in, l);) out.push_back(nlohmann::json::parse(l));
  return out;
}

// What a report line says of an image's run.
struct Said {
  std::string input;
  std::optional<std::string> output;  // none: null
  int status;
  std::optional<std::string> error;  // none: null
};
void expectsaid(const std::vector<nlohmann::json>& got, const std::vector<Said>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].input);
    EXPECT_EQ(got[i]["input"], want[i].input);
    EXPECT_EQ(got[i]["output"], want[i].output ? nlohmann::json(*want[i].output) : nullptr);
    EXPECT_EQ(got[i]["status"], want[i].status);
    EXPECT_EQ(got[i]["error"], want[i].error ? nlohmann::json(*want[i].error) : nullptr);
  }
}

}  // namespace

// A collection as one holds them: nested folders with spaces and dots in their names,
// extensions in every case, files that are no images, a FIFO named like an image, and
// images that fail in every way. Every image is shown in byte order of its name, each
// failure named in the summary; outputs land beside their images, partial ones under
// their own names, and any thread count gives the same bytes.
TEST_F(Batch, CollectionConvertsInOrderAndNamesEveryFailure) {
  const Disk a = disk(2), b = disk(1, true), word = disk(3, false, true), img = disk(1);
  const Disk d1 = disk(1), d2 = disk(4);
  const Broken trunc = cutinsector(2), trackcrc = badtrackcrc(1);
  Files in = {
      {"coll/A.TD0", a.td0},
      {"coll/b.td0", b.td0},
      {"coll/disk.TD0", d1.td0},
      {"coll/disk.td0", d2.td0},
      {"coll/disk.img", text("not a disk")},
      {"coll/disk.img.td0", img.td0},
      {"coll/notes.txt", text("notes")},
      {"coll/old disks/Word 3.3.Td0", word.td0},
      {"coll/old disks/v1.2/hdr.td0", badheadercrc()},
      {"coll/old disks/v1.2/sig.tD0", badsignature()},
      {"coll/old disks/v1.2/trunc.td0", trunc.td0},
      {"coll/old disks/v1.2/trunc.QVR", text("a previous good output")},
      {"coll/trackcrc.td0", trackcrc.td0},
  };
  Files expected = in;
  std::vector<Said> said = {
      {"coll/A.TD0", "coll/A.QVR", 0, {}},
      {"coll/b.td0", "coll/b.QVR", 0, {}},
      {"coll/disk.TD0", "coll/disk.QVR", 0, {}},
      {"coll/disk.img.td0", "coll/disk.img.QVR", 0, {}},
      {"coll/disk.td0", {}, 255, "can't create coll/disk.QVR: also the output of coll/disk.TD0"},
  };
  // Many more, so that eight threads finish out of order.
  std::string many;
  for (unsigned k = 10; k < 34; ++k) {
    Disk m = disk(1 + (k * 7) % 20, k % 3 == 0, k % 2 == 0);
    std::string name = "coll/many/m" + std::to_string(k);
    in[name + ".td0"] = expected[name + ".td0"] = m.td0;
    expected[name + ".QVR"] = m.qvr;
    many += blockof(name + ".td0", m.console);
    said.push_back({name + ".td0", name + ".QVR", 0, {}});
  }
  said.insert(said.end(),
              {
                  {"coll/old disks/Word 3.3.Td0", "coll/old disks/Word 3.3.QVR", 0, {}},
                  {"coll/old disks/v1.2/hdr.td0", {}, 255, "Header CRC failure"},
                  {"coll/old disks/v1.2/sig.tD0", {}, 255, "No TD signature"},
                  {"coll/old disks/v1.2/trunc.td0", "coll/old disks/v1.2/trunc.partial.QVR", 255,
                   "EOF reading sector header"},
                  {"coll/trackcrc.td0", "coll/trackcrc.partial.QVR", 255, "Track header CRC error"},
                  {"missing.td0", {}, 255, "can't open missing.td0: No such file or directory"},
              });
  put(in);
  ASSERT_EQ(mkfifo(path("coll/pipe.td0").c_str(), 0600), 0);

  const std::string console =
      blockof("coll/A.TD0", a.console) + blockof("coll/b.td0", b.console) +
      blockof("coll/disk.TD0", d1.console) + blockof("coll/disk.img.td0", img.console) +
      at("coll/disk.td0", {"can't create coll/disk.QVR: also the output of coll/disk.TD0"}) + many +
      blockof("coll/old disks/Word 3.3.Td0", word.console) +
      at("coll/old disks/v1.2/hdr.td0", {"Header CRC failure"}) +
      at("coll/old disks/v1.2/sig.tD0", {"No TD signature"}) +
      at("coll/old disks/v1.2/trunc.td0", {Line, "EOF reading sector header"}) +
      at("coll/trackcrc.td0", {Line, "Track header CRC error"}) +
      at("missing.td0", {"can't open missing.td0: No such file or directory"}) +
      "35 images: 29 converted, 6 failed\n"
      "coll/disk.td0: can't create coll/disk.QVR: also the output of coll/disk.TD0\n"
      "coll/old disks/v1.2/hdr.td0: Header CRC failure\n"
      "coll/old disks/v1.2/sig.tD0: No TD signature\n"
      "coll/old disks/v1.2/trunc.td0: EOF reading sector header"
      " (partial: coll/old disks/v1.2/trunc.partial.QVR)\n"
      "coll/trackcrc.td0: Track header CRC error (partial: coll/trackcrc.partial.QVR)\n"
      "missing.td0: can't open missing.td0: No such file or directory\n";
  expected["coll/A.QVR"] = a.qvr;
  expected["coll/b.QVR"] = b.qvr;
  expected["coll/disk.QVR"] = d1.qvr;
  expected["coll/disk.img.QVR"] = img.qvr;
  expected["coll/old disks/Word 3.3.QVR"] = word.qvr;
  expected["coll/old disks/v1.2/trunc.partial.QVR"] = trunc.partial;
  expected["coll/trackcrc.partial.QVR"] = trackcrc.partial;

  Bytes firstreport;
  for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
    SCOPED_TRACE(jobs);
    Ran r = run({"--batch", jobs, "--report=r.jsonl", "coll", "missing.td0"});
    EXPECT_EQ(r.out, console);
    EXPECT_EQ(r.status, 1);
    Bytes report = r.files["r.jsonl"];
    r.files.erase("r.jsonl");
    EXPECT_EQ(r.files, expected);
    EXPECT_EQ(r.others, (Others{{"coll/pipe.td0", "fifo"}}));

    std::vector<nlohmann::json> got = lines(report);
    expectsaid(got, said);
    ASSERT_EQ(got.size(), 35u);
    // The images that failed before their runs have an empty record.
    for (size_t i : {4u, 34u}) {
      EXPECT_TRUE(got[i]["header"].is_null()) << i;
      EXPECT_EQ(got[i]["tracks"], nlohmann::json::array()) << i;
      EXPECT_EQ(got[i]["tracks_converted"], 0) << i;
    }
    EXPECT_EQ(got[0]["tracks_converted"], 2);
    if (firstreport.empty())
      firstreport = report;
    else
      EXPECT_EQ(report, firstreport);
    // The next round starts from the images alone again.
    for (const auto& [name, data] : r.files)
      if (!in.count(name)) unlink(path(name).c_str());
  }
}

// /Q keeps the failed images' blocks and the summary; the good images' warnings go too.
TEST_F(Batch, QuietKeepsOnlyFailedBlocksAndTheSummary) {
  const Disk good = disk(2, true);
  const Broken cut = cutinsector(1);
  put({{"d/a.td0", good.td0}, {"d/b.td0", cut.td0}, {"d/c.td0", good.td0}});
  Ran r = run({"--batch", "/Q", "d"});
  EXPECT_EQ(r.out, at("d/b.td0", {"EOF reading sector header"}) +
                       "3 images: 2 converted, 1 failed\n"
                       "d/b.td0: EOF reading sector header (partial: d/b.partial.QVR)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.files, (Files{{"d/a.td0", good.td0},
                            {"d/b.td0", cut.td0},
                            {"d/c.td0", good.td0},
                            {"d/a.QVR", good.qvr},
                            {"d/b.partial.QVR", cut.partial},
                            {"d/c.QVR", good.qvr}}));
}

// Under --out-dir every output mirrors the image's path below the PATH it was found
// through, in folders made for it; nothing is written beside the images, and two PATHs
// that bring the same name under the out-dir share an output: the first in order wins.
TEST_F(Batch, OutDirMirrorsEachPathAndCreatesFolders) {
  const Disk x = disk(1), y = disk(2), z = disk(3, false, true);
  Files in = {{"in/top.td0", x.td0},
              {"in/a b/c.d/deep.TD0", y.td0},
              {"other/top.td0", z.td0},
              {"single.td0", y.td0}};
  put(in);
  Ran r = run({"--batch", "--out-dir=out/new", "in", "other", "single.td0"});
  EXPECT_EQ(r.out, blockof("in/a b/c.d/deep.TD0", y.console) + blockof("in/top.td0", x.console) +
                       at("other/top.td0",
                          {"can't create out/new/top.QVR: also the output of in/top.td0"}) +
                       blockof("single.td0", y.console) +
                       "4 images: 3 converted, 1 failed\n"
                       "other/top.td0: can't create out/new/top.QVR: also the output of "
                       "in/top.td0\n");
  EXPECT_EQ(r.status, 1);
  Files expected = in;
  expected["out/new/top.QVR"] = x.qvr;
  expected["out/new/a b/c.d/deep.QVR"] = y.qvr;
  expected["out/new/single.QVR"] = y.qvr;
  EXPECT_EQ(r.files, expected);
  EXPECT_EQ(r.others, Others{});
}

// A dry run reads and checks every image and prints what a real run prints, but leaves
// no file and makes no folder; the report says no output was created.
TEST_F(Batch, DryRunLeavesNoFile) {
  const Disk good = disk(2, true);
  const Broken cut = cutinsector(1);
  Files in = {{"d/a.td0", good.td0}, {"d/b.td0", cut.td0}, {"d/a.TD0", good.td0}};
  put(in);
  Ran r = run({"--batch", "--dry-run", "--out-dir=o", "--report=r.jsonl", "d"});
  EXPECT_EQ(r.out, blockof("d/a.TD0", good.console) +
                       at("d/a.td0", {"can't create o/a.QVR: also the output of d/a.TD0"}) +
                       at("d/b.td0", {Line, "EOF reading sector header"}) +
                       "3 images: 1 converted, 2 failed\n"
                       "d/a.td0: can't create o/a.QVR: also the output of d/a.TD0\n"
                       "d/b.td0: EOF reading sector header\n");
  EXPECT_EQ(r.status, 1);
  Bytes report = r.files["r.jsonl"];
  r.files.erase("r.jsonl");
  EXPECT_EQ(r.files, in);
  expectsaid(lines(report),
             {{"d/a.TD0", {}, 0, {}},
              {"d/a.td0", {}, 255, "can't create o/a.QVR: also the output of d/a.TD0"},
              {"d/b.td0", {}, 255, "EOF reading sector header"}});
}

// The output is renamed into place: a link at the final name is replaced and what it
// pointed to is untouched; a final name that is the image itself (a hard link) fails the
// image before its run; a failed image leaves a previous good output alone.
TEST_F(Batch, FinalNamesAreReplacedNeverWrittenThrough) {
  const Disk good = disk(1);
  const Broken cut = cutinsector(1);
  Files in = {{"d/link.td0", good.td0},
              {"d/target.bin", text("kept")},
              {"d/self.td0", good.td0},
              {"d/cut.td0", cut.td0},
              {"d/cut.QVR", text("previous")}};
  put(in);
  ASSERT_EQ(symlink("target.bin", path("d/link.QVR").c_str()), 0);
  ASSERT_EQ(link(path("d/self.td0").c_str(), path("d/self.QVR").c_str()), 0);
  Ran r = run({"--batch", "d"});
  EXPECT_EQ(r.out, at("d/cut.td0", {Line, "EOF reading sector header"}) +
                       blockof("d/link.td0", good.console) +
                       at("d/self.td0", {"can't create d/self.QVR: it is the image d/self.td0"}) +
                       "3 images: 1 converted, 2 failed\n"
                       "d/cut.td0: EOF reading sector header (partial: d/cut.partial.QVR)\n"
                       "d/self.td0: can't create d/self.QVR: it is the image d/self.td0\n");
  EXPECT_EQ(r.status, 1);
  Files expected = in;
  expected["d/link.QVR"] = good.qvr;
  expected["d/self.QVR"] = good.td0;
  expected["d/cut.partial.QVR"] = cut.partial;
  EXPECT_EQ(r.files, expected);
  EXPECT_EQ(r.others, Others{});
}

// --map draws each image's map as "<stem>.svg" beside its output, the same map a single
// run of the image draws; a failed image's map names its partial output, and an image
// that failed before its run has none.
TEST_F(Batch, MapsGoBesideEachOutput) {
  const Disk good = disk(2, true);
  const Broken cut = cutinsector(1);
  Files in = {{"d/a.TD0", good.td0}, {"d/a.td0", good.td0}, {"d/b.td0", cut.td0}};
  put(in);
  Ran single = run({"d/a.TD0", "--map"});
  ASSERT_EQ(single.status, 0);
  const Bytes map = single.files["d/a.svg"];
  ASSERT_FALSE(map.empty());
  unlink(path("d/a.svg").c_str());
  unlink(path("d/a.QVR").c_str());

  Ran r = run({"--batch", "--map", "/Q", "d"});
  EXPECT_EQ(r.status, 1);
  const Bytes partialmap = r.files["d/b.svg"];
  const std::string drawn(partialmap.begin(), partialmap.end());
  EXPECT_NE(drawn.find("d/b.partial.QVR"), std::string::npos) << drawn;
  r.files.erase("d/b.svg");
  Files expected = in;
  expected["d/a.QVR"] = good.qvr;
  expected["d/a.svg"] = map;
  expected["d/b.partial.QVR"] = cut.partial;
  EXPECT_EQ(r.files, expected);
  EXPECT_EQ(r.others, Others{});
}

// A failed image whose map then cannot be written either keeps why its conversion failed
// as its error, in the failure list and in the report; its block shows both messages.
TEST_F(Batch, FailedImageKeepsItsFirstErrorWhenItsMapFailsToo) {
  const Broken cut = cutinsector(1);
  put({{"d/b.td0", cut.td0}});
  ASSERT_EQ(mkdir(path("d/b.svg").c_str(), 0777), 0);
  Ran r = run({"--batch", "--map", "/Q", "--report=r.jsonl", "d"});
  EXPECT_EQ(r.out,
            "d/b.td0: EOF reading sector header\n"
            "d/b.td0: can't create d/b.svg: Is a directory\n"
            "1 images: 0 converted, 1 failed\n"
            "d/b.td0: EOF reading sector header (partial: d/b.partial.QVR)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.files["d/b.partial.QVR"], cut.partial);
  std::vector<nlohmann::json> said = lines(r.files["r.jsonl"]);
  expectsaid(said, {{"d/b.td0", "d/b.partial.QVR", 255, "EOF reading sector header"}});
  EXPECT_EQ(said[0]["reason"], nullptr);
}

// The exit statuses: 0 when all converted, 2 for a bad command line (with the help text
// that single-image mode prints, also for O=), when no image was found, or when the
// report cannot be created (then nothing is converted); never 255.
TEST_F(Batch, StatusesSafeForScripts) {
  const std::string help = run({}).out;  // the help text of a bad command line
  ASSERT_EQ(help.rfind("KESTREL 1.0 / ", 0), 0u) << help;
  const Disk good = disk(1);
  put({{"d/a.td0", good.td0}, {"e/notes.txt", text("x")}});
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string out;
    int status;
  } rows[] = {
      {"all converted",
       {"--batch", "d"},
       blockof("d/a.td0", good.console) + "1 images: 1 converted, 0 failed\n",
       0},
      {"no image found", {"--batch", "e"}, "0 images: 0 converted, 0 failed\n", 2},
      {"no PATH", {"--batch"}, help, 2},
      {"O= in batch mode", {"--batch", "O=x.QVR", "d"}, help, 2},
      {"unknown long option", {"--batch", "--nonsense", "d"}, help, 2},
      {"report cannot be created",
       {"--batch", "--report=nodir/r.jsonl", "d"},
       "can't create nodir/r.jsonl: No such file or directory\n",
       2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    unlink(path("d/a.QVR").c_str());
    Ran r = run(row.args);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.files.count("d/a.QVR"), row.status == 0 ? 1u : 0u);
  }
}

// A report that is an image of the batch, or a file that an image would write (its
// output, partial output or map, in any spelling), is refused before anything converts:
// status 2, every file as it was. Under --dry-run no output is written, so the report
// may take an output's name.
TEST_F(Batch, ReportThatIsAnImageOrItsFileIsRefused) {
  const Disk good = disk(1);
  const Bytes old = text("old");
  const Files in = {{"d/a.td0", good.td0}, {"d/b.td0", good.td0}};
  const struct {
    std::vector<std::string> args;
    Files before;  // besides the images
  } rows[] = {
      {{"--batch", "--report=d/a.td0", "d"}, {}},
      {{"--batch", "--report=./d/b.QVR", "d"}, {}},
      {{"--batch", "--report=d/b.QVR", "d"}, {{"d/b.QVR", old}}},
      {{"--batch", "--report=d/a.partial.QVR", "d"}, {}},
      {{"--batch", "--map", "--report=d//b.svg", "d"}, {}},
      {{"--batch", "--out-dir=o", "--report=o/a.QVR", "d"}, {{"o/a.QVR", old}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args[row.args.size() - 2]);
    Files files = in;
    files.insert(row.before.begin(), row.before.end());
    reset();
    put(files);
    Ran r = run(row.args);
    const std::string name = row.args[row.args.size() - 2].substr(9);
    EXPECT_EQ(r.out, "can't create " + name + "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.files, files);
  }
  reset();
  put(in);
  Ran dry = run({"--batch", "--dry-run", "/Q", "--report=d/b.QVR", "d"});
  EXPECT_EQ(dry.out, "2 images: 2 converted, 0 failed\n");
  EXPECT_EQ(dry.status, 0);
  expectsaid(lines(dry.files["d/b.QVR"]), {{"d/a.td0", {}, 0, {}}, {"d/b.td0", {}, 0, {}}});
}

namespace {

// True once a temporary output file (".kestrel-<pid>-<n>.tmp") is in the folder: the
// one named exactly so, when a name is given.
bool hastemp(const std::string& folder, const std::string& name = "") {
  DIR* d = opendir(folder.c_str());
  bool found = false;
  while (d && !found)
    if (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      found = name.empty() ? n.rfind(".kestrel-", 0) == 0 && n.size() > 4 &&
                                 n.compare(n.size() - 4, 4, ".tmp") == 0
                           : n == name;
    } else {
      break;
    }
  if (d) closedir(d);
  return found;
}

bool waitfortemp(const std::string& folder, const std::string& name) {
  for (int i = 0; i < 20000; ++i) {
    if (hastemp(folder, name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

// SIGINT, SIGTERM or SIGHUP while a large image converts: no image starts after it, the
// running one stops and its temporary file goes, the images that ended are shown, and
// the summary says the batch was interrupted; status 130.
TEST_F(Batch, SignalStopsTheBatchAndLeavesNoTemporaryFile) {
  const Disk small = disk(1);
  put({{"d/a.td0", small.td0}, {"d/c1.td0", small.td0}, {"d/c2.td0", small.td0}});
  ASSERT_EQ(link(largeimage().c_str(), path("d/big.td0").c_str()), 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    unlink(path("d/a.QVR").c_str());
    int out = -1;
    pid_t pid = start({"--batch", "--jobs=1", "d"}, out);
    // The large image's own temporary file, the batch's second (d/a.td0 had the first):
    // the small one before it may still be converting when the first temporary file
    // appears, on a slow (sanitized) build.
    ASSERT_TRUE(waitfortemp(path("d"), ".kestrel-" + std::to_string(pid) + "-1.tmp"));
    kill(pid, sig);
    Ran r = finish(pid, out);
    EXPECT_EQ(r.out, blockof("d/a.td0", small.console) +
                         "4 images: 1 converted, 0 failed (interrupted)\n");
    EXPECT_EQ(r.status, 130);
    r.files.erase("d/big.td0");
    EXPECT_EQ(r.files, (Files{{"d/a.td0", small.td0},
                              {"d/c1.td0", small.td0},
                              {"d/c2.td0", small.td0},
                              {"d/a.QVR", small.qvr}}));
    EXPECT_EQ(r.others, Others{});
  }
}

// A console pipe closed by its reader ends the batch as a signal does. (Which of the
// small images after the large one still end before the batch sees the closed pipe is
// left to the threads.)
TEST_F(Batch, ClosedConsoleStopsTheBatch) {
  const Disk small = disk(1);
  put({{"d/a.td0", small.td0}, {"d/c1.td0", small.td0}, {"d/c2.td0", small.td0}});
  ASSERT_EQ(link(largeimage().c_str(), path("d/big.td0").c_str()), 0);
  int out = -1;
  pid_t pid = start({"--batch", "--jobs=1", "d"}, out);
  char c = 0;
  while (read(out, &c, 1) == 1 && c != '\n') {
  }
  close(out);
  Ran r = finish(pid, -1);
  EXPECT_EQ(r.status, 130);
  for (const auto& [name, data] : r.files) {
    bool input = name.size() > 4 && name.compare(name.size() - 4, 4, ".td0") == 0;
    EXPECT_TRUE(input || name.find(".partial.") == std::string::npos) << name;
  }
  EXPECT_EQ(r.others, Others{});
  EXPECT_FALSE(hastemp(path("d")));
}

// Raw images in batch mode: each image's output gets ".img" under the single run's rule,
// two images that would share one fail as for QVR, a failed image keeps no partial output,
// and the maps go beside the outputs.
TEST_F(Batch, RawImagesTakeTheirOwnNames) {
  const Disk x = disk(1), y = disk(2, true);
  const Broken cut = cutinsector(2);
  auto console = [](const Disk& d, unsigned tracks) {
    std::string geometry =
        "raw image: " + std::to_string(tracks) + (tracks == 1 ? " cylinder" : " cylinders") +
        ", 1 head, sector 1 of 128 bytes, " + std::to_string(tracks * 128) + " bytes\n";
    size_t summary = d.console.rfind(std::to_string(tracks) + " tracks");
    return d.console.substr(0, summary) + geometry + d.console.substr(summary);
  };
  Files in = {{"in/a.td0", x.td0},
              {"in/a.TD0", y.td0},
              {"in/s.1/b.img.td0", y.td0},
              {"in/cut.td0", cut.td0}};
  put(in);
  Ran r = run({"--batch", "--format=img", "--map", "--out-dir=o", "in"});
  const std::string clash = "can't create o/a.img: also the output of in/a.TD0";
  EXPECT_EQ(r.out, blockof("in/a.TD0", console(y, 2)) + at("in/a.td0", {clash}) +
                       "in/cut.td0: " + Line + "\nin/cut.td0: EOF reading sector header\n" +
                       blockof("in/s.1/b.img.td0", console(y, 2)) +
                       "4 images: 2 converted, 2 failed\n" + at("in/a.td0", {clash}) +
                       "in/cut.td0: EOF reading sector header\n");
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> names;
  for (const auto& f : r.files) names.push_back(f.first);
  EXPECT_EQ(names, (std::vector<std::string>{"in/a.TD0", "in/a.td0", "in/cut.td0",
                                             "in/s.1/b.img.td0", "o/a.img", "o/a.svg", "o/cut.svg",
                                             "o/s.1/b.img.img", "o/s.1/b.img.svg"}));
  EXPECT_EQ(r.files["o/a.img"], fill(256, 0xE5));
  EXPECT_EQ(r.files["o/s.1/b.img.img"], fill(256, 0xE5));
}

// Names with control characters or bytes that are no UTF-8 are quoted as a shell reads
// them back, so that one name is one line; a message that would continue a line starts a
// new one in the block and keeps its text in the failure list and the report; the
// comment's control bytes are shown visibly only when standard output is a terminal.
TEST_F(Batch, NamesQuotedAndEveryMessageOnALineOfItsOwn) {
  Image both;
  both.h.sig0 = both.h.sig1 = 'X';
  both.h.crcxor = 1;
  Image commented;
  commented.hascomment = true;
  commented.c.text = text("hi\x1b[31m");
  commented.tracks = {Track{0, 0, {Sector{0, 0, 1, 0, 0, fill(128, 0xE5)}}}};
  commented.end = false;
  const Bytes cut = build(commented) + trackheader(1, 1, 0) + Bytes{2, 0, 1};
  put({{"d/\x1b[2J.td0", build(both)},
       {"d/a\nb.td0", cutinsector(1).td0},
       {"d/c.td0", cut},
       {"d/ok.td0", disk(1).td0}});

  const std::string esc = "'d/'$'\\033''[2J.td0'", nl = "'d/a'$'\\n''b.td0'";
  auto console = [&](const std::string& comment) {
    return at(esc, {"Header CRC failure", "No TD signature"}) +
           at(nl, {"EOF reading sector header"}) +
           at("d/c.td0", {" 5/03/1998 12:34:56", comment, "EOF reading sector header"}) +
           at("'m'$'\\377''.td0'", {"can't open 'm'$'\\377''.td0': No such file or directory"}) +
           "5 images: 1 converted, 4 failed\n" + esc + ": Header CRC failureNo TD signature\n" +
           nl +
           ": EOF reading sector header (partial: 'd/a'$'\\n''b.partial.QVR')\n"
           "d/c.td0: EOF reading sector header (partial: d/c.partial.QVR)\n"
           "'m'$'\\377''.td0': can't open 'm'$'\\377''.td0': No such file or directory\n";
  };
  const std::vector<std::string> args = {"--batch", "/Q", "--report=r.jsonl", "d", "m\xff.td0"};
  Ran piped = run(args);
  EXPECT_EQ(piped.out, console("hi\x1b[31m"));
  EXPECT_EQ(piped.status, 1);
  std::vector<nlohmann::json> got = lines(piped.files["r.jsonl"]);
  expectsaid(got,
             {{"d/\x1b[2J.td0", {}, 255, "Header CRC failureNo TD signature"},
              {"d/a\nb.td0", "d/a\nb.partial.QVR", 255, "EOF reading sector header"},
              {"d/c.td0", "d/c.partial.QVR", 255, "EOF reading sector header"},
              {"d/ok.td0", "d/ok.QVR", 0, {}},
              {"m\xc3\xbf.td0", {}, 255, "can't open m\xc3\xbf.td0: No such file or directory"}});
  EXPECT_EQ(got[4]["input_bytes"], "6dff2e746430");

  for (const auto& [name, data] : piped.files)
    if (name.find(".QVR") != std::string::npos) unlink(path(name).c_str());
  Result tty;
  runin(dir, args, Tty::out, tty);
  EXPECT_EQ(tty.out, console("hi^[[31m"));
  EXPECT_EQ(tty.status, 1);
}

// On a terminal a batch draws one status line on standard error: images ended of all,
// failed, rate and time left, redrawn at most ten times a second and erased before each
// block and before the summary. Without a terminal (auto) or with never there is none,
// with always there is one anyway; standard output holds the same bytes every time.
TEST_F(Batch, ProgressLineOnATerminalErasedBeforeEachBlock) {
  Bytes large;
  {
    FILE* f = fopen(largeimage().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) large.insert(large.end(), buf, buf + n);
    fclose(f);
  }
  put({{"d/a.td0", large},
       {"d/b.td0", badheadercrc()},
       {"d/c.td0", large},
       {"d/d.td0", disk(1).td0}});
  const std::vector<std::string> args = {"--batch", "--jobs=1", "d"};
  const Ran piped = run(args);
  ASSERT_EQ(piped.status, 1);

  const auto began = std::chrono::steady_clock::now();
  Result both;
  runin(dir, args, Tty::both, both);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  const Statusparts parts = statusparts(both.out);
  EXPECT_EQ(parts.rest, piped.out);
  EXPECT_EQ(both.status, 1);
  EXPECT_FALSE(parts.overdrawn) << both.out;
  EXPECT_FALSE(parts.leftdrawn);
  EXPECT_FALSE(parts.overline);
  ASSERT_FALSE(parts.drawn.empty());
  EXPECT_LE(parts.drawn.size(), 2 + static_cast<size_t>(took.count() * 10)) << took.count();
  const std::regex line(
      "([0-4])/4 images, ([01]) failed, (-- MB/s, --:-- left|[0-9]+\\.[0-9] MB/s, [0-9]+:[0-9]{2} "
      "left)");
  int ended = 0;
  for (const std::string& d : parts.drawn) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(d, m, line)) << d;
    EXPECT_GE(std::stoi(m[1]), ended) << d;
    ended = std::stoi(m[1]);
  }

  struct Row {
    std::vector<std::string> extra;
    Tty tty;
    bool line;  // standard error holds a status line
  };
  const Row rows[] = {{{}, Tty::err, true},
                      {{"--progress=never"}, Tty::err, false},
                      {{}, Tty::none, false},
                      {{"--progress=always"}, Tty::none, true}};
  for (const Row& row : rows) {
    std::vector<std::string> a = args;
    a.insert(a.begin() + 1, row.extra.begin(), row.extra.end());
    Result r;
    runin(dir, a, row.tty, r);
    EXPECT_EQ(r.out, piped.out);
    const Statusparts err = statusparts(r.err);
    EXPECT_EQ(err.rest, "");
    EXPECT_EQ(!err.drawn.empty(), row.line);
    EXPECT_FALSE(err.leftdrawn);
  }
}
