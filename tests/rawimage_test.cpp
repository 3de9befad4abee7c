// Raw sector images end to end: what fills each sector, what stays out and what the console
// and the report say about it; removal options; runs that write no raw image; the names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmdline.h"
#include "harness.h"

using namespace fx;

namespace {

// A 128-byte sector of one value, with the ID of its track unless given.
Sector sec(uint8_t cyl, uint8_t head, uint8_t num, uint8_t value, uint8_t flag = 0) {
  Sector s{cyl, head, num, 0, flag, {}, Enc::raw};
  if (!(flag & 0x30)) s.data = fill(128, value);
  return s;
}

Bytes sectors(std::initializer_list<uint8_t> values) {
  Bytes b;
  for (uint8_t v : values) b = b + fill(128, v);
  return b;
}

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string join(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// Three cylinders, two heads, sectors 1 to 4 of 128 bytes, with one of each thing a raw
// image fills or leaves out. Tracks in file order:
//   0  000  1 2 3 4
//   1  001  IDs of cylinder 5 head 0; 2 CRC error, 3 deleted mark; a 5 of 256 bytes
//   2  010  1 2 4 9; 4 without ID field
//   3  011  1 flagged 0x30, 2 without data field, 3, 4 not allocated
//   4  021  1 2 2 3 4
//   5  000  1 (a second track at the position)
// Cylinder 2 head 0 is not in the image.
Image rulesdisk() {
  Image img;
  img.tracks = {
      {0, 0, {sec(0, 0, 1, 0x01), sec(0, 0, 2, 0x02), sec(0, 0, 3, 0x03), sec(0, 0, 4, 0x04)}},
      {0,
       1,
       {sec(5, 0, 1, 0x11),
        sec(5, 0, 2, 0x12, 0x02),
        sec(5, 0, 3, 0x13, 0x04),
        sec(5, 0, 4, 0x14),
        {5, 0, 5, 1, 0, fill(256, 0x15), Enc::raw}}},
      {1,
       0,
       {sec(1, 0, 1, 0x21), sec(1, 0, 2, 0x22), sec(1, 0, 4, 0x24, 0x40), sec(1, 0, 9, 0x29)}},
      {1,
       1,
       {sec(1, 1, 1, 0, 0x30), sec(1, 1, 2, 0, 0x20), sec(1, 1, 3, 0x33), sec(1, 1, 4, 0, 0x10)}},
      {2,
       1,
       {sec(2, 1, 1, 0x41), sec(2, 1, 2, 0x42), sec(2, 1, 2, 0x43), sec(2, 1, 3, 0x44),
        sec(2, 1, 4, 0x45)}},
      {0, 0, {sec(0, 0, 1, 0x51)}},
  };
  return img;
}

const std::string Positionlines =
    "000: raw image: sector 1 left out (position)\n"
    "001: raw image: sector 5 left out (size)\n"
    "010: raw image: sector 3 filled (missing), sector 9 left out (number)\n"
    "011: raw image: sectors 1 2 filled (no data)\n"
    "020: raw image: no track, 4 sectors filled\n"
    "021: raw image: sector 2 left out (repeat)\n";
const std::string Description = "TD 1.5 3.5 LD MFM S-step, 2 sides\n";

}  // namespace

TEST(RawImage, FillsLeavesOutAndSaysSo) {
  const Bytes image = build(rulesdisk());
  const Bytes expected =
      sectors({0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x00, 0x24,
               0x00, 0x00, 0x33, 0xE5, 0x00, 0x00, 0x00, 0x00, 0x41, 0x42, 0x44, 0x45});
  Result r = runkestrel({{"disk.td0", image}}, {"disk.td0", "--format=img", "--report=r.json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Description +
                       "001: CRC error (bad sector)\n"
                       "010: No ID field - possible bogus sector\n"
                       "011: No DATA field\n"
                       "021: Duplicate sector numbers\n" +
                       Positionlines +
                       "raw image: 3 cylinders, 2 heads, sectors 1 to 4 of 128 bytes, 3072 bytes\n"
                       "6 tracks, 23 sectors converted.\n");
  EXPECT_TRUE(r.files["disk.img"] == expected);

  nlohmann::ordered_json j = nlohmann::ordered_json::parse(str(r.files["r.json"]));
  EXPECT_EQ(j["output"], "disk.img");
  EXPECT_EQ(j["format"], "img");
  EXPECT_TRUE(j["tracks"][0]["sectors"][0]["type"].is_null());
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> order = {"version",
                                          "input",
                                          "format",
                                          "header",
                                          "description",
                                          "comment",
                                          "tracks",
                                          "stopped",
                                          "raw",
                                          "output",
                                          "status",
                                          "error",
                                          "reason",
                                          "tracks_converted",
                                          "sectors_converted",
                                          "sectors_removed"};
  EXPECT_EQ(keys, order);
  EXPECT_EQ(j["raw"].dump(),
            R"({"cylinders":3,"heads":2,"first":1,"last":4,"sector_size":128,"bytes":3072,)"
            R"("filled":[{"cylinder":1,"head":0,"sector":3,"why":"missing"},)"
            R"({"cylinder":1,"head":1,"sector":1,"why":"no data"},)"
            R"({"cylinder":1,"head":1,"sector":2,"why":"no data"},)"
            R"({"cylinder":2,"head":0,"sector":1,"why":"no track"},)"
            R"({"cylinder":2,"head":0,"sector":2,"why":"no track"},)"
            R"({"cylinder":2,"head":0,"sector":3,"why":"no track"},)"
            R"({"cylinder":2,"head":0,"sector":4,"why":"no track"}],)"
            R"("left_out":[{"track":1,"index":4,"cylinder":0,"head":1,"sector":5,"why":"size"},)"
            R"({"track":2,"index":3,"cylinder":1,"head":0,"sector":9,"why":"number"},)"
            R"({"track":4,"index":2,"cylinder":2,"head":1,"sector":2,"why":"repeat"},)"
            R"({"track":5,"index":0,"cylinder":0,"head":0,"sector":1,"why":"position"}]})");

  // The library's report of the same run, written from the gathered report, is the file's.
  kestrel::Report gathered;
  kestrel::Extras extras;
  extras.report = &gathered;
  kestrel::Result lib = kestrel::convert(image.data(), image.size(),
                                         settingsof({"disk.td0", "--format=img"}), extras);
  EXPECT_TRUE(lib.qvr == expected);
  EXPECT_EQ(kestrel::json(gathered), str(r.files["r.json"]));

  // W= hides the warnings, not the raw image's lines; /Q hides the geometry and summary.
  Result w = runkestrel({{"disk.td0", image}}, {"disk.td0", "--format=img", "W=CDHIN", "/Q"});
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.out, Positionlines);
  EXPECT_TRUE(w.files["disk.img"] == expected);

  // Under /Q a comment's last line has no line end: the raw image's lines start their own.
  Image noted = rulesdisk();
  noted.hascomment = true;
  noted.c.text = {'d', 'i', 's', 'k', ' ', '7'};
  Result c =
      runkestrel({{"disk.td0", build(noted)}}, {"disk.td0", "--format=img", "W=CDHIN", "/Q"});
  EXPECT_EQ(c.out, " 5/03/1998 12:34:56\ndisk 7\n" + Positionlines);

  // A dry run says the same and writes no image; its map names no QVR type. A QVR run's
  // report has no raw object.
  Result dry =
      runkestrel({{"disk.td0", image}}, {"disk.td0", "--format=img", "--dry-run", "/Q", "--map"});
  EXPECT_EQ(dry.out,
            "001: CRC error (bad sector)\n010: No ID field - possible bogus sector\n"
            "011: No DATA field\n021: Duplicate sector numbers\n" +
                Positionlines);
  EXPECT_EQ(dry.files.size(), 2u);
  ASSERT_EQ(dry.files.count("disk.svg"), 1u);
  EXPECT_EQ(str(dry.files["disk.svg"]).find("data-type"), std::string::npos);
  EXPECT_NE(str(dry.files["disk.svg"]).find("data-sector"), std::string::npos);
  Result qvr = runkestrel({{"disk.td0", image}}, {"disk.td0", "--report=r.json", "/Q"});
  nlohmann::json q = nlohmann::json::parse(str(qvr.files["r.json"]));
  EXPECT_EQ(q["format"], "qvr");
  EXPECT_TRUE(q["raw"].is_null());
}

// Removal comes first, and the geometry is decided from what it left.
TEST(RawImage, RemovalOptionsShapeTheImage) {
  Image img;
  img.tracks = {{0,
                 0,
                 {sec(0, 0, 1, 0x01), sec(0, 0, 2, 0x02, 0x02), sec(0, 0, 3, 0x03),
                  sec(0, 0, 1, 0x04), sec(0, 0, 4, 0x05, 0x10)}}};
  struct Row {
    std::vector<std::string> args;
    std::string lines;  // the raw image's lines and its geometry
    Bytes file;
  };
  const std::string geo4 =
      "raw image: 1 cylinder, 1 head, sectors 1 to 4 of 128 bytes, 512 bytes\n";
  const Row rows[] = {
      {{},
       "000: raw image: sector 1 left out (repeat)\n" + geo4,
       sectors({0x01, 0x02, 0x03, 0xE5})},
      {{"/RF"}, geo4, sectors({0x01, 0x02, 0x03, 0xE5})},
      {{"/RL"}, geo4, sectors({0x04, 0x02, 0x03, 0xE5})},
      {{"/RL", "F=C"},
       "000: raw image: sector 2 filled (missing)\n" + geo4,
       sectors({0x04, 0x00, 0x03, 0xE5})},
      {{"/RF", "F=D"},
       "raw image: 1 cylinder, 1 head, sectors 1 to 3 of 128 bytes, 384 bytes\n",
       sectors({0x01, 0x02, 0x03})},
      {{"/RF", "M=1"},
       "raw image: 1 cylinder, 1 head, sector 1 of 128 bytes, 128 bytes\n",
       sectors({0x01})},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"disk.td0", "--format=img", "W=CD"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(join(args));
    Result r = runkestrel({{"disk.td0", build(img)}}, args);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.substr(0, Description.size()), Description);
    std::string rest = r.out.substr(Description.size());
    EXPECT_EQ(rest.substr(0, rest.rfind("1 tracks")), row.lines);
    EXPECT_TRUE(r.files["disk.img"] == row.file);
  }
}

// A run that fails, or finds nothing to write, creates no raw image and leaves an older file
// of the name as it was.
TEST(RawImage, FailedRunsWriteNothing) {
  Image none;
  none.tracks = {{0, 0, {sec(0, 0, 1, 0x01, 0x02)}}, {1, 0, {}}};
  Image huge;  // sectors 0 and 255 of 8192 bytes on cylinder 255 head 1: 1 GiB of image
  huge.tracks = {{255,
                  1,
                  {{0, 0, 0, 6, 0, fill(8192, 0xAA), Enc::pairs},
                   {0, 0, 255, 6, 0, fill(8192, 0xBB), Enc::pairs}}}};
  Image unended = rulesdisk();  // cut inside the last track's sector header
  unended.end = false;
  Bytes cut = build(unended);
  cut.resize(cut.size() - 136);
  struct Row {
    const char* label;
    Bytes image;
    std::vector<std::string> extra;
    std::string end;  // the console's last line
  };
  const Row rows[] = {
      {"cut short", cut, {}, "EOF reading sector header"},
      {"every record removed", build(none), {"F=C"}, "can't write a raw image: no sectors\n"},
      {"no track at all", build(Image{}), {}, "can't write a raw image: no sectors\n"},
      {"over 64 MiB",
       build(huge),
       {},
       "can't write a raw image: 256 cylinders, 2 heads, sectors 0 to 255 of 8192 bytes, "
       "1073741824 bytes, over 64 MiB\n"},
  };
  const Bytes old = text("an older disk.img");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> args = {"disk.td0", "/Q", "--format=img"};
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    Result r = runkestrel({{"disk.td0", row.image}, {"disk.img", old}}, args);
    EXPECT_EQ(r.status, 255);
    EXPECT_GE(r.out.size(), row.end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), row.end.size())), row.end);
    EXPECT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files["disk.img"], old);
  }
}

TEST(RawImage, NamesAndTheFormatOption) {
  Image img;
  img.tracks = {{0, 0, {sec(0, 0, 1, 0x01)}}};
  const Bytes image = build(img);
  struct Row {
    std::vector<std::string> args;
    std::string input, output;
  };
  const Row rows[] = {
      {{"disk.img.td0", "--format=img"}, "disk.img.td0", "disk.img.img"},
      {{"disk", "--format=img"}, "disk.TD0", "disk.img"},
      {{"disk.td0", "--format=img", "O=x"}, "disk.td0", "x.img"},
      {{"disk.td0", "--format=img", "O=x.bin"}, "disk.td0", "x.bin"},
      {{"disk.td0", "--format=img", "--format=qvr"}, "disk.td0", "disk.QVR"},
      {{"--format=qvr", "disk.td0", "--format=img"}, "disk.td0", "disk.img"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(join(row.args));
    Result r = runkestrel({{row.input, image}}, row.args);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files.count(row.output), 1u);
  }
  for (const char* bad : {"--format=IMG", "--format=", "--format", "--format=raw"}) {
    SCOPED_TRACE(bad);
    Result r = runkestrel({{"disk.td0", image}}, {"disk.td0", bad});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.files.size(), 1u);
  }
  EXPECT_EQ(settingsof({"disk", "--format=img"}).Oformat, kestrel::Format::img);
  EXPECT_EQ(settingsof({"disk"}).Oformat, kestrel::Format::qvr);
}
