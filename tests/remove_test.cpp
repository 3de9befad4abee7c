// Sector removal: duplicates kept first or last, removal by status flags (F=) and by
// number (M=), and the removed count of the summary.
#include <gtest/gtest.h>

#include <memory>

#include "qvrmodel.h"
#include "track/track.h"

using namespace fx;
using qm::convert;
using qm::fillsector;
using qm::idsector;
using qm::samebytes;
using qm::summary;

// Every sector is 128 bytes of one value, so each data record names the entry whose
// contents it carries. All tracks are cylinder 0 head 0 of an MFM rate-0 image.
TEST(RemoveDuplicates, KeepFirstAndKeepLast) {
  struct Row {
    const char* label;
    std::vector<Sector> sectors;
    std::vector<std::string> args;
    Bytes record;
    std::string warnings;
    unsigned removed;
  };
  // 1, 2, 1, 3; the second 1 has a deleted mark and an ID on cylinder 7, so the track
  // carries a cylinder map whichever 1 is kept.
  const std::vector<Sector> onetwoonethree = {fillsector(1, 0x11), fillsector(2, 0x22),
                                              idsector(1, 0x33, 7, 0, 0x04), fillsector(3, 0x44)};
  const Row rows[] = {
      {"1,2,1,3 /RF keeps the first 1",
       onetwoonethree,
       {"/RF"},
       {5, 0, 0x80, 3, 0, 1, 2, 3, 0, 0, 0, 2, 0x11, 2, 0x22, 2, 0x44},
       "",
       0},
      {"1,2,1,3 /RL: the first 1's place, the third entry's contents",
       onetwoonethree,
       {"/RL"},
       {5, 0, 0x80, 3, 0, 1, 2, 3, 7, 0, 0, 4, 0x33, 2, 0x22, 2, 0x44},
       "",
       0},
      {"5,1,2,1 with a CRC 5 under F=C /RL",
       {fillsector(5, 0x55, 0x02), fillsector(1, 0x11), fillsector(2, 0x22),
        fillsector(1, 0x66, 0x40)},
       {"F=C", "/RL"},
       {5, 0, 0, 2, 0, 1, 2, 2, 0x66, 2, 0x22},
       "000: No ID field - possible bogus sector\n",
       1},
      {"1,1,2,3,2 /RL",
       {fillsector(1, 0x11), fillsector(1, 0x12), fillsector(2, 0x21), fillsector(3, 0x31),
        fillsector(2, 0x22)},
       {"/RL"},
       {5, 0, 0, 3, 0, 1, 2, 3, 2, 0x12, 2, 0x22, 2, 0x31},
       "",
       0},
      {"F=C /RF: a flagged 1 leaves the first good 1",
       {fillsector(1, 0x11, 0x02), fillsector(1, 0x12), fillsector(1, 0x13)},
       {"F=C", "/RF"},
       {5, 0, 0, 1, 0, 1, 2, 0x12},
       "",
       1},
      {"/RL takes the type of a later no-data entry",
       {fillsector(1, 0x11), fillsector(1, 0x00, 0x20)},
       {"/RL"},
       {5, 0, 0, 1, 0, 1, 0},
       "000: No DATA field\n",
       0},
      {"/RF keeps the good first entry",
       {fillsector(1, 0x11), fillsector(1, 0x00, 0x20)},
       {"/RF"},
       {5, 0, 0, 1, 0, 1, 2, 0x11},
       "",
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Result r = convert(build(qm::makeimage({{0, 0, row.sectors}})), row.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, qm::Desc + "\n" + row.warnings +
                         summary(1, static_cast<unsigned>(row.sectors.size()), row.removed));
    EXPECT_TRUE(samebytes(r.files["disk.QVR"], qm::textheader() + row.record));
  }
}

// One track of seven sectors, one per status flag; each row lists the sector numbers it
// keeps. The record, the warnings and the removed count follow from that list.
TEST(RemoveByFlagsAndNumber, FlagLettersAndMaximum) {
  struct Kind {
    Sector sector;
    Bytes data;           // its sector data record
    std::string warning;  // its warning line, if any
  };
  const Kind kinds[] = {
      {fillsector(1, 0x11), {2, 0x11}, ""},
      {fillsector(2, 0x22, 0x02), {6, 0x22}, "000: CRC error (bad sector)\n"},
      {fillsector(3, 0x33, 0x04), {4, 0x33}, ""},
      {fillsector(4, 0x00, 0x10), {2, 0xE5}, ""},
      {fillsector(5, 0x00, 0x20), {0}, "000: No DATA field\n"},
      {fillsector(6, 0x66, 0x40), {2, 0x66}, "000: No ID field - possible bogus sector\n"},
      {fillsector(7, 0x77, 0x89), {2, 0x77}, ""},  // bits no letter selects
  };
  struct Row {
    std::vector<std::string> args;
    std::vector<int> kept;
  };
  const Row rows[] = {
      {{}, {1, 2, 3, 4, 5, 6, 7}},
      {{"F=C"}, {1, 3, 4, 5, 6, 7}},
      {{"F=A"}, {1, 2, 4, 5, 6, 7}},
      {{"F=D"}, {1, 2, 3, 5, 6, 7}},
      {{"F=N"}, {1, 2, 3, 4, 6, 7}},
      {{"F=I"}, {1, 2, 3, 4, 5, 7}},
      {{"F=ACDIN"}, {1, 7}},
      {{"M=4"}, {1, 2, 3, 4}},
      {{"M=6", "F=C"}, {1, 3, 4, 5, 6}},
      {{"M=255"}, {1, 2, 3, 4, 5, 6, 7}},
      {{"M=0"}, {}},
  };
  Track t{0, 0, {}};
  for (const Kind& k : kinds) t.sectors.push_back(k.sector);
  const Bytes image = build(qm::makeimage({t}));
  for (const Row& row : rows) {
    std::string label;
    for (const std::string& a : row.args) label += a + " ";
    SCOPED_TRACE(label);
    Bytes want = qm::textheader();
    std::string warnings;
    if (!row.kept.empty()) {
      want = want + Bytes{5, 0, 0, static_cast<uint8_t>(row.kept.size()), 0};
      for (int n : row.kept) want.push_back(static_cast<uint8_t>(n));
      for (int n : row.kept) {
        want = want + kinds[n - 1].data;
        warnings += kinds[n - 1].warning;
      }
    }
    Result r = convert(image, row.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, qm::Desc + "\n" + warnings +
                         summary(1, 7, 7 - static_cast<unsigned>(row.kept.size())));
    EXPECT_TRUE(samebytes(r.files["disk.QVR"], want));
  }
}

// In process: every per-entry table moves together, keep-last overwrites the kept entry
// in place, removals add to the run's count, each record gets its reason, and an empty
// track stays empty.
TEST(RemoveSectorsInProcess, TablesMoveTogetherAndCountAccumulates) {
  using kestrel::Removed;
  auto t = std::make_unique<kestrel::Track>();
  const uint8_t num[] = {5, 1, 2, 1, 3};
  const uint8_t flag[] = {0x02, 0x00, 0x00, 0x04, 0x00};
  for (int k = 0; k < 5; ++k) {
    t->number[k] = num[k];
    t->idcylinder[k] = static_cast<uint8_t>(10 + k);
    t->idhead[k] = static_cast<uint8_t>(20 + k);
    t->size[k] = 2;
    t->flags[k] = flag[k];
    t->offset[k] = static_cast<uint16_t>(512 * k);
  }
  t->count = 5;
  t->stored = 2560;
  kestrel::Settings s;
  s.Rflags = 0x02;
  s.Rdup = kestrel::Duplicates::last;
  kestrel::Counters n;
  n.removed = 3;  // removals of earlier tracks
  Removed why[5] = {Removed::none, Removed::none, Removed::none, Removed::none, Removed::none};
  kestrel::removesectors(*t, s, n, why);
  ASSERT_EQ(t->count, 3);
  EXPECT_EQ(n.removed, 4u);
  EXPECT_EQ(t->stored, 2560u);
  const uint8_t wantnum[] = {1, 2, 3}, wantcyl[] = {13, 12, 14}, wanthead[] = {23, 22, 24},
                wantflag[] = {0x04, 0, 0}, wantrecord[] = {3, 2, 4};
  const uint16_t wantoff[] = {1536, 1024, 2048};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(t->number[k], wantnum[k]);
    EXPECT_EQ(t->idcylinder[k], wantcyl[k]);
    EXPECT_EQ(t->idhead[k], wanthead[k]);
    EXPECT_EQ(t->size[k], 2);
    EXPECT_EQ(t->flags[k], wantflag[k]);
    EXPECT_EQ(t->offset[k], wantoff[k]);
    EXPECT_EQ(t->origin[k], wantrecord[k]);
  }
  const Removed wantwhy[] = {Removed::flags, Removed::duplicate, Removed::none, Removed::none,
                             Removed::none};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(why[k], wantwhy[k]) << "record " << k;

  t->count = 0;
  s.Maxsec = 0;
  kestrel::removesectors(*t, s, n, nullptr);
  EXPECT_EQ(t->count, 0);
  EXPECT_EQ(n.removed, 4u);
}
