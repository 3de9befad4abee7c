// The debug trace: records shown through their templates, the cylinder window, and the
// /D switches of a whole run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core.h"
#include "harness.h"
#include "td0/header.h"

using namespace fx;

namespace {

using kestrel::Dtemplate;
using kestrel::Hsize;
using kestrel::Htemplate;
using kestrel::Stemplate;
using kestrel::Ttemplate;

// Diagnostics with the trace settings given and a console that collects what is printed.
struct Trace {
  std::string out;
  kestrel::Console console{&out, collect};
  kestrel::Diag d;
  Trace(uint8_t debug, uint16_t dlow = 0, uint16_t dhigh = 255) {
    d.console = &console;
    d.Debug = debug;
    d.Dlow = dlow;
    d.Dhigh = dhigh;
  }
};

// The header of a plain image: version 1.5, rate 0, drive type 3, 2 sides; its CRC bytes
// are BE 6D.
const uint8_t Exampleheader[Hsize] = {0x54, 0x44, 0x00, 0x00, 0x15, 0x00,
                                      0x03, 0x00, 0x00, 0x02, 0xBE, 0x6D};
const char Exampleheaderline[] =
    "sig:4454 seq:00 cseq:00 ver:15 Den:00 Dtyp:03 Tden:00 DOS:00 Side:02 Crc:6DBE\n";

}  // namespace

TEST(TraceDump, ImageHeaderBeforeAnyTrackHeader) {
  struct Row {
    uint8_t debug;
    uint16_t dlow, dhigh;
    const char* out;
  } rows[] = {
      {0x80, 0, 255, Exampleheaderline},
      {0xFF, 0, 0, Exampleheaderline},
      {0x7F, 0, 255, ""},  // its switch is off
      {0x80, 1, 255, ""},  // the window sees cylinder 0 until a track header is read
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dlow);
    Trace t(r.debug, r.dlow, r.dhigh);
    kestrel::dump(t.d, Exampleheader, Htemplate, 0x80);
    EXPECT_EQ(t.out, r.out);
  }
}

TEST(TraceDump, TrackHeaderInsideAndOutsideTheWindow) {
  const uint8_t track[4] = {0x09, 0x05, 0x01, 0x0E};
  const char line[] = "T#sec:09 cyl:05 side:01 crc:0E\n";
  struct Row {
    uint8_t debug;
    uint16_t dlow, dhigh;
    const char* out;
  } rows[] = {
      {0x40, 0, 255, line}, {0x40, 5, 5, line}, {0x40, 0, 5, line}, {0x40, 5, 300, line},
      {0x40, 3, 4, ""},     {0x40, 6, 255, ""}, {0x40, 5, 2, ""},   {0xBF, 0, 255, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.dlow) + "," + std::to_string(r.dhigh));
    Trace t(r.debug, r.dlow, r.dhigh);
    t.d.Tcyl = track[1];  // the track loop dumps the header it has just read
    kestrel::dump(t.d, track, Ttemplate, 0x40);
    EXPECT_EQ(t.out, r.out);
  }
}

TEST(TraceDump, SectorHeaderContinuedByDataHeader) {
  Trace t(0x20);
  const uint8_t sector[6] = {0x05, 0x01, 0x03, 0x02, 0x00, 0x7A};
  const uint8_t data[3] = {0x01, 0x02, 0x00};
  kestrel::dump(t.d, sector, Stemplate, 0x20);
  kestrel::dump(t.d, data, Dtemplate, 0x20);
  EXPECT_EQ(t.out, "Scyl:05 side:01 num:03 size:02 flag:00 crc:7A offset:0201 method:00\n");
}

TEST(TraceDump, DecimalFieldCodes) {
  Trace t(0x01);
  const uint8_t tmpl[] = {'a', 0x82, ' ', 'b', 0x83, ' ', 'c', 0x80, 0x81, '.', 0};
  const uint8_t record[] = {200, 0x34, 0x12, 0x0A, 0xCD, 0xAB};
  kestrel::dump(t.d, record, tmpl, 0x01);
  EXPECT_EQ(t.out, "a200 b4660 c0AABCD.");
}

TEST(TraceDump, FormattedTextIsShownWholeOrNotAtAll) {
  struct Row {
    uint8_t cyl;
    const char* out;
  } rows[] = {{7, " 3 1f 512\n"}, {8, ""}};
  for (const Row& r : rows) {
    Trace t(0, 7, 7);
    t.d.Tcyl = r.cyl;
    kestrel::Dprintf(t.d, " %u %x %u\n", 3u, 0x1Fu, 512u);
    EXPECT_EQ(t.out, r.out);
  }
}

namespace {

using Files = std::map<std::string, Bytes>;

const std::string Line = "TD 1.5 3.5 LD MFM S-step, 2 sides";
const Bytes Textheader = text("QVR " + Line + "\r\n\x1a");

// A track with one 128-byte sector of 0xE5 and its QVR record (mode 5, one sector of
// size code 0 numbered 1, stored as type 2 with its fill byte).
Track e5track(uint8_t cyl) { return Track{cyl, 0, {Sector{cyl, 0, 1, 0, 0, fill(128, 0xE5)}}}; }
Bytes e5record(uint8_t cyl) { return {5, cyl, 0, 1, 0, 1, 2, 0xE5}; }

// The trace line of a track header with one sector at `cyl`, head 0; its CRC byte is the
// low 8 bits of the CRC of its first three bytes.
std::string tline(uint8_t cyl) {
  char s[64];
  snprintf(s, sizeof s, "T#sec:01 cyl:%02X side:00 crc:%02X\n", cyl, crc16({1, cyl, 0}) & 0xFFu);
  return s;
}

}  // namespace

TEST(TraceRun, ImageHeaderDump) {
  Image img;
  Bytes good = build(img);
  ASSERT_EQ(Bytes(good.begin(), good.begin() + Hsize), Bytes(Exampleheader, Exampleheader + Hsize));
  img.h.crcxor = 1;
  Bytes bad = build(img);
  const std::string summary = "\n0 tracks, 0 sectors converted.\n";
  struct Row {
    Bytes image;
    std::vector<std::string> args;
    int status;
    std::string out;
    bool converted;
  } rows[] = {
      {good, {"/D80", "disk"}, 0, Exampleheaderline + Line + summary, true},
      {good, {"disk", "/D80,0"}, 0, Exampleheaderline + Line + summary, true},
      {good, {"/D80,1", "disk"}, 0, Line + summary, true},
      {good, {"/D80", "/Q", "disk"}, 0, Exampleheaderline, true},
      // shown before the header is tested
      {bad,
       {"/D80", "disk"},
       255,
       "sig:4454 seq:00 cseq:00 ver:15 Den:00 Dtyp:03 Tden:00 DOS:00 Side:02 Crc:6DBF\n"
       "Header CRC failure",
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args[0] + " " + r.args[1]);
    Result res = runkestrel({{"disk.TD0", r.image}}, r.args);
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.out, r.out);
    Files want = {{"disk.TD0", r.image}};
    if (r.converted) want["disk.QVR"] = Textheader;
    EXPECT_EQ(res.files, want);
  }
}

// Tracks at cylinders 2, 3 and 4, then an end marker whose cylinder byte is 3: the window
// follows the cylinder of each header read, the end marker's included.
TEST(TraceRun, TrackHeadersInTheWindow) {
  Image img;
  for (uint8_t c : {2, 3, 4}) img.tracks.push_back(e5track(c));
  img.end = false;
  const Bytes image = build(img) + Bytes{0xFF, 0x03, 0x00, 0x00};
  const std::string endline = "T#sec:FF cyl:03 side:00 crc:00\n";
  const std::string all = "3 tracks, 3 sectors converted.\n";
  const Bytes qvr = Textheader + e5record(2) + e5record(3) + e5record(4);
  Image onebyte;  // the single byte 0xFF at the end of the file: no whole header to show
  onebyte.tracks.push_back(e5track(2));
  struct Row {
    Bytes image;
    std::vector<std::string> args;
    std::string out;
    Bytes qvr;
  } rows[] = {
      {image, {"/D40", "disk"}, Line + "\n" + tline(2) + tline(3) + tline(4) + endline + all, qvr},
      {image, {"/D40,3", "disk"}, Line + "\n" + tline(3) + endline + all, qvr},
      {image, {"/D40,4", "disk"}, Line + "\n" + tline(4) + all, qvr},
      {image, {"/D40,2,3", "disk"}, Line + "\n" + tline(2) + tline(3) + endline + all, qvr},
      {image, {"/D40,5,2", "disk"}, Line + "\n" + all, qvr},
      {image, {"/D1C", "disk"}, Line + "\n" + all, qvr},  // switches without an effect
      // The one-track stop ignores the window.
      {image,
       {"/D1,9", "disk"},
       Line + "\n1 tracks, 1 sectors converted.\n",
       Textheader + e5record(2)},
      {build(onebyte),
       {"/D40", "disk"},
       Line + "\n" + tline(2) + "1 tracks, 1 sectors converted.\n",
       Textheader + e5record(2)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args[0]);
    Result res = runkestrel({{"disk.TD0", r.image}}, r.args);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, r.out);
    EXPECT_EQ(res.files, (Files{{"disk.TD0", r.image}, {"disk.QVR", r.qvr}}));
  }
}
