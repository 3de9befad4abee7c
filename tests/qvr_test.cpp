// Sector data records: the fill-byte form for each type, the full form, records without
// data, and the equality test behind the choice.
#include "qvr/qvr.h"

#include <gtest/gtest.h>

#include "qvrmodel.h"

using namespace fx;
using qm::convert;
using qm::samebytes;
using qm::summary;

namespace {

// Contents of 128 << size bytes of `value`, with `at` (when not negative) set to `other`.
Bytes contentswith(uint8_t size, uint8_t value, long at = -1, uint8_t other = 0) {
  Bytes b = fill(size_t{128} << size, value);
  if (at >= 0) b[static_cast<size_t>(at)] = other;
  return b;
}

}  // namespace

// One sector per row, on cylinder 0 head 0, numbered 1; the track record's five fixed
// bytes and the sector number are followed by the row's data record.
TEST(QvrDataRecord, FillByteOrFullContentsByType) {
  struct Row {
    const char* label;
    uint8_t size, flag;
    Bytes data;    // contents read from the image (none for flags 0x10 and 0x20)
    Bytes record;  // the expected sector data record
  };
  const Bytes lastdiffers = contentswith(0, 0x41, 127, 0x42);
  const Bytes firstdiffers = contentswith(0, 0x00, 0, 0x01);
  const Bytes middiffers = contentswith(0, 0x7F, 64, 0x80);
  const Bytes bigdiffers = contentswith(6, 0xE5, 8191, 0xE6);
  const Row rows[] = {
      {"512 bytes of E5", 2, 0x00, contentswith(2, 0xE5), {2, 0xE5}},
      {"deleted, all 7F", 0, 0x04, contentswith(0, 0x7F), {4, 0x7F}},
      {"CRC error, all 00", 0, 0x02, contentswith(0, 0x00), {6, 0x00}},
      {"deleted and CRC error, all FF", 0, 0x06, contentswith(0, 0xFF), {8, 0xFF}},
      {"no ID flag does not change the type", 0, 0x40, contentswith(0, 0x12), {2, 0x12}},
      {"all equal but the last", 0, 0x00, lastdiffers, Bytes{1} + lastdiffers},
      {"deleted, all equal but the last", 0, 0x04, lastdiffers, Bytes{3} + lastdiffers},
      {"CRC error, first differs", 0, 0x02, firstdiffers, Bytes{5} + firstdiffers},
      {"deleted and CRC error, middle differs", 0, 0x06, middiffers, Bytes{7} + middiffers},
      {"8192 bytes equal but the last", 6, 0x00, bigdiffers, Bytes{1} + bigdiffers},
      {"8192 bytes all equal", 6, 0x00, contentswith(6, 0x00), {2, 0x00}},
      {"no data field", 2, 0x20, {}, {0}},
      {"no data field wins over not allocated", 2, 0x30, {}, {0}},
      {"not allocated", 2, 0x10, {}, {2, 0xE5}},
      {"not allocated, CRC error", 2, 0x12, {}, {6, 0xE5}},
      {"not allocated, deleted", 2, 0x14, {}, {4, 0xE5}},
      {"not allocated, deleted and CRC error", 2, 0x16, {}, {8, 0xE5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Sector s;
    s.num = 1;
    s.size = row.size;
    s.flag = row.flag;
    s.data = row.data;
    Result r = convert(build(qm::makeimage({{0, 0, {s}}})));
    std::string warnings;
    if (row.flag & 0x40) warnings += "000: No ID field - possible bogus sector\n";
    if (row.flag & 0x20) warnings += "000: No DATA field\n";
    if (row.flag & 0x02) warnings += "000: CRC error (bad sector)\n";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, qm::Desc + "\n" + warnings + summary(1, 1));
    EXPECT_TRUE(samebytes(r.files["disk.QVR"],
                          qm::textheader() + Bytes{5, 0, 0, 1, row.size, 1} + row.record));
  }
}

// A pair fragment that runs 12 bytes past its 128-byte sector: only the sector's own bytes
// are written, and the next sector's data, stored behind the surplus, are its own.
TEST(QvrDataRecord, WritesOnlyTheSectorsOwnBytes) {
  Bytes ramp;
  for (int k = 0; k < 128; ++k) ramp.push_back(static_cast<uint8_t>(k));
  Bytes image = header(ImageHeader{}) + trackheader(2, 0, 0) + sectorheader(0, 0, 1, 0, 0) +
                datablock(1, pair(70, 0xAA, 0xBB)) + sectorheader(0, 0, 2, 0, 0) +
                datablock(0, ramp) + endmarker();
  Bytes alternating;
  for (int k = 0; k < 64; ++k) alternating = alternating + Bytes{0xAA, 0xBB};
  Result r = convert(image);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, qm::Desc + "\n" + summary(1, 2));
  EXPECT_TRUE(samebytes(r.files["disk.QVR"], qm::textheader() + Bytes{5, 0, 0, 2, 0, 1, 2, 1} +
                                                 alternating + Bytes{1} + ramp));
}

// Eight 8192-byte sectors fill the data area to its last byte; the last sector, equal
// but for its final byte, is written in full.
TEST(QvrDataRecord, SectorEndingAtTheTopOfTheDataArea) {
  Track t{0, 0, {}};
  Bytes want = qm::textheader() + Bytes{5, 0, 0, 8, 6, 1, 2, 3, 4, 5, 6, 7, 8};
  for (uint8_t n = 1; n <= 8; ++n) {
    Sector s;
    s.num = n;
    s.size = 6;
    s.data = contentswith(6, n, n == 8 ? 8191 : -1, 0);
    s.enc = n % 2 ? Enc::pairs : Enc::raw;
    t.sectors.push_back(s);
    want = want + (n == 8 ? Bytes{1} + s.data : Bytes{2, n});
  }
  Result r = convert(build(qm::makeimage({t})));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, qm::Desc + "\n" + summary(1, 8));
  EXPECT_TRUE(samebytes(r.files["disk.QVR"], want));
}

TEST(Issame, ComparesExactlyCountBytes) {
  const uint8_t same[] = {7, 7, 7};
  const uint8_t firstdiffers[] = {8, 7, 7};
  const uint8_t lastdiffers[] = {7, 7, 8};
  EXPECT_EQ(kestrel::issame(firstdiffers, 7, 0), 255);  // nothing to compare
  EXPECT_EQ(kestrel::issame(same, 7, 3), 255);
  EXPECT_EQ(kestrel::issame(same, 6, 3), 0);
  EXPECT_EQ(kestrel::issame(firstdiffers, 7, 3), 0);
  EXPECT_EQ(kestrel::issame(lastdiffers, 7, 3), 0);
  EXPECT_EQ(kestrel::issame(lastdiffers, 7, 2), 255);  // the differing byte lies beyond count
  EXPECT_EQ(kestrel::issame(firstdiffers, 8, 1), 255);
  Bytes big = fill(8191, 0xE5);
  EXPECT_EQ(kestrel::issame(big.data(), 0xE5, 8191), 255);
  big.back() = 0xE4;
  EXPECT_EQ(kestrel::issame(big.data(), 0xE5, 8191), 0);
  // One differing byte at every place of counts around the word and block edges: each is
  // found, and none past count is.
  for (uint16_t count : {8, 9, 15, 16, 39, 40, 41, 71, 72, 73, 127, 128, 512, 1025}) {
    Bytes run = fill(count + 1u, 0x6C);
    EXPECT_EQ(kestrel::issame(run.data(), 0x6C, count), 255) << count;
    run[count] = 0x6D;
    EXPECT_EQ(kestrel::issame(run.data(), 0x6C, count), 255) << count << " past the end";
    for (uint16_t at = 0; at < count; ++at) {
      run[at] = 0x4C;
      EXPECT_EQ(kestrel::issame(run.data(), 0x6C, count), 0) << count << " at " << at;
      run[at] = 0x6C;
    }
  }
}
