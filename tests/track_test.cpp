// Track assembly end to end: recording modes, the cylinder and head maps, tracks that
// write nothing, the one-track debug stop, mixed sizes, and the per-track warnings.
#include <gtest/gtest.h>

#include "qvrmodel.h"

using namespace fx;
using qm::convert;
using qm::fillsector;
using qm::idsector;
using qm::maketrack;
using qm::samebytes;
using qm::summary;

// The mode byte of each track from the image's rate index and FM bit, the track's own FM
// bit, /L and /F. Each row's image holds one track per entry of `sides`, each with one
// 128-byte sector of 0x5A.
TEST(TrackMode, FromRateFmBitsAndOptions) {
  struct Row {
    const char* label;
    uint8_t den;
    std::vector<uint8_t> sides;
    std::vector<std::string> args;
    std::string desc;
    std::vector<uint8_t> modes;
  };
  const std::string ld = "TD 1.5 3.5 LD MFM S-step, 2 sides";
  const std::string hd = "TD 1.5 3.5 HD MFM S-step, 2 sides";
  const std::string ldfm = "TD 1.5 3.5 LD FM S-step, 2 sides";
  const std::string hdfm = "TD 1.5 3.5 HD FM S-step, 2 sides";
  const Row rows[] = {
      {"rate 0 MFM", 0x00, {0x00}, {}, ld, {5}},
      {"rate 0 MFM, /L changes nothing", 0x00, {0x00}, {"/L"}, ld, {5}},
      {"rate 1 MFM takes the mode of rate 2", 0x01, {0x00}, {}, ld, {3}},
      {"rate 1 MFM with /L", 0x01, {0x00}, {"/L"}, ld, {4}},
      {"rate 2 MFM", 0x02, {0x00}, {}, hd, {3}},
      {"rate 2 MFM, /L changes nothing", 0x02, {0x00}, {"/l"}, hd, {3}},
      {"rate 0, FM track", 0x00, {0x80}, {}, ld, {2}},
      {"rate 1, FM track", 0x01, {0x80}, {}, ld, {0}},
      {"rate 1, FM track with /L", 0x01, {0x80}, {"/L"}, ld, {1}},
      {"rate 2, FM track", 0x02, {0x80}, {}, hd, {0}},
      {"side 0x81: head 1, FM", 0x00, {0x81}, {}, ld, {2}},
      {"MFM image, FM bit per track", 0x02, {0x00, 0x81, 0x01}, {}, hd, {3, 0, 3}},
      {"FM image rate 0", 0x80, {0x00}, {}, ldfm, {2}},
      {"FM image rate 1", 0x81, {0x00}, {}, ldfm, {0}},
      {"FM image rate 1 with /L", 0x81, {0x00}, {"/L"}, ldfm, {1}},
      {"FM image rate 2", 0x82, {0x01}, {}, hdfm, {0}},
      {"FM image with /F: only FM tracks", 0x80, {0x00, 0x80, 0x01}, {"/F"}, ldfm, {5, 2, 5}},
      {"/F on an MFM image", 0x00, {0x00}, {"/F"}, ld, {5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Image img;
    img.h.den = row.den;
    Bytes want = qm::textheader(row.desc);
    for (size_t k = 0; k < row.sides.size(); ++k) {
      uint8_t cyl = static_cast<uint8_t>(k);
      img.tracks.push_back(maketrack(cyl, row.sides[k], {fillsector(1, 0x5A)}));
      want =
          want + Bytes{row.modes[k], cyl, static_cast<uint8_t>(row.sides[k] & 1), 1, 0, 1, 2, 0x5A};
    }
    Result r = convert(build(img), row.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, row.desc + "\n" +
                         summary(static_cast<unsigned>(row.sides.size()),
                                 static_cast<unsigned>(row.sides.size())));
    EXPECT_TRUE(samebytes(r.files["disk.QVR"], want));
  }
}

// A map follows the sector numbers when any sector ID disagrees with the track header;
// the cylinder map comes before the head map, and the decision sees removed sectors too.
TEST(TrackMaps, CylinderAndHeadMaps) {
  struct Row {
    const char* label;
    Track track;
    std::vector<std::string> args;
    Bytes record;
    std::string warnings;
    unsigned removed;
  };
  const Row rows[] = {
      {"ID on another cylinder",
       {40, 0, {idsector(1, 0x11, 41, 0)}},
       {},
       {5, 40, 0x80, 1, 0, 1, 41, 2, 0x11},
       "",
       0},
      {"ID on another cylinder, head 1",
       {40, 1, {idsector(1, 0x11, 41, 1)}},
       {},
       {5, 40, 0x81, 1, 0, 1, 41, 2, 0x11},
       "",
       0},
      {"ID head 1 on a head-0 track: a head map, no warning",
       {2, 0, {idsector(1, 0x11, 2, 1)}},
       {},
       {5, 2, 0x40, 1, 0, 1, 1, 2, 0x11},
       "",
       0},
      {"ID head 0 on a head-1 track",
       {2, 1, {idsector(1, 0x11, 2, 1), idsector(2, 0x22, 2, 0)}},
       {},
       {5, 2, 0x41, 2, 0, 1, 2, 1, 0, 2, 0x11, 2, 0x22},
       "",
       0},
      {"ID head 2: a head map and its warning",
       {2, 0, {idsector(1, 0x11, 2, 2)}},
       {},
       {5, 2, 0x40, 1, 0, 1, 2, 2, 0x11},
       "020: Head not 0 or 1\n",
       0},
      {"both maps, cylinder map first",
       {3, 1, {idsector(1, 0x11, 3, 1), idsector(2, 0x22, 4, 0)}},
       {},
       {5, 3, 0xC1, 2, 0, 1, 2, 3, 4, 1, 0, 2, 0x11, 2, 0x22},
       "",
       0},
      {"maps set by a removed sector repeat the track's values",
       {40, 0, {idsector(1, 0x11, 40, 0), idsector(9, 0x22, 41, 1)}},
       {"M=5"},
       {5, 40, 0xC0, 1, 0, 1, 40, 0, 2, 0x11},
       "",
       1},
      {"warning prefix shows the head number only",
       {5, 1, {idsector(1, 0x11, 6, 0, 0x02)}},
       {},
       {5, 5, 0xC1, 1, 0, 1, 6, 0, 6, 0x11},
       "051: CRC error (bad sector)\n",
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Result r = convert(build(qm::makeimage({row.track})), row.args);
    unsigned n = static_cast<unsigned>(row.track.sectors.size());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, qm::Desc + "\n" + row.warnings + summary(1, n, row.removed));
    EXPECT_TRUE(samebytes(r.files["disk.QVR"], qm::textheader() + row.record));
  }
}

// A track without sectors, or whose sectors are all removed, is counted but writes
// nothing, prints no warning and does not take the one-track stop; /D1 stops after the
// first written track, before the next track header is even tested.
TEST(TrackAssembly, EmptyTracksAndOneTrackStop) {
  const Bytes first = Bytes{5, 1, 0, 1, 0, 1, 2, 0x11};
  const Bytes second = Bytes{5, 2, 1, 1, 0, 3, 2, 0x22};
  const Track written1 = maketrack(1, 0, {fillsector(1, 0x11)});
  const Track written2 = maketrack(2, 1, {fillsector(3, 0x22)});
  const Track empty = maketrack(0, 0, {});
  const Track removed = maketrack(0, 0, {fillsector(1, 0x33, 0x02), fillsector(2, 0x44, 0x42)});
  // The third track header has a wrong CRC: reading it ends the run.
  const Bytes badheader = trackheader(1, 3, 0, 1);
  struct Row {
    const char* label;
    Track lead;
    std::vector<std::string> args;
    std::string tail;
    int status;
    Bytes records;
  };
  const Row rows[] = {
      {"zero sectors, /D1", empty, {"/D1"}, summary(2, 1), 0, first},
      {"zero sectors, no stop", empty, {}, "Track header CRC error", 255, first + second},
      {"all removed, /D1", removed, {"F=C", "/D1"}, summary(2, 3, 2), 0, first},
      {"all removed, no stop", removed, {"F=C"}, "Track header CRC error", 255, first + second},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Image img = qm::makeimage({row.lead, written1, written2});
    img.end = false;
    Result r = convert(build(img) + badheader, row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, qm::Desc + "\n" + row.tail);
    EXPECT_TRUE(samebytes(r.files["disk.QVR"], qm::textheader() + row.records));
  }
}

// Sizes are compared over every record of the track, also one that M= would remove;
// the run stops before the warning pass, and the output keeps the earlier tracks.
TEST(TrackAssembly, MixedSectorSizesStopTheRun) {
  Sector odd = fillsector(9, 0x44);
  odd.size = 1;
  odd.data = fill(256, 0x44);
  odd.cyl = 1;
  Track mixed{1, 0, {fillsector(1, 0x22, 0x02), idsector(2, 0x33, 1, 2), odd}};
  mixed.sectors[0].cyl = 1;
  Result r =
      convert(build(qm::makeimage({maketrack(0, 0, {fillsector(1, 0x11)}), mixed})), {"M=5"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, qm::Desc + "\n010: Head not 0 or 1\nCannot do mixed sector size within track");
  EXPECT_TRUE(samebytes(r.files["disk.QVR"], qm::textheader() + Bytes{5, 0, 0, 1, 0, 1, 2, 0x11}));
}

// Each kind once per track, in the order the pass meets it (per sector: no ID, no data,
// CRC, duplicate), after "Head not 0 or 1" from reading; W= silences kinds. No sector is
// removed, so every sector is written.
TEST(TrackWarnings, OrderOncePerTrackAndSilencing) {
  struct Row {
    const char* label;
    std::vector<Track> tracks;
    std::vector<std::string> args;
    std::string warnings;
  };
  const Track allkinds{
      0, 0, {idsector(1, 0x01, 0, 2, 0x02), fillsector(1, 0x02, 0x40), fillsector(2, 0x03, 0x20)}};
  const Row rows[] = {
      {"three CRC sectors: one line, again on the next track",
       {maketrack(5, 1, {fillsector(1, 1, 0x02), fillsector(2, 2, 0x02), fillsector(3, 3, 0x02)}),
        maketrack(6, 0, {fillsector(1, 4, 0x02)})},
       {},
       "051: CRC error (bad sector)\n060: CRC error (bad sector)\n"},
      {"no ID field",
       {maketrack(12, 0, {fillsector(1, 1, 0x40)})},
       {},
       "120: No ID field - possible bogus sector\n"},
      {"CRC of entry 0 before no ID of entry 1",
       {maketrack(0, 0, {fillsector(1, 1, 0x02), fillsector(2, 2, 0x40)})},
       {},
       "000: CRC error (bad sector)\n000: No ID field - possible bogus sector\n"},
      {"one sector with three kinds",
       {maketrack(0, 0, {fillsector(1, 1, 0x62)})},
       {},
       "000: No ID field - possible bogus sector\n000: No DATA field\n000: CRC error (bad "
       "sector)\n"},
      {"duplicates without removal: one warning, all written",
       {maketrack(
           0, 0,
           {fillsector(1, 0x11), fillsector(2, 0x22), fillsector(1, 0x33), fillsector(2, 0x44)})},
       {},
       "000: Duplicate sector numbers\n"},
      {"duplicate after no data, no ID still follows",
       {maketrack(0, 0, {fillsector(1, 1, 0x20), fillsector(1, 2), fillsector(2, 3, 0x40)})},
       {},
       "000: No DATA field\n000: Duplicate sector numbers\n000: No ID field - possible bogus "
       "sector\n"},
      {"every kind",
       {allkinds},
       {},
       "000: Head not 0 or 1\n000: CRC error (bad sector)\n000: Duplicate sector numbers\n"
       "000: No ID field - possible bogus sector\n000: No DATA field\n"},
      {"W=C silences the CRC warning only",
       {allkinds},
       {"W=C"},
       "000: Head not 0 or 1\n000: Duplicate sector numbers\n"
       "000: No ID field - possible bogus sector\n000: No DATA field\n"},
      {"W=hd",
       {allkinds},
       {"W=hd"},
       "000: CRC error (bad sector)\n000: No ID field - possible bogus sector\n000: No DATA "
       "field\n"},
      {"W=HDINC silences all", {allkinds}, {"W=HDINC"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    unsigned n = 0;
    for (const Track& t : row.tracks) n += static_cast<unsigned>(t.sectors.size());
    Result r = convert(build(qm::makeimage(row.tracks)), row.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, qm::Desc + "\n" + row.warnings +
                         summary(static_cast<unsigned>(row.tracks.size()), n));
    EXPECT_TRUE(samebytes(r.files["disk.QVR"], qm::qvrfile(5, row.tracks)));
  }
}
