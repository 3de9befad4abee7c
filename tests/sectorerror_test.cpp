// Track and sector records that end the run: the end of the input at each kind of byte,
// the length test, bad size codes, methods and run-length codes, bad track headers, and
// the bounds of the 64 KiB data area.
#include <gtest/gtest.h>

#include "qvrmodel.h"

using namespace fx;
using namespace qm;

namespace {

Bytes dhead(unsigned offset, uint8_t method) {
  return {static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8), method};
}

// A complete first track on cylinder 0 (one not-allocated 128-byte sector) and its QVR
// record: a fatal error in a later track leaves exactly this record behind.
const Bytes Goodtrack = trackheader(1, 0, 0) + sectorheader(0, 0, 1, 0, 0x10);
const Bytes Goodrecord = trackrecord(5, 0, 0, 0, {1}) + Bytes{2, 0xE5};

// The second track's header: one sector on cylinder 1, and the header of that sector,
// 512 bytes.
const Bytes T1 = trackheader(1, 1, 0);
const Bytes S512 = sectorheader(1, 0, 1, 2, 0);

}  // namespace

TEST(SectorError, FatalRecordsKeepOnlyEarlierTracks) {
  struct Case {
    const char* label;
    Bytes rest;  // everything after the first track; the file ends there
    std::string message;
    std::vector<std::string> opts;
  };
  const std::string eofdata = "EOF reading sector data";
  const std::string mismatch = "Sector data size/offset mismatch";
  const Case cases[] = {
      {"end right after the track header", T1, "EOF reading sector header", {}},
      {"end inside the sector header", T1 + Bytes{1, 0, 1}, "EOF reading sector header", {}},
      {"end inside the data header", T1 + S512 + Bytes{0x05, 0x00}, "EOF reading data header", {}},
      {"end at a pair's first count byte", T1 + S512 + dhead(5, 1), eofdata, {}},
      {"end at a pair's second count byte", T1 + S512 + dhead(5, 1) + Bytes{0x00}, eofdata, {}},
      {"end at the next pair of an unfinished sector",
       T1 + S512 + dhead(9, 1) + Bytes{0x40, 0x00, 0xE5},
       eofdata,
       {}},
      {"end at a code byte", T1 + S512 + dhead(5, 2), eofdata, {}},
      // Offset 258 would match a count read as FF and 255 bytes read as FF.
      {"end at a literal's count byte",
       T1 + sectorheader(1, 0, 1, 0, 0) + dhead(258, 2) + Bytes{0x00},
       eofdata,
       {}},
      {"end at a repeat byte", T1 + S512 + dhead(5, 2) + Bytes{0x01}, eofdata, {}},
      // The pattern would complete the 128-byte sector: still fatal.
      {"end inside a pattern",
       T1 + sectorheader(1, 0, 1, 0, 0) + dhead(133, 2) + Bytes{0x00, 124} + seq(124) +
           Bytes{0x02, 0x01, 0xAA, 0xBB},
       eofdata,
       {}},
      {"end at the code after an unfinished literal",
       T1 + S512 + dhead(6, 2) + Bytes{0x00, 0x03, 0x41},
       eofdata,
       {}},
      {"raw data cut short, offset one too large",
       T1 + sectorheader(1, 0, 1, 0, 0) + dhead(130, 0) + seq(100),
       mismatch,
       {}},
      {"raw offset 514 for 512 bytes",
       T1 + S512 + dhead(514, 0) + seq(512) + endmarker(),
       mismatch,
       {}},
      {"raw offset 512 for 512 bytes",
       T1 + S512 + dhead(512, 0) + seq(512) + endmarker(),
       mismatch,
       {}},
      {"pair fragment, offset 6",
       T1 + S512 + Bytes{0x06, 0x00, 0x01, 0x00, 0x01, 0xE5, 0xF6} + endmarker(),
       mismatch,
       {}},
      {"run-length, offset 14 instead of 15",
       T1 + sectorheader(1, 0, 1, 0, 0) +
           Bytes{0x0E, 0x00, 0x02, 0x01, 0x3C, 0x00, 0x00, 0x00, 0x08} + seq(8, 1) + endmarker(),
       mismatch,
       {}},
      {"the sector line comes before the mismatch",
       T1 + S512 + dhead(514, 0) + seq(512) + endmarker(),
       " 0 1 512\n" + mismatch,
       {"/D2"}},
      {"size 7", T1 + sectorheader(1, 0, 1, 7, 0), "Unknown sector size", {}},
      {"size 7 with head 2",
       T1 + sectorheader(1, 2, 1, 7, 0),
       "010: Head not 0 or 1\nUnknown sector size",
       {}},
      {"method 3",
       T1 + S512 + dhead(513, 3) + seq(512) + endmarker(),
       "Unknown data mode: 03\n",
       {}},
      {"method FF",
       T1 + S512 + dhead(513, 0xFF) + seq(512) + endmarker(),
       "Unknown data mode: ff\n",
       {}},
      // Nothing follows the code byte: a reader that went on would meet the end instead.
      {"run-length code 0E",
       T1 + S512 + dhead(5, 2) + Bytes{0x0E},
       "Unknown run-length code: 0e\n",
       {}},
      {"run-length code FF",
       T1 + S512 + dhead(5, 2) + Bytes{0xFF},
       "Unknown run-length code: ff\n",
       {}},
      {"track header side 02", Bytes{0x09, 0x00, 0x02, 0x8D}, "Unknown track-side indicator", {}},
      {"track header CRC one off", Bytes{0x09, 0x00, 0x00, 0x35}, "Track header CRC error", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Result r = convert(image(Goodtrack + c.rest), c.opts);
    std::string firsttrace = c.opts.empty() ? "" : " 0 1 128\n";  // the first track's /D2 line
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, Desc + "\n" + firsttrace + c.message);
    EXPECT_EQ(r.files["disk.QVR"], textheader() + Goodrecord);
  }
}

// Eight 8192-byte sectors fill the data area exactly. Every row is traced with /D2, which
// shows the data area's fill after each sector.
TEST(DataArea, HoldsExactly65536Bytes) {
  auto big = [](unsigned s) { return seq(8192, s * 5); };
  Bytes eight, eightrecords;
  std::string eighttrace;
  for (unsigned s = 0; s < 8; ++s) {
    eight = eight + sectorheader(0, 0, static_cast<uint8_t>(s + 1), 6, 0) + dhead(8193, 0) + big(s);
    eightrecords = eightrecords + Bytes{1} + big(s);
    eighttrace =
        eighttrace + " " + std::to_string(s) + " 1 " + std::to_string(8192 * (s + 1)) + "\n";
  }
  Bytes seven(eight.begin(), eight.end() - (6 + 3 + 8192));
  std::string seventrace = eighttrace.substr(0, eighttrace.rfind(" 7 1"));

  {
    SCOPED_TRACE("eight sectors of 8192 bytes");
    Result r = convert(image(trackheader(8, 0, 0) + eight + endmarker()), {"/D2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Desc + "\n" + eighttrace + summary(1, 8));
    EXPECT_EQ(r.files["disk.QVR"],
              textheader() + trackrecord(5, 0, 0, 6, {1, 2, 3, 4, 5, 6, 7, 8}) + eightrecords);
  }
  {
    SCOPED_TRACE("a sector without data after the area is full");
    Result r =
        convert(image(trackheader(9, 0, 0) + eight + sectorheader(0, 0, 9, 6, 0x20) + endmarker()),
                {"/D2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Desc + "\n" + eighttrace + " 8 0 65536\n000: No DATA field\n" + summary(1, 9));
    EXPECT_EQ(r.files["disk.QVR"], textheader() +
                                       trackrecord(5, 0, 0, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9}) +
                                       eightrecords + Bytes{0});
  }

  // Sector 1 stores 58,368 bytes (pair count 0x7200), so sector 2 starts there and ends
  // past the area; a 7168-byte pattern (code 10, 7 times) then fills the area exactly.
  Bytes pastend = trackheader(2, 0, 0) + sectorheader(0, 0, 1, 6, 0) + dhead(5, 1) +
                  Bytes{0x00, 0x72, 0x12, 0x34} + sectorheader(0, 0, 2, 6, 0) + dhead(0x1000, 2) +
                  Bytes{0x0A, 0x07} + seq(1024);
  struct Case {
    const char* label;
    Bytes body;
    std::string trace;
    std::string message;
  };
  const std::string toolarge = "Track data too large";
  const std::string eofdata = "EOF reading sector data";
  const Case cases[] = {
      {"a ninth raw sector",
       trackheader(9, 0, 0) + eight + sectorheader(0, 0, 9, 6, 0) + dhead(8193, 0) + big(8) +
           endmarker(),
       eighttrace, toolarge},
      {"a ninth not-allocated sector",
       trackheader(9, 0, 0) + eight + sectorheader(0, 0, 9, 6, 0x10) + endmarker(), eighttrace,
       toolarge},
      {"a pair fragment whose surplus crosses the end",
       trackheader(8, 0, 0) + seven + sectorheader(0, 0, 8, 6, 0) + dhead(5, 1) +
           Bytes{0x01, 0x10, 0xAB, 0xCD} + endmarker(),
       seventrace, toolarge},
      {"end of input at the code byte after the area is full", pastend, " 0 1 58368\n", eofdata},
      {"a literal after the area is full", pastend + Bytes{0x00, 0x01, 0x41} + endmarker(),
       " 0 1 58368\n", toolarge},
      {"an empty literal stores nothing; then the end of input", pastend + Bytes{0x00, 0x00},
       " 0 1 58368\n", eofdata},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Result r = convert(image(c.body), {"/D2"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, Desc + "\n" + c.trace + c.message);
    EXPECT_EQ(r.files["disk.QVR"], textheader());
  }
}
