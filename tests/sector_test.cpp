// Sector records that convert: the three data encodings, fragments that run past the
// sector, the status flags, odd head numbers, the sector trace lines, data bytes missing
// at the end of the input, and track headers that pass their tests.
#include <gtest/gtest.h>

#include "qvrmodel.h"

using namespace fx;
using namespace qm;

namespace {

// A data header: offset (low byte first) and method.
Bytes dhead(unsigned offset, uint8_t method) {
  return {static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8), method};
}

// n copies of b one after the other.
Bytes rep(const Bytes& b, size_t n) {
  Bytes out;
  for (size_t k = 0; k < n; ++k) out = out + b;
  return out;
}

}  // namespace

TEST(SectorData, EachEncodingStoresTheSectorsBytes) {
  struct Case {
    const char* label;
    uint8_t size;
    Bytes block;     // data header and encoded data
    Bytes contents;  // the sector's 128 << size bytes
  };
  const Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes tail = seq(105, 0x10);
  const Bytes big = seq(8192, 7);
  const Case cases[] = {
      {"raw, 512 bytes, offset 513", 2, dhead(513, 0) + seq(512), seq(512)},
      {"one pair fragment E5 F6 x 256", 2, Bytes{0x05, 0x00, 0x01, 0x00, 0x01, 0xE5, 0xF6},
       twins(256, 0xE5, 0xF6)},
      {"pair fragments in turn, a zero count stores nothing", 0,
       dhead(13, 1) + Bytes{0x20, 0, 1, 2, 0, 0, 9, 9, 0x20, 0, 3, 4},
       twins(32, 1, 2) + twins(32, 3, 4)},
      {"2-byte pattern 60 times, then 8 literal bytes", 0,
       Bytes{0x0F, 0x00, 0x02, 0x01, 0x3C, 0x00, 0x00, 0x00, 0x08} + eight, fill(120, 0) + eight},
      {"4-byte pattern, literal, empty literal, zero repeat", 0,
       dhead(125, 2) +
           Bytes{0x02, 0x05, 0xAA, 0xBB, 0xCC, 0xDD, 0x00, 0x03, 0x41, 0x42, 0x43, 0x00, 0x00, 0x01,
                 0x00, 0x11, 0x22, 0x00, 105} +
           tail,
       rep({0xAA, 0xBB, 0xCC, 0xDD}, 5) + Bytes{0x41, 0x42, 0x43} + tail},
      {"8192-byte pattern of code 13", 6, dhead(8195, 2) + Bytes{0x0D, 0x01} + big, big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes td0 =
        image(trackheader(1, 0, 0) + sectorheader(0, 0, 1, c.size, 0) + c.block + endmarker());
    Result r = convert(td0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Desc + "\n" + summary(1, 1));
    EXPECT_EQ(r.files["disk.QVR"],
              textheader() + trackrecord(5, 0, 0, c.size, {1}) + Bytes{1} + c.contents);
  }
}

// Count 300 stores 600 bytes into a 512-byte sector: the sector is complete and the next
// sector's data begin 88 bytes behind its end, at 600.
TEST(SectorData, SurplusOfAFragmentStaysBehindTheSector) {
  Bytes td0 = image(trackheader(2, 0, 0) + sectorheader(0, 0, 1, 2, 0) +
                    Bytes{0x05, 0x00, 0x01, 0x2C, 0x01, 0xE5, 0xF6} + sectorheader(0, 0, 2, 2, 0) +
                    dhead(513, 0) + seq(512, 3) + endmarker());
  Result r = convert(td0, {"/D2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Desc + "\n 0 1 600\n 1 1 1112\n" + summary(1, 2));
  EXPECT_EQ(r.files["disk.QVR"], textheader() + trackrecord(5, 0, 0, 2, {1, 2}) + Bytes{1} +
                                     twins(256, 0xE5, 0xF6) + Bytes{1} + seq(512, 3));
}

// Each row: a 128-byte sector with the flags, then a plain raw sector. The /D2 lines show
// the type and where the data area stands after each; the second sector shows that the
// first record was exactly as long as its flags say.
TEST(SectorData, StatusFlagsDecideTypeAndDataBlock) {
  struct Case {
    uint8_t flag;
    bool block;         // a data block follows the sector header
    Bytes record;       // the first sector's QVR data record
    std::string trace;  // the /D2 lines of both sectors
    std::string warnings;
  };
  const Bytes d = seq(128, 0x40);
  const std::string crc = "000: CRC error (bad sector)\n";
  const std::string nodata = "000: No DATA field\n";
  const Case cases[] = {
      {0x00, true, Bytes{1} + d, " 0 1 128\n 1 1 256\n", ""},
      {0x02, true, Bytes{5} + d, " 0 5 128\n 1 1 256\n", crc},
      {0x04, true, Bytes{3} + d, " 0 3 128\n 1 1 256\n", ""},
      {0x06, true, Bytes{7} + d, " 0 7 128\n 1 1 256\n", crc},
      {0x40, true, Bytes{1} + d, " 0 1 128\n 1 1 256\n",
       "000: No ID field - possible bogus sector\n"},
      {0x89, true, Bytes{1} + d, " 0 1 128\n 1 1 256\n", ""},
      {0x10, false, Bytes{2, 0xE5}, " 0 1 128\n 1 1 256\n", ""},
      {0x12, false, Bytes{6, 0xE5}, " 0 5 128\n 1 1 256\n", crc},
      {0x14, false, Bytes{4, 0xE5}, " 0 3 128\n 1 1 256\n", ""},
      {0x16, false, Bytes{8, 0xE5}, " 0 7 128\n 1 1 256\n", crc},
      {0x20, false, Bytes{0}, " 0 0 0\n 1 1 128\n", nodata},
      {0x30, false, Bytes{0}, " 0 0 0\n 1 1 128\n", nodata},
      {0x36, false, Bytes{0}, " 0 0 0\n 1 1 128\n", nodata + crc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    Bytes first = sectorheader(0, 0, 1, 0, c.flag);
    if (c.block) first = first + dhead(129, 0) + d;
    Bytes td0 = image(trackheader(2, 0, 0) + first + sectorheader(0, 0, 2, 0, 0) + dhead(129, 0) +
                      seq(128, 9) + endmarker());
    Result r = convert(td0, {"/D2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Desc + "\n" + c.trace + c.warnings + summary(1, 2));
    EXPECT_EQ(r.files["disk.QVR"],
              textheader() + trackrecord(5, 0, 0, 0, {1, 2}) + c.record + Bytes{1} + seq(128, 9));
  }
}

// Head numbers above 1 are kept as they are in the head map and warned about once per
// track.
TEST(SectorData, HeadAboveOneWarnsOncePerTrack) {
  Bytes td0 = image(trackheader(2, 0, 0) + sectorheader(0, 2, 1, 0, 0x10) +
                    sectorheader(0, 0xFF, 2, 0, 0x10) + trackheader(2, 1, 0) +
                    sectorheader(1, 2, 1, 0, 0x10) + sectorheader(1, 0, 2, 0, 0x10) + endmarker());
  Result r = convert(td0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Desc + "\n000: Head not 0 or 1\n010: Head not 0 or 1\n" + summary(2, 4));
  Bytes records = Bytes{2, 0xE5, 2, 0xE5};
  EXPECT_EQ(r.files["disk.QVR"], textheader() + trackrecord(5, 0, 0x40, 0, {1, 2}) +
                                     Bytes({2, 0xFF}) + records +
                                     trackrecord(5, 1, 0x40, 0, {1, 2}) + Bytes({2, 0}) + records);
}

// A track on cylinder 5, head 1: a raw sector whose header carries crc byte 7A, a sector
// without a data field and a not-allocated one. The sector header's trace line has no line
// end; the data header's trace or the per-sector line continues it.
TEST(SectorData, SectorTraceLines) {
  Bytes td0 = image(trackheader(3, 5, 1) + Bytes{0x05, 0x01, 0x03, 0x02, 0x00, 0x7A} +
                    Bytes{0x01, 0x02, 0x00} + seq(512) + sectorheader(5, 1, 4, 2, 0x20) +
                    sectorheader(5, 1, 5, 2, 0x10) + endmarker());
  const std::string s1 = "Scyl:05 side:01 num:03 size:02 flag:00 crc:7A";
  const std::string d1 = " offset:0201 method:00\n";
  const std::string s2 = "Scyl:05 side:01 num:04 size:02 flag:20 crc:00";
  const std::string s3 = "Scyl:05 side:01 num:05 size:02 flag:10 crc:00";
  struct Case {
    const char* opt;
    std::string trace;
  };
  const Case cases[] = {
      {"/D22", s1 + d1 + " 0 1 512\n" + s2 + " 1 0 512\n" + s3 + " 2 1 1024\n"},
      {"/D20", s1 + d1 + s2 + s3},
      {"/D2", " 0 1 512\n 1 0 512\n 2 1 1024\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opt);
    Result r = convert(td0, {c.opt});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Desc + "\n" + c.trace + "051: No DATA field\n" + summary(1, 3));
    EXPECT_EQ(r.files["disk.QVR"], textheader() + trackrecord(5, 5, 1, 2, {3, 4, 5}) + Bytes{1} +
                                       seq(512) + Bytes{0} + Bytes({2, 0xE5}));
  }
}

// Bytes that only carry data read as 0xFF past the end of the input; a sector that is
// then complete and whose count matches is kept, and the track header that follows meets
// the end of the input, which ends the run normally.
TEST(SectorData, MissingDataBytesAtTheEndReadAsFF) {
  struct Case {
    const char* label;
    Bytes cut;       // the second sector's data block, as far as the file holds it
    Bytes contents;  // what the second sector then holds
  };
  const Case cases[] = {
      {"raw data", dhead(129, 0) + seq(100, 0x20), seq(100, 0x20) + fill(28, 0xFF)},
      {"second byte of a pair", Bytes{0x05, 0x00, 0x01, 0x40, 0x00, 0xE5}, twins(64, 0xE5, 0xFF)},
      {"bytes of a literal",
       Bytes{0x0F, 0x00, 0x02, 0x01, 0x3C, 0x11, 0x22, 0x00, 0x08, 0x41, 0x42, 0x43},
       twins(60, 0x11, 0x22) + Bytes{0x41, 0x42, 0x43} + fill(5, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes td0 = image(trackheader(2, 0, 0) + sectorheader(0, 0, 1, 0, 0) + dhead(129, 0) +
                      seq(128, 0x50) + sectorheader(0, 0, 2, 0, 0) + c.cut);
    Result r = convert(td0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Desc + "\n" + summary(1, 2));
    EXPECT_EQ(r.files["disk.QVR"], textheader() + trackrecord(5, 0, 0, 0, {1, 2}) + Bytes{1} +
                                       seq(128, 0x50) + Bytes{1} + c.contents);
  }
}

// The track header's fourth byte is compared with the low 8 bits of the CRC-16 of the
// first three; the CRC of 09 00 00 is 0x3234.
TEST(TrackHeader, LowEightBitsOfTheCrcSuffice) {
  struct Case {
    Bytes header;
    uint8_t mode, head;
  };
  const Case cases[] = {
      {{0x09, 0x00, 0x00, 0x34}, 5, 0},
      {{0x09, 0x00, 0x01, 0xA3}, 5, 1},
      {{0x09, 0x00, 0x81, 0x2C}, 2, 1},  // FM
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.header[2]));
    Bytes body = c.header;
    Bytes records;
    for (uint8_t n = 1; n <= 9; ++n) {
      body = body + sectorheader(0, c.head, n, 0, 0x10);
      records = records + Bytes{2, 0xE5};
    }
    Result r = convert(image(body + endmarker()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Desc + "\n" + summary(1, 9));
    EXPECT_EQ(
        r.files["disk.QVR"],
        textheader() + trackrecord(c.mode, 0, c.head, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}) + records);
  }
}
