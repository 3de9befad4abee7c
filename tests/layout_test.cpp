// The raw image's layout: the geometry voted for, each sector placed, filled or left out.
#include "raw/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kestrel::Fill;
using kestrel::Layout;
using kestrel::LayoutRecord;

namespace {

// A record for the tests: number, size code, flags; its bytes all `value` unless it has no
// data field (flag 0x20).
struct Rec {
  // The size is a code, not a byte count: 0 stands for 128 bytes, 1 for 256 and 2 for 512.
  uint8_t number, size = 0, flags = 0, value = 0;
};
// A track may have no records; it still takes its position and counts in the track numbers.
struct Trk {
  unsigned cylinder, head;
  std::vector<Rec> records;
};

// Feeds the tracks into a layout and keeps the record bytes alive while it copies them.
void feed(Layout& l, const std::vector<Trk>& tracks) {
  for (const Trk& t : tracks) {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<LayoutRecord> recs;
    for (size_t k = 0; k < t.records.size(); ++k) {
      const Rec& r = t.records[k];
      // Growing the outer vector moves the inner ones, and a moved vector keeps its buffer, so the
      // data pointers already stored in recs stay valid.
      bytes.emplace_back(size_t{128} << r.size, r.value);
      // k goes along as the record's index within its track, the second number in a "track.index"
      // entry of the expected strings.
      recs.push_back({r.number, r.size, r.flags, static_cast<uint8_t>(k), bytes.back().data()});
    }
    // Called for a track without records too; skipping it would shift the numbers of the tracks
    // after it.
    l.add(t.cylinder, t.head, recs.data(), recs.size());
  }
}

// The layout in words: "CCH:n=value" for each sector holding a record (its first byte),
// "CCH:n-why" for each filled one; then "| track.index:n why" for each record left out.
std::string describe(const Layout& l) {
  // Reads the geometry, so decide must have succeeded on the layout first.
  std::string s;
  const auto& g = l.geometry();
  char buf[64];
  for (unsigned c = 0; c < g.cylinders; ++c)
    for (unsigned h = 0; h < g.heads; ++h)
      for (unsigned n = g.first; n <= g.last; ++n) {
        kestrel::LayoutSector x = l.sector(c, h, n);
        // Only a sector that holds a record has its data read; for the others the reason is
        // printed instead.
        if (x.fill == Fill::record)
          snprintf(buf, sizeof buf, "%02u%u:%u=%02x ", c, h, n, x.data[0]);
        else
          snprintf(buf, sizeof buf, "%02u%u:%u-%s ", c, h, n, kestrel::filltext(x.fill));
        s += buf;
      }
  // The bar is written even when nothing was left out, so such a layout ends in " |".
  s += "|";
  for (const auto& o : l.leftout()) {
    snprintf(buf, sizeof buf, " %u.%u:%u %s", o.track, o.index, o.sector,
             kestrel::leftouttext(o.why));
    s += buf;
  }
  return s;
}

}  // namespace

// Each row states its tracks in the order they are read and the whole layout expected from them,
// so a sector that is wrongly placed, filled or dropped changes the string.
TEST(RawLayout, PlacesFillsAndLeavesOutByTheRules) {
  struct Row {
    const char* label;
    std::vector<Trk> tracks;
    std::string layout;
  };
  // A triple is a track's size code, lowest number and highest number. In the row with another
  // size, the first track votes for numbers 1 to 9 but the two after it for 1 to 2, so 2 to 1
  // decides and number 9 is left out. In the tie, 2 to 3 and 1 to 2 have one vote each; the
  // earlier wins, so on head 1 number 1 is left out and number 3 is missing.
  const Row rows[] = {
      {"sectors in any order land by number",
       {{0, 0, {{3, 0, 0, 0x33}, {1, 0, 0, 0x11}, {2, 0, 0, 0x22}}}},
       "000:1=11 000:2=22 000:3=33 |"},
      {"a number without a record is missing, a record without data field is no data; "
       "0x10 with 0x20 is no data too",
       {{0, 0, {{1, 0, 0, 0x11}, {2, 0, 0x20}, {4, 0, 0x30}, {5, 0, 0, 0x55}}}},
       "000:1=11 000:2-no data 000:3-missing 000:4-no data 000:5=55 |"},
      {"CRC errors and deleted marks keep their data",
       {{0, 0, {{1, 0, 0x02, 0xAA}, {2, 0, 0x04, 0xBB}, {3, 0, 0x06, 0xCC}}}},
       "000:1=aa 000:2=bb 000:3=cc |"},
      {"another size, a number outside, a repeat",
       {{0,
         0,
         {{1, 0, 0, 0x11}, {2, 0, 0, 0x22}, {2, 1, 0, 0x99}, {9, 0, 0, 0x98}, {1, 0, 0, 0x97}}},
        {1, 0, {{1, 0, 0, 0x12}, {2, 0, 0, 0x21}}},
        {2, 0, {{1, 0, 0, 0x13}, {2, 0, 0, 0x23}}}},
       "000:1=11 000:2=22 010:1=12 010:2=21 020:1=13 020:2=23 | 0.2:2 size 0.3:9 number "
       "0.4:1 repeat"},
      {"a second track at a position stays out whole; the track numbers count every track",
       {{0, 0, {{1, 0, 0, 0x11}}}, {0, 1, {}}, {0, 0, {{1, 0, 0, 0x66}, {2, 0, 0, 0x67}}}},
       "000:1=11 | 2.0:1 position 2.1:2 position"},
      {"cylinders up to the highest with records; a position without a track is no track",
       {{2, 0, {{1, 0, 0, 0x21}}}, {0, 0, {{1, 0, 0, 0x01}}}},
       "000:1=01 010:1-no track 020:1=21 |"},
      {"head 1 makes two heads", {{0, 1, {{1, 0, 0, 0x01}}}}, "000:1-no track 001:1=01 |"},
      {"a track whose records are all gone takes its position: its sectors are missing",
       {{0, 0, {{1, 0, 0, 0x11}}}, {1, 0, {}}, {1, 0, {{1, 0, 0, 0x77}}}},
       "000:1=11 010:1-missing | 2.0:1 position"},
      {"the most common triple wins over the first track's",
       {{0, 0, {{1, 1, 0, 0x11}}},
        {0, 1, {{1, 0, 0, 0x21}, {2, 0, 0, 0x22}}},
        {1, 0, {{1, 0, 0, 0x31}, {2, 0, 0, 0x32}}}},
       "000:1-missing 000:2-missing 001:1=21 001:2=22 010:1=31 010:2=32 011:1-no track "
       "011:2-no track | 0.0:1 size"},
      {"a tie of triples: the earliest track's",
       {{0, 0, {{2, 0, 0, 0x12}, {3, 0, 0, 0x13}}}, {0, 1, {{1, 0, 0, 0x21}, {2, 0, 0, 0x22}}}},
       "000:2=12 000:3=13 001:2=22 001:3-missing | 1.0:1 number"},
      {"a track's own size is the one most of its records have",
       {{0, 0, {{1, 1, 0, 0x11}, {2, 0, 0, 0x12}, {3, 0, 0, 0x13}}}},
       "000:2=12 000:3=13 | 0.0:1 size"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A fresh layout for each row, so no tracks carry over from the row before.
    Layout l;
    feed(l, row.tracks);
    // ASSERT rather than EXPECT: without a decided geometry, describe would have nothing valid to
    // walk through.
    ASSERT_TRUE(l.decide());
    EXPECT_EQ(describe(l), row.layout);
  }
}

TEST(RawLayout, GeometryFilledListAndNoRecords) {
  Layout l;
  // 80 cylinders of 9 sectors of 512 bytes on two heads, cylinder 5 head 1 not read and
  // sector 4 of cylinder 7 head 0 missing.
  std::vector<Trk> tracks;
  for (unsigned c = 0; c < 80; ++c)
    for (unsigned h = 0; h < 2; ++h) {
      // The track is not added at all, so its nine sectors must be reported as notrack, unlike the
      // single missing record below.
      if (c == 5 && h == 1) continue;
      Trk t{c, h, {}};
      // Each record's bytes equal its own number, which lets the data check at the end tell which
      // record landed where.
      for (uint8_t n = 1; n <= 9; ++n)
        if (!(c == 7 && h == 0 && n == 4)) t.records.push_back({n, 2, 0, n});
      tracks.push_back(t);
    }
  feed(l, tracks);
  ASSERT_TRUE(l.decide());
  const kestrel::Geometry& g = l.geometry();
  EXPECT_EQ(g.cylinders, 80u);
  EXPECT_EQ(g.heads, 2u);
  EXPECT_EQ(g.first, 1u);
  EXPECT_EQ(g.last, 9u);
  EXPECT_EQ(g.sectorbytes(), 512u);
  // 80 cylinders x 2 heads x 9 sectors x 512 bytes = 737280; the filled sectors count as well.
  EXPECT_EQ(g.bytes(), 737280u);
  // Nine sectors of the unread track and one missing record make ten. The list runs in order of
  // position, so entry 0 is from cylinder 5 and entry 9 from cylinder 7. ASSERT guards the
  // indexing that follows.
  ASSERT_EQ(l.filled().size(), 10u);
  EXPECT_EQ(l.filled()[0].cylinder, 5);
  EXPECT_EQ(l.filled()[0].head, 1);
  EXPECT_EQ(l.filled()[0].sector, 1);
  EXPECT_EQ(l.filled()[0].why, Fill::notrack);
  EXPECT_EQ(l.filled()[9].cylinder, 7);
  EXPECT_EQ(l.filled()[9].sector, 4);
  EXPECT_EQ(l.filled()[9].why, Fill::missing);
  EXPECT_FALSE(l.hastrack(5, 1));
  // The last byte of the sector right after the missing one: sector 5 keeps its own record and
  // does not slide into the gap.
  EXPECT_EQ(l.sector(7, 0, 5).data[511], 5);

  Layout none;
  // Tracks without records have no sizes or numbers to vote with, so no geometry can be decided.
  feed(none, {{0, 0, {}}, {1, 0, {}}});
  EXPECT_FALSE(none.decide());
}
