// A whole double-sided disk: 40 cylinders x 2 heads x 9 sectors of 512 bytes, mixed
// encodings and contents, a few flagged sectors and one track with stray IDs. The QVR
// file is checked byte for byte against the expected file composed from the same
// description by the test's own composer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "qvrmodel.h"

using namespace fx;

namespace {

constexpr int Ncyl = 40;                                   // cylinders of the disk
constexpr uint8_t Order[9] = {1, 6, 2, 7, 3, 8, 4, 9, 5};  // interleaved sector numbers

// Lines of text repeated over the sector.
Bytes textcontents(int cyl, int head, int slot) {
  char line[64];
  snprintf(line, sizeof line, "Cylinder %02d head %d slot %d: the quick brown fox.\r\n", cyl, head,
           slot);
  Bytes b;
  while (b.size() < 512) b.push_back(static_cast<uint8_t>(line[b.size() % strlen(line)]));
  return b;
}

// Pseudo-random bytes.
Bytes binarycontents(uint32_t seed) {
  Bytes b;
  for (int k = 0; k < 512; ++k) {
    seed = seed * 1103515245u + 12345u;
    b.push_back(static_cast<uint8_t>(seed >> 16));
  }
  return b;
}

// A repeated pair, a stretch of binary, then zeros.
Bytes mixedcontents(uint32_t seed) {
  Bytes b;
  for (int k = 0; k < 100; ++k) b = b + Bytes{0xF6, 0x6D};
  Bytes bin = binarycontents(seed);
  b.insert(b.end(), bin.begin(), bin.begin() + 128);
  return b + fill(512 - b.size(), 0x00);
}

// Flags of a few sectors, by cylinder, head and slot.
uint8_t flagof(int cyl, int head, int slot) {
  struct Flagged {
    int cyl, head, slot;
    uint8_t flag;
  };
  const Flagged flagged[] = {{3, 0, 4, 0x02},  {7, 1, 2, 0x04},  {10, 0, 8, 0x10},
                             {20, 1, 5, 0x20}, {33, 0, 0, 0x06}, {39, 1, 8, 0x40}};
  for (const Flagged& f : flagged)
    if (f.cyl == cyl && f.head == head && f.slot == slot) return f.flag;
  return 0;
}

Image goldenimage() {
  Image img;
  img.h.ver = 0x21;
  img.h.den = 0x02;
  img.h.dtyp = 0x04;
  for (int cyl = 0; cyl < Ncyl; ++cyl)
    for (int head = 0; head < 2; ++head) {
      Track t{static_cast<uint8_t>(cyl), static_cast<uint8_t>(head), {}};
      for (int slot = 0; slot < 9; ++slot) {
        Sector s;
        s.cyl = static_cast<uint8_t>(cyl);
        s.head = static_cast<uint8_t>(head);
        s.num = Order[slot];
        s.size = 2;
        s.flag = flagof(cyl, head, slot);
        uint32_t seed = static_cast<uint32_t>(cyl * 18 + head * 9 + slot);
        switch ((cyl * 2 + head + slot) % 5) {
          case 0:
            s.data = textcontents(cyl, head, slot);
            break;
          case 1:
            s.data = fill(512, static_cast<uint8_t>(cyl + slot));
            break;
          case 2:
            s.data = binarycontents(seed);
            break;
          case 3:
            s.data = mixedcontents(seed);
            break;
          default:
            s.data = fill(512, 0xE5);
            break;
        }
        if (s.flag & 0x30) s.data.clear();
        s.enc = static_cast<Enc>((cyl + 3 * head + slot) % 3);
        t.sectors.push_back(s);
      }
      if (cyl == 15 && head == 1) {  // a stray ID from the next cylinder's other side
        t.sectors[8].cyl = 16;
        t.sectors[8].head = 0;
      }
      img.tracks.push_back(t);
    }
  return img;
}

}  // namespace

TEST(GoldenConversion, FortyCylindersTwoHeadsNineSectors) {
  const std::string desc = "TD 2.1 3.5 HD MFM S-step, 2 sides";
  Image img = goldenimage();
  Result r = qm::convert(build(img));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, desc + "\n" +
                       "030: CRC error (bad sector)\n"
                       "201: No DATA field\n"
                       "330: CRC error (bad sector)\n"
                       "391: No ID field - possible bogus sector\n"
                       "80 tracks, 720 sectors converted.\n");
  const Bytes& got = r.files["disk.QVR"];
  EXPECT_TRUE(qm::samebytes(got, qm::qvrfile(3, img.tracks, desc)));

  // Anchors of the composer itself: the first track record opens with mode 3, cylinder 0,
  // head 0, 9 sectors of code 2 and the interleaved numbers; cylinder 0 head 0 slot 0
  // holds text, written in full after type 1.
  const size_t first = 4 + desc.size() + 3;
  ASSERT_GT(got.size(), first + 15);
  EXPECT_EQ(
      Bytes(got.begin() + static_cast<long>(first), got.begin() + static_cast<long>(first + 15)),
      (Bytes{3, 0, 0, 9, 2, 1, 6, 2, 7, 3, 8, 4, 9, 5, 1}));
  // The track with the stray ID (cylinder 15 head 1, the 32nd) carries both maps.
  size_t at = first;
  for (int k = 0; k < 31; ++k) at += qm::trackrecord(3, img.tracks[static_cast<size_t>(k)]).size();
  ASSERT_GT(got.size(), at + 5);
  EXPECT_EQ(Bytes(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(at + 5)),
            (Bytes{3, 15, 0xC1, 9, 2}));
}
