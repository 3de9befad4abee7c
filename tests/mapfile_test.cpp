// The map file of --map and --map=FILE, end to end: where it goes, that it is written for
// every run a report is written for, that every segment carries the record of the report
// it names, and what the bundled sample's map holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cmdline.h"
#include "frontend/library.h"
#include "harness.h"
#include "qvrmodel.h"
#include "report/svgread.h"

using namespace fx;
using json = nlohmann::json;

namespace {

using Files = std::map<std::string, Bytes>;

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes readfile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The map the library draws for the same run in memory.
std::string inmemory(const Bytes& image, const std::vector<std::string>& args) {
  kestrel::Report report;
  kestrel::Extras x;
  x.report = &report;
  kestrel::convert(image.data(), image.size(), settingsof(args), x);
  return kestrel::svg(report);
}

// The colour class a record of the report must have: the first that applies.
std::string statusof(const json& track, size_t index) {
  const json& s = track["sectors"][index];
  unsigned flags = s["flags"];
  int same = 0;
  for (const json& o : track["sectors"]) same += o["number"] == s["number"];
  if (flags & 0x40) return "no-id";
  if (flags & 0x20) return "no-data";
  if (flags & 0x02) return "crc-error";
  if (flags & 0x04) return "deleted";
  if (flags & 0x10) return "not-allocated";
  if (same > 1) return "repeated";
  if (!s["type"].is_null() && s["type"] != 0 && s["type"].get<int>() % 2 == 0) return "fill";
  return "good";
}

// Every segment of the map names a record of the report by data-track and data-index,
// each record exactly once, and carries that record's facts.
void expectmatches(const std::string& svg, const json& report) {
  std::vector<svgread::Element> els = svgread::parse(svg);
  size_t records = 0;
  for (const json& t : report["tracks"]) records += t["sectors"].size();
  std::vector<size_t> segs = svgread::segments(els);
  ASSERT_EQ(segs.size(), records);
  std::set<std::pair<size_t, size_t>> seen;
  for (size_t i : segs) {
    const svgread::Element& e = els[i];
    size_t ti = std::stoul(e.at("data-track")), si = std::stoul(e.at("data-index"));
    ASSERT_LT(ti, report["tracks"].size());
    const json& t = report["tracks"][ti];
    ASSERT_LT(si, t["sectors"].size());
    EXPECT_TRUE(seen.insert({ti, si}).second) << ti << "/" << si;
    const json& s = t["sectors"][si];
    SCOPED_TRACE(s.dump());
    EXPECT_EQ(e.at("data-cylinder"), t["cylinder"].dump());
    EXPECT_EQ(e.at("data-head"), t["head"].dump());
    EXPECT_EQ(e.at("data-id-cylinder"), s["cylinder"].dump());
    EXPECT_EQ(e.at("data-id-head"), s["head"].dump());
    EXPECT_EQ(e.at("data-sector"), s["number"].dump());
    EXPECT_EQ(e.at("data-size"), s["size"].dump());
    EXPECT_EQ(e.at("data-flags"), s["flags"].dump());
    EXPECT_EQ(e.at("data-status"), statusof(t, si));
    if (s["removed"].is_null()) {
      EXPECT_EQ(e.at("data-type"), s["type"].dump());
      EXPECT_FALSE(e.has("data-removed"));
    } else {
      EXPECT_FALSE(e.has("data-type"));
      EXPECT_EQ(e.at("data-removed"), s["removed"].get<std::string>());
    }
  }
}

bool havexmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

// xmllint's verdict on the document.
void expectwellformed(const std::string& svg) {
  char path[] = "/tmp/kestrel-mapfile-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path, std::ios::binary) << svg;
  EXPECT_EQ(std::system(("xmllint --noout " + std::string(path)).c_str()), 0);
  std::remove(path);
}

Image small() {
  Image img;
  img.tracks = {{0, 0, {qm::fillsector(1, 0xE5), qm::fillsector(2, 0x10, 0x02)}}};
  return img;
}

}  // namespace

// --map writes "<stem>.svg" beside the output, --map=FILE writes FILE; the map is written
// for failed runs and dry runs too and is the library's map of the same run. A map file
// that cannot be created ends the run before it starts.
TEST(MapFile, WrittenWhereverTheRunEnds) {
  const Bytes image = build(small());
  Image badcrc;
  badcrc.h.crcxor = 1;
  const Bytes bad = build(badcrc);
  const std::string out =
      "TD 1.5 3.5 LD MFM S-step, 2 sides\n000: CRC error (bad sector)\n"
      "1 tracks, 2 sectors converted.\n";
  const Bytes qvr = text("QVR TD 1.5 3.5 LD MFM S-step, 2 sides\r\n\x1a") +
                    Bytes{5, 0, 0, 2, 0, 1, 2, 2, 0xE5, 6, 0x10};
  struct Row {
    const char* label;
    std::string input;
    Bytes image;
    std::vector<std::string> args;
    std::string map;  // the map's name
    Files outputs;    // the other files the run leaves, besides the input and map
    std::string console;
    int status;
  } rows[] = {
      {"default name",
       "disk.td0",
       image,
       {"disk.td0", "--map"},
       "disk.svg",
       {{"disk.QVR", qvr}},
       out,
       0},
      {"two extensions",
       "disk.img.td0",
       image,
       {"--map", "disk.img.td0"},
       "disk.img.svg",
       {{"disk.img.QVR", qvr}},
       out,
       0},
      {"beside an O= output",
       "disk.td0",
       image,
       {"disk.td0", "O=out.img", "--map"},
       "out.svg",
       {{"out.img", qvr}},
       out,
       0},
      {"O= without extension",
       "disk.td0",
       image,
       {"disk.td0", "--map", "O=out"},
       "out.svg",
       {{"out.QVR", qvr}},
       out,
       0},
      {"named",
       "disk.td0",
       image,
       {"disk.td0", "--map=m.svg"},
       "m.svg",
       {{"disk.QVR", qvr}},
       out,
       0},
      {"named, then the default",
       "disk.td0",
       image,
       {"--map=m.svg", "disk.td0", "--map"},
       "disk.svg",
       {{"disk.QVR", qvr}},
       out,
       0},
      {"dry run", "disk.td0", image, {"disk.td0", "--map", "--dry-run"}, "disk.svg", {}, out, 0},
      {"header failure",
       "disk.td0",
       bad,
       {"disk.td0", "--map"},
       "disk.svg",
       {},
       "Header CRC failure",
       255},
      {"missing input",
       "other",
       image,
       {"disk.td0", "--map=m.svg"},
       "m.svg",
       {},
       "can't open disk.td0\n",
       255},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Result res = runkestrel({{r.input, r.image}}, r.args);
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.out, r.console);
    Files want = r.outputs;
    want[r.input] = r.image;
    ASSERT_EQ(res.files.count(r.map), 1u);
    const std::string map = str(res.files[r.map]);
    res.files.erase(r.map);
    EXPECT_EQ(res.files, want);
    if (r.input == "disk.td0" || r.input == "disk.img.td0") {
      EXPECT_EQ(map, inmemory(r.image, r.args));
    } else {
      EXPECT_NE(map.find("can't open disk.td0"), std::string::npos);
    }
    if (havexmllint()) expectwellformed(map);
  }
  // The map's name must be creatable, and it is never the input itself.
  // The report, created first, is as it was before: not there, or untouched.
  struct Bad {
    Files files;
    std::vector<std::string> args;
    std::string console;
  } bads[] = {
      {{{"disk.td0", image}},
       {"disk.td0", "--map=nodir/m.svg"},
       "can't create nodir/m.svg: No such file or directory\n"},
      {{{"disk.svg", image}}, {"disk.svg", "--map"}, "can't create disk.svg\n"},
      {{{"disk.td0", image}},
       {"disk.td0", "--report=r.json", "--map=nodir/m"},
       "can't create nodir/m: No such file or directory\n"},
      {{{"disk.td0", image}, {"r.json", text("old")}},
       {"disk.td0", "--report=r.json", "--map=disk.td0"},
       "can't create disk.td0\n"},
  };
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.console);
    Result res = runkestrel(b.files, b.args);
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.out, b.console);
    EXPECT_EQ(res.files, b.files);
  }
}

// Every element's attributes equal the record of the report file it names, over images
// that hold every flag, every removal reason, ID cylinders and heads other than the
// track's, a failed run, a dry run and a disk of 255 cylinders of 36 sectors.
TEST(MapFile, EverySegmentMatchesTheReportOfTheSameRun) {
  Image flags;
  std::vector<Sector> all;
  const uint8_t bits[] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x06, 0x12, 0x60};
  for (uint8_t k = 0; k < sizeof bits; ++k) {
    Sector s = qm::fillsector(static_cast<uint8_t>(k + 1), k, bits[k]);
    if (k % 2 && !s.data.empty()) s.data = qm::seq(128, k);  // full and fill form
    all.push_back(s);
  }
  flags.tracks = {qm::maketrack(0, 0, all), qm::maketrack(0, 1, all)};
  // Three records numbered 1 (the second flagged), a 2 and a 9.
  Image removal;
  removal.tracks = {
      qm::maketrack(3, 1,
                    {qm::fillsector(1, 0x11), qm::fillsector(1, 0x33, 0x02),
                     qm::fillsector(1, 0x44), qm::fillsector(2, 0x22), qm::fillsector(9, 0x99)})};
  removal.tracks.push_back(removal.tracks[0]);
  removal.tracks[1].cyl = 4;
  Image maps;
  maps.tracks = {
      {0, 0, {qm::idsector(1, 1, 5, 1), qm::idsector(2, 2, 0, 7), qm::idsector(3, 3, 200, 0)}},
      {2, 0x81, {qm::idsector(1, 4, 2, 0), qm::idsector(1, 5, 9, 1)}},
      {2, 0x81, {qm::idsector(4, 6, 2, 1)}},
      {1, 1, {}}};
  Image failed = small();
  failed.tracks.push_back(small().tracks[0]);
  failed.tracks[1].side = 1;
  failed.end = false;
  const Bytes cut = build(failed) + trackheader(2, 1, 0) + sectorheader(1, 0, 1, 0, 0) +
                    datablock(3, fill(128, 0));
  Image big;
  for (unsigned c = 0; c < 255; ++c) {
    std::vector<Sector> sectors;
    for (unsigned n = 1; n <= 36; ++n)
      sectors.push_back(qm::fillsector(static_cast<uint8_t>(n), static_cast<uint8_t>(c + n),
                                       (c * 36 + n) % 97 == 0 ? 0x02 : 0));
    big.tracks.push_back(qm::maketrack(static_cast<uint8_t>(c), 0, sectors));
  }
  struct Row {
    const char* label;
    Bytes image;
    std::vector<std::string> args;
    size_t records;  // in the report
    size_t stopped;  // pieces of the track the run stopped in, drawn dashed
  } rows[] = {
      {"every flag", build(flags), {}, 24, 0},
      {"every flag, removed by flags", build(flags), {"F=ACDIN"}, 24, 0},
      {"every removal reason", build(removal), {"/RL", "F=C", "M=8"}, 10, 0},
      {"keep the first", build(removal), {"/RF"}, 10, 0},
      {"cylinder and head maps", build(maps), {}, 6, 0},
      {"failed run", cut, {}, 4, 1},
      {"dry run", build(flags), {"--dry-run", "M=5"}, 24, 0},
      {"255 cylinders of 36 sectors", build(big), {}, 255 * 36, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<std::string> args = {"disk.td0", "--report=r.json", "--map=m.svg"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    Result res = runkestrel({{"disk.td0", r.image}}, args);
    ASSERT_EQ(res.files.count("r.json"), 1u);
    ASSERT_EQ(res.files.count("m.svg"), 1u);
    json report = json::parse(str(res.files["r.json"]));
    size_t records = 0;
    for (const json& t : report["tracks"]) records += t["sectors"].size();
    EXPECT_EQ(records, r.records);
    expectmatches(str(res.files["m.svg"]), report);
    // The failed run stops at the first record of cylinder 1 head 0 (an unknown data
    // mode): its ring's piece is drawn dashed, as the track it stopped in.
    size_t stopped = 0;
    for (const svgread::Element& e : svgread::parse(str(res.files["m.svg"]))) {
      if (e.has("data-stopped") || e.at("data-ring") == "stopped") {
        stopped++;
        EXPECT_EQ(e.at("data-cylinder") + "/" + e.at("data-head"), "1/0");
        EXPECT_EQ(e.at("stroke-dasharray"), "3 2");
      }
    }
    EXPECT_EQ(stopped, r.stopped);
  }
}

// The bundled sample's map holds what the sample holds: 721 records, 120 of them not
// allocated (logical sectors 600 to 719), one CRC error (cylinder 17 head 0 sector 5), one
// deleted mark (cylinder 30 head 0 sector 1), the two records of sector 3 on cylinder 23
// head 1, 190 of equal bytes (193 sectors of the sample's fill contents, less the three
// above that have a colour of their own) and 407 good ones. /RF F=C M=8 removes the CRC
// error, the second record of the repeated sector and sector 9 of all 80 tracks, 22 of
// which were of equal bytes: removed, they have no type and no fill.
TEST(MapFile, SampleMapHoldsWhatTheSampleHolds) {
  const Bytes sample = readfile(KESTREL_EXAMPLES "/sample.td0");
  ASSERT_FALSE(sample.empty());
  struct Row {
    std::vector<std::string> args;
    std::map<std::string, int> status;
    std::map<std::string, int> removed;
  } rows[] = {
      {{},
       {{"not-allocated", 120},
        {"crc-error", 1},
        {"deleted", 1},
        {"repeated", 2},
        {"fill", 190},
        {"good", 407}},
       {}},
      {{"/RF", "F=C", "M=8"},
       {{"not-allocated", 120},
        {"crc-error", 1},
        {"deleted", 1},
        {"repeated", 2},
        {"fill", 168},
        {"good", 429}},
       {{"flags", 1}, {"duplicate", 1}, {"number", 80}}},
  };
  for (const Row& r : rows) {
    std::vector<std::string> args = {"sample.td0", "--dry-run", "--map"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    Result res = runkestrel({{"sample.td0", sample}}, args);
    EXPECT_EQ(res.status, 0);
    const std::string map = str(res.files["sample.svg"]);
    std::vector<svgread::Element> els = svgread::parse(map);
    std::map<std::string, int> status, removed;
    std::set<std::string> crc, repeated, deleted;
    for (size_t i : svgread::segments(els)) {
      const svgread::Element& e = els[i];
      std::string where =
          e.at("data-cylinder") + "." + e.at("data-head") + "." + e.at("data-sector");
      ++status[e.at("data-status")];
      if (e.has("data-removed")) ++removed[e.at("data-removed")];
      if (e.at("data-status") == "crc-error") crc.insert(where);
      if (e.at("data-status") == "deleted") deleted.insert(where);
      if (e.at("data-status") == "repeated") repeated.insert(where + "/" + e.at("data-index"));
    }
    EXPECT_EQ(status, r.status);
    EXPECT_EQ(removed, r.removed);
    EXPECT_EQ(crc, (std::set<std::string>{"17.0.5"}));
    EXPECT_EQ(deleted, (std::set<std::string>{"30.0.1"}));
    EXPECT_EQ(repeated, (std::set<std::string>{"23.1.3/2", "23.1.3/3"}));
  }
}

// examples/sample.svg is the map of the bundled sample as the program draws it today.
TEST(MapFile, BundledSampleMapIsUpToDate) {
  const Bytes sample = readfile(KESTREL_EXAMPLES "/sample.td0");
  Result res = runkestrel({{"sample.td0", sample}}, {"sample.td0", "--dry-run", "--map"});
  EXPECT_EQ(res.status, 0);
  EXPECT_TRUE(str(res.files["sample.svg"]) == str(readfile(KESTREL_EXAMPLES "/sample.svg")))
      << "examples/sample.svg differs from the sample's map: run make sample";
}
