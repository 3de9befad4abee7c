// The SVG map: every sector record as one segment carrying its record, the colour classes
// and the hatch, the sizes at every disk shape, the heading of a failed run, the text
// encoding, exact and repeatable geometry, and a document that xmllint accepts.
#include "report/map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/library.h"
#include "report/svgread.h"

namespace {

// Builds reports by hand, renders them with kestrel::svg, reads the text back through
// svgread::parse into a flat vector of elements, and checks attributes, titles and geometry there.
// sec, track and disk build the reports from the bottom up; kinds and reports add the awkward
// cases that several tests loop over. segments gives the indexes of the sector paths in the
// vector, and arcof turns the d attribute of one path into radii and angles. An element names its
// parent by index into the same vector, which is how a test gets from a segment to its disc. The
// tests share only constant data and build their own reports, so their order does not matter.
const double Pi = std::acos(-1.0);

using kestrel::Removed;
using kestrel::Report;
using kestrel::ReportSector;
using kestrel::ReportTrack;
using svgread::Element;
using svgread::parse;
using svgread::segments;
using svgread::titleof;

// ---------------------------------------------------------------------------------------
// Segment geometry, read back from the path the map wrote (relative to the disc centre):
// "M x y A R R 0 L 1 x y L x y A r r 0 L 0 x y Z".
// ---------------------------------------------------------------------------------------
struct Arc {
  double ro, ri;       // outer and inner radius
  double t0, t1;       // start and end, turns clockwise from the top
  double innerlength;  // length of the inner edge
  double midlength;    // length at mid ring
};

// Blanks out the command letters and reads what is left as a flat list of numbers. The indexes
// used below therefore depend on the exact path form above: a new command or a dropped coordinate
// in the map's output shifts them, and the count check reports it.
Arc arcof(const std::string& d) {
  std::string s = d;
  // strtod stops at a letter, and the loop below takes a failed read as the end of the input.
  // Without the blanks, "M0.5 -416A416" would yield no number at all.
  for (char& ch : s)
    if (ch == 'M' || ch == 'A' || ch == 'L' || ch == 'Z') ch = ' ';
  std::vector<double> v;
  const char* p = s.c_str();
  // strtod leaves end equal to p when it finds no number, and that ends the loop.
  char* end;
  for (double x = std::strtod(p, &end); end != p; x = std::strtod(p, &end)) {
    v.push_back(x);
    p = end;
  }
  EXPECT_EQ(v.size(), 18u) << d;
  if (v.size() != 18) return {};
  Arc a;
  // v[2] is the x radius of the outer arc and v[11] that of the inner one. The y radii in v[3] and
  // v[12] are the same in the circular form and are not read.
  a.ro = v[2];
  a.ri = v[11];
  // SVG's y axis points down, so the top of the disc is at negative y. Passing x and -y makes the
  // angle zero at the top and growing clockwise: (0, -416) gives 0, (416, 0) gives 0.25, and
  // (-416, 0) gives -0.25, which is folded to 0.75.
  auto turns = [](double x, double y) {
    double t = std::atan2(x, -y) / (2 * Pi);
    return t < 0 ? t + 1 : t;
  };
  // Both angles come from the outer edge: v[0], v[1] is where the path starts and v[7], v[8] is
  // where the outer arc ends.
  a.t0 = turns(v[0], v[1]);
  a.t1 = turns(v[7], v[8]);
  // The inner arc runs from v[9], v[10] to v[16], v[17]. The angle follows from its chord: for the
  // pinned path of cylinder 0 the chord is about 278.84 at radius 409, so the angle is 2 *
  // asin(0.341), about 0.696 radians, and the inner edge is about 284.5 long.
  double chord = std::hypot(v[16] - v[9], v[17] - v[10]);
  // Coordinates are rounded to two decimals, so a chord near the full diameter can come out
  // slightly longer than it. Without the limit of 1, asin would return NaN.
  double angle = 2 * std::asin(std::min(1.0, chord / (2 * a.ri)));
  // A chord fits two arcs, and asin gives the one of at most half a turn. A track with a single
  // sector covers more than that, so the flag selects the rest of the circle.
  if (v[14] == 1) angle = 2 * Pi - angle;  // large-arc flag of the inner edge
  a.innerlength = a.ri * angle;
  a.midlength = (a.ro + a.ri) / 2 * angle;
  return a;
}

// ---------------------------------------------------------------------------------------
// Reports built by hand.
// ---------------------------------------------------------------------------------------
ReportSector sec(uint8_t number, uint8_t cyl, uint8_t head, uint8_t flags = 0, int type = 1,
                 Removed removed = Removed::none) {
  // The cylinder and head set here are those of the sector's ID, which may differ from those of
  // the track that holds it. The size code 2 stands for 512 bytes, as the title test spells out.
  ReportSector s;
  s.number = number;
  s.cylinder = cyl;
  s.head = head;
  s.size = 2;
  s.flags = flags;
  // A removed record has type -1 whatever the caller passes, so a type given together with a
  // Removed value in the tables below has no effect on the record.
  s.type = removed == Removed::none ? type : -1;
  s.removed = removed;
  return s;
}

// Numbers the sectors from 1 in recorded order and gives them IDs that match the track. The number
// is a byte, so more than 255 sectors would wrap and produce repeated numbers; the largest count
// used here is 254.
ReportTrack track(uint8_t cyl, uint8_t head, unsigned sectors, uint8_t size = 2) {
  ReportTrack t;
  t.cylinder = cyl;
  t.head = head;
  t.mode = 5;
  // A track without sectors has size -1, not the default size code.
  t.size = sectors ? size : -1;
  for (unsigned n = 1; n <= sectors; n++) {
    t.sectors.push_back(sec(static_cast<uint8_t>(n), cyl, head));
    // sec sets size code 2, so the requested size has to be written afterwards.
    t.sectors.back().size = size;
  }
  return t;
}

// A disk of `cyls` cylinders and `heads` sides with `sectors` good sectors per track.
Report disk(unsigned cyls, unsigned heads, unsigned sectors) {
  // Tracks are added cylinder by cylinder with the heads inside, so the index of a track is c *
  // heads + h: with two heads, cylinder 39 head 0 is track 78. With zero cylinders the report has
  // its names but no tracks, which lets a test supply its own.
  Report r;
  r.input = "DISK.TD0";
  r.created = true;
  r.output = "DISK.QVR";
  for (unsigned c = 0; c < cyls; c++)
    for (unsigned h = 0; h < heads; h++)
      r.tracks.push_back(track(static_cast<uint8_t>(c), static_cast<uint8_t>(h), sectors));
  // The totals are worked out once here. A test that adds or drops tracks afterwards leaves them
  // as they were.
  r.tracks_converted = static_cast<uint32_t>(r.tracks.size());
  r.sectors_converted = cyls * heads * sectors;
  return r;
}

// One track holding a record of every kind, each with the colour class it must get.
struct Kind {
  ReportSector sector;
  const char* status;
};
// The position in this table is the record's index in its track, and the tests look up the
// expected class by that index. Adding a row also changes the class counts and perhaps the removed
// counts that the colour test writes out by hand.
const Kind Kinds[] = {
    {sec(1, 0, 0, 0x00, 1), "good"},
    {sec(2, 0, 0, 0x00, 2), "fill"},
    {sec(3, 0, 0, 0x02, 5), "crc-error"},
    {sec(4, 0, 0, 0x02, 6), "crc-error"},  // CRC error of equal bytes
    {sec(5, 0, 0, 0x04, 3), "deleted"},
    {sec(6, 0, 0, 0x06, 7), "crc-error"},      // CRC error comes before the deleted mark
    {sec(7, 0, 0, 0x10, 2), "not-allocated"},  // 0xE5 bytes written as fill
    {sec(8, 0, 0, 0x12, 6), "crc-error"},
    {sec(9, 0, 0, 0x20, 0), "no-data"},
    {sec(10, 0, 0, 0x30, 0), "no-data"},  // no data field decides over not allocated
    {sec(11, 0, 0, 0x40, 1), "no-id"},
    {sec(12, 0, 0, 0x60, 0), "no-id"},  // no ID field comes first of all
    {sec(13, 0, 0, 0x01, 1), "good"},   // bits without meaning colour nothing
    {sec(14, 0, 0, 0x88, 2), "fill"},
    {sec(15, 0, 0, 0x00, 1), "repeated"},
    {sec(15, 0, 0, 0x00, 2), "repeated"},  // repeated comes before fill
    {sec(16, 0, 0, 0x02, 5, Removed::flags), "crc-error"},
    {sec(17, 0, 0, 0x00, 1, Removed::number), "good"},
    {sec(18, 0, 0, 0x00, 1), "repeated"},
    {sec(18, 0, 0, 0x00, 1, Removed::duplicate), "repeated"},
    {sec(19, 5, 0, 0x00, 1), "good"},  // ID cylinder differs from the track's
    {sec(20, 0, 1, 0x00, 2), "fill"},  // ID head differs
    {sec(21, 9, 7, 0x04, 4), "deleted"},
};

// Puts the records of the table on one track, in table order, so that data-index leads straight
// back to the row.
Report kinds() {
  Report r;
  r.input = "KINDS.TD0";
  ReportTrack t = track(0, 0, 0);
  for (const Kind& k : Kinds) t.sectors.push_back(k.sector);
  // track was asked for no sectors and so set the size to -1; it is corrected now that the records
  // are in.
  t.size = 2;
  r.tracks.push_back(t);
  return r;
}

// Each report of `reports` with a name, for the checks that go over all of them.
std::vector<std::pair<std::string, Report>> reports() {
  std::vector<std::pair<std::string, Report>> out;
  out.push_back({"kinds", kinds()});
  // disk(3, 2, 9) has tracks 0 to 5, so the added one is track 6. It shares its ring with track 2,
  // which is cylinder 1 head 0 as well.
  Report twice = disk(3, 2, 9);
  twice.tracks.push_back(track(1, 0, 9));  // cylinder 1 head 0 read again
  // Index 3 is sector number 4. The CRC error makes the second reading differ from the first, so a
  // segment that carried the wrong track's record would show.
  twice.tracks.back().sectors[3].flags = 0x02;
  out.push_back({"twice", twice});
  Report failed = disk(2, 2, 9);
  failed.failed = true;
  failed.status = 255;
  failed.error = "EOF reading data header";
  out.push_back({"failed", failed});
  // Only the names are wanted from disk; the tracks are replaced. Cylinder 4 is present but has no
  // sectors, while the cylinders between the three have no track at all.
  Report gaps = disk(0, 0, 0);
  gaps.tracks = {track(0, 1, 9), track(4, 1, 0), track(6, 1, 18)};  // head 1 only, gaps
  out.push_back({"gaps", gaps});
  out.push_back({"40x2x9", disk(40, 2, 9)});
  out.push_back({"80x2x18", disk(80, 2, 18)});
  out.push_back({"255x2x36", disk(255, 2, 36)});
  // 254 sectors is the crowded end of the range, where segments are shortest; with 255 cylinders
  // of 36 sectors it is the ring count that grows.
  out.push_back({"3x1x254", disk(3, 1, 254)});
  Report split = disk(2, 1, 254);
  split.tracks.push_back(track(1, 0, 254));  // 254 sectors, ring shared by two tracks
  out.push_back({"254twice", split});
  return out;
}

// The colour class a record must get: the first of the seven conditions that applies.
std::string expectedstatus(const ReportTrack& t, size_t i) {
  // Works out the class a second time from the record alone, so the map is compared with an
  // independent statement of the rule. The order of the tests is the rule: flags 0x06 give
  // "crc-error" and not "deleted", because 0x02 is asked first.
  const ReportSector& s = t.sectors[i];
  int same = 0;
  // Repeats are counted by sector number alone, over the whole track and including removed
  // records. A record counts itself, so a unique number gives 1 and only more than 1 means
  // repeated.
  for (const ReportSector& o : t.sectors) same += o.number == s.number;
  if (s.flags & 0x40) return "no-id";
  if (s.flags & 0x20) return "no-data";
  if (s.flags & 0x02) return "crc-error";
  if (s.flags & 0x04) return "deleted";
  if (s.flags & 0x10) return "not-allocated";
  if (same > 1) return "repeated";
  // The even types mark data of equal bytes. Type 6 with flag 0x02 has already left as
  // "crc-error", and the type -1 of a removed record falls through to "good".
  if (s.type == 2 || s.type == 4 || s.type == 6 || s.type == 8) return "fill";
  return "good";
}

// Expects a removed record: Removed::none would come out as "duplicate", so the caller tests for
// it first.
const char* removedname(Removed r) {
  return r == Removed::flags ? "flags" : r == Removed::number ? "number" : "duplicate";
}

// ---------------------------------------------------------------------------------------
// Tests
// ---------------------------------------------------------------------------------------
TEST(Map, EverySegmentCarriesTheRecordItNames) {
  for (const auto& named : reports()) {
    SCOPED_TRACE(named.first);
    const Report& r = named.second;
    std::vector<Element> els = parse(kestrel::svg(r));
    size_t records = 0;
    // Removed records count too, since they are drawn as hatched segments.
    for (const ReportTrack& t : r.tracks) records += t.sectors.size();
    std::vector<size_t> segs = segments(els);
    ASSERT_EQ(segs.size(), records);
    // Pairs of track and index already seen. As the number of segments equals the number of
    // records, no pair twice and none out of range together prove that no record is left out.
    std::set<std::pair<size_t, size_t>> named_once;
    for (size_t i : segs) {
      const Element& e = els[i];
      EXPECT_EQ(e.name, "path");
      size_t ti = std::stoul(e.at("data-track")), si = std::stoul(e.at("data-index"));
      // Fatal on purpose, like the check of si below: a bad index would otherwise read past the
      // end of the vector.
      ASSERT_LT(ti, r.tracks.size());
      const ReportTrack& t = r.tracks[ti];
      ASSERT_LT(si, t.sectors.size());
      EXPECT_TRUE(named_once.insert({ti, si}).second) << "track " << ti << " index " << si;
      const ReportSector& s = t.sectors[si];
      // data-cylinder and data-head come from the track, data-id-cylinder and data-id-head from
      // the sector's ID. Sector 21 of the kinds report tells them apart: track 0/0, ID 9/7.
      EXPECT_EQ(e.at("data-cylinder"), std::to_string(t.cylinder));
      EXPECT_EQ(e.at("data-head"), std::to_string(t.head));
      EXPECT_EQ(e.at("data-id-cylinder"), std::to_string(s.cylinder));
      EXPECT_EQ(e.at("data-id-head"), std::to_string(s.head));
      EXPECT_EQ(e.at("data-sector"), std::to_string(s.number));
      EXPECT_EQ(e.at("data-size"), std::to_string(s.size));
      EXPECT_EQ(e.at("data-flags"), std::to_string(s.flags));
      EXPECT_EQ(e.at("data-status"), expectedstatus(t, si));
      // data-type and data-removed exclude each other: a kept record has its type, a removed one
      // the reason for its removal.
      if (s.removed == Removed::none) {
        EXPECT_EQ(e.at("data-type"), std::to_string(s.type));
        EXPECT_FALSE(e.has("data-removed"));
      } else {
        EXPECT_FALSE(e.has("data-type"));
        EXPECT_EQ(e.at("data-removed"), removedname(s.removed));
      }
      // It sits on its track's ring of its track's head disc.
      EXPECT_EQ(els[e.parent].at("data-disc"), std::to_string(t.head));
    }
  }
}

TEST(Map, ColourClassesFollowTheirPrecedence) {
  Report r = kinds();
  std::vector<Element> els = parse(kestrel::svg(r));
  std::vector<size_t> segs = segments(els);
  // One segment for each row, which also makes the later lookup by data-index meaningful.
  ASSERT_EQ(segs.size(), std::size(Kinds));
  std::map<std::string, int> count;
  for (size_t i : segs) {
    size_t si = std::stoul(els[i].at("data-index"));
    // The hand-written class of the table is used here and not expectedstatus, so a mistake in
    // that function cannot hide one in the map.
    EXPECT_EQ(els[i].at("data-status"), Kinds[si].status) << "record " << si;
    count[els[i].at("data-status")]++;
  }
  // The legend names every class with its count.
  std::map<std::string, int> expected = {{"good", 4},    {"fill", 3},          {"crc-error", 5},
                                         {"deleted", 2}, {"not-allocated", 1}, {"no-data", 2},
                                         {"no-id", 2},   {"repeated", 4}};
  // Counted from the segments, removed ones included: the CRC errors are sectors 3, 4, 6, 8 and
  // the removed 16.
  EXPECT_EQ(count, expected);
  std::string doc = kestrel::svg(r);
  EXPECT_NE(doc.find(">CRC error (5)</text>"), std::string::npos);
  EXPECT_NE(doc.find(">no ID field (2)</text>"), std::string::npos);
  // Sectors 16, 17 and 18 of the table are removed for one reason each, hence three ones.
  EXPECT_NE(doc.find(">removed (hatched): F= 1, M= 1, /RF or /RL 1</text>"), std::string::npos);
}

TEST(Map, KeptRecordsWearTheLegendColourRemovedOnesItsHatch) {
  std::vector<Element> els = parse(kestrel::svg(kinds()));
  std::map<std::string, std::string> swatch;  // class: legend colour
  std::map<std::string, std::string> hatch;   // pattern id: its ground colour
  for (size_t i = 0; i < els.size(); i++) {
    if (els[i].has("data-legend")) swatch[els[i].at("data-legend")] = els[i].at("fill");
    // A pattern holds more than its ground, so the ground is recognised as the rect that has the
    // pattern's own width and height. Its fill is the colour seen behind the hatch lines.
    if (els[i].name == "rect" && els[i].parent >= 0 && els[els[i].parent].name == "pattern" &&
        els[i].at("width") == els[els[i].parent].at("width") &&
        els[i].at("height") == els[els[i].parent].at("height"))
      hatch[els[els[i].parent].at("id")] = els[i].at("fill");
  }
  // Counted before the lookups below, because operator[] on a map adds an entry for a missing key
  // and would change the size.
  ASSERT_EQ(swatch.size(), 11u);  // eight classes, the hatch, the empty ring, the warning
  std::set<std::string> colours;
  for (const auto& s : swatch) colours.insert(s.second);
  EXPECT_EQ(colours.size(), 11u) << "every legend entry looks different";
  EXPECT_EQ(swatch["good"], "#009E73");
  EXPECT_EQ(swatch["crc-error"], "#D55E00");
  EXPECT_EQ(swatch["removed"], "url(#hatch)");
  for (size_t i : segments(els)) {
    const Element& e = els[i];
    std::string status = e.at("data-status");
    if (!e.has("data-removed")) {
      EXPECT_EQ(e.at("fill"), swatch[status]);
    } else {
      // A removed record keeps its class: a removed CRC error is filled with hatch-crc-error,
      // whose ground must be the legend's CRC colour.
      std::string id = "hatch-" + status;
      EXPECT_EQ(e.at("fill"), "url(#" + id + ")");
      EXPECT_EQ(hatch[id], swatch[status]) << "hatched over its own colour";
    }
  }
}

TEST(Map, TitlesNameTheRecordAndWhatIsWrong) {
  // Eighteen tracks without sectors, only to reach a cylinder number of two digits. The records
  // below are then the only segments in the document.
  Report r = disk(18, 1, 0);
  // The title names each condition that applies, while the colour shows just the first. The record
  // with ID 18/1 has flag 0x10, a number used twice and type 2, and its title lists all three. The
  // later record 3 was passed type 2 as well, but being removed it has type -1, so its title says
  // nothing of equal bytes.
  r.tracks[17].sectors = {sec(5, 17, 0, 0x02, 5),
                          sec(1, 17, 0),
                          sec(2, 17, 0, 0x06, 7),
                          sec(3, 18, 1, 0x10, 2),
                          sec(3, 17, 0, 0x00, 2, Removed::duplicate),
                          sec(9, 17, 0, 0x20, 0, Removed::number),
                          sec(4, 17, 0, 0x40, 1, Removed::flags)};
  // Size code 3 is 1024 bytes, that is 128 shifted left by 3; the other records keep code 2 and
  // show 512.
  r.tracks[17].sectors[1].size = 3;
  std::vector<Element> els = parse(kestrel::svg(r));
  std::vector<std::string> titles;
  for (size_t i : segments(els)) titles.push_back(titleof(els, i));
  std::vector<std::string> expected = {
      "cylinder 17 head 0 sector 5, 512 bytes: CRC error",
      "cylinder 17 head 0 sector 1, 1024 bytes: good",
      "cylinder 17 head 0 sector 2, 512 bytes: CRC error, deleted address mark",
      "cylinder 17 head 0 sector 3 (ID cylinder 18 head 1), 512 bytes: not allocated, repeated "
      "number, all bytes equal",
      "cylinder 17 head 0 sector 3, 512 bytes: repeated number; removed as a repeat (/RF or /RL)",
      "cylinder 17 head 0 sector 9, 512 bytes: no data field; removed by M=",
      "cylinder 17 head 0 sector 4, 512 bytes: no ID field; removed by F=",
  };
  EXPECT_EQ(titles, expected);
}

TEST(Map, RingsAndSegmentsKeepTheirLeastSizeAndThePictureGrows) {
  struct Shape {
    unsigned cyls, heads, sectors;
  };
  const Shape shapes[] = {{40, 2, 9},  {40, 2, 18},  {40, 2, 36},  {40, 2, 254},
                          {80, 2, 36}, {255, 2, 36}, {80, 1, 254}, {2, 1, 254}};
  // The key stays unique because the sector counts are below 1000: 40 cylinders of 254 sectors are
  // 40254, 80 of 36 are 80036.
  std::map<unsigned, double> widths;  // cylinders * 1000 + sectors: page width
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(std::to_string(sh.cyls) + "x" + std::to_string(sh.sectors));
    Report r = disk(sh.cyls, sh.heads, sh.sectors);
    // A second track on the middle cylinder halves the room of both, so the shortest segment may
    // lie there and not on the innermost ring.
    r.tracks.push_back(track(static_cast<uint8_t>(sh.cyls / 2), 0, sh.sectors));  // split ring
    std::string doc = kestrel::svg(r);
    std::vector<Element> els = parse(doc);
    double width = std::stod(els[0].at("width"));
    widths[sh.cyls * 1000 + sh.sectors] = width;
    // Starts far above what a drawing can reach, so the first segment replaces both values.
    double leastdepth = 1e9, leastlength = 1e9;
    for (size_t i : segments(els)) {
      Arc a = arcof(els[i].at("d"));
      leastdepth = std::min(leastdepth, a.ro - a.ri);
      // The inner edge is the shorter of the two curved edges, so it decides the least length.
      leastlength = std::min(leastlength, a.innerlength);
    }
    EXPECT_GE(leastdepth, 3.0);
    EXPECT_GE(leastlength, 3.0);
    // Sector numbers only where they are 9 px or more at 900 px wide.
    for (const Element& e : els) {
      if (e.name == "text" && e.parent >= 0 && els[e.parent].has("pointer-events") &&
          !els[e.parent].has("data-ticks")) {
        // Scales the font to a page shown 900 px wide. On a page 1760 units wide a number needs a
        // font size of at least 17.6 to pass.
        EXPECT_GE(std::stod(els[e.parent].at("font-size")) * 900 / width, 9.0);
      }
    }
    // Every disc lies inside the page.
    for (const Element& e : els) {
      if (!e.has("data-disc")) continue;
      double cx, cy;
      // Fatal when the transform has another form, since cx and cy would then be read without a
      // value.
      ASSERT_EQ(std::sscanf(e.at("transform").c_str(), "translate(%lf %lf)", &cx, &cy), 2);
      // The first segment belongs to track 0, and cylinder 0 is the outermost ring, so its outer
      // radius is that of the whole disc. The radius serves for the other head's disc as well.
      double outer = arcof(els[segments(els)[0]].at("d")).ro;  // cylinder 0's outer edge
      EXPECT_GE(cx - outer, 0);
      EXPECT_LE(cx + outer, width);
      EXPECT_LE(cy + outer, std::stod(els[0].at("height")));
    }
  }
  // Larger with more cylinders, never smaller with more sectors.
  EXPECT_LT(widths[40036], widths[80036]);
  EXPECT_LT(widths[80036], widths[255036]);
  EXPECT_LE(widths[40009], widths[40018]);
  EXPECT_LE(widths[40018], widths[40036]);
  EXPECT_LT(widths[40036], widths[40254]);
  // 254 sectors a track need a larger hub than 9 do.
  auto firstarc = [](const Report& r) {
    std::vector<Element> els = parse(kestrel::svg(r));
    return arcof(els[segments(els)[0]].at("d"));
  };
  // Both disks have two cylinders, so only the sector count differs. The ring of cylinder 0 has to
  // move outward to give 254 segments their least length.
  EXPECT_GT(firstarc(disk(2, 1, 254)).ri, firstarc(disk(2, 1, 9)).ri);
}

// The sector numbers of the segments drawn on them, in document order.
std::vector<std::string> labels(const std::vector<Element>& els) {
  // A number is a text whose group has pointer-events. The groups with data-ticks hold cylinder
  // numbers and are left out. The test of parent before its use guards the root, which has no
  // parent to index.
  std::vector<std::string> out;
  for (const Element& e : els)
    if (e.name == "text" && e.parent >= 0 && els[e.parent].has("pointer-events") &&
        !els[e.parent].has("data-ticks"))
      out.push_back(e.text);
  return out;
}

TEST(Map, SectorNumbersAreDrawnWhereLegibleAndLeftToTheTitlesElsewhere) {
  // A few deep rings: every segment has its number. Forty cylinders: the numbers would be
  // under 9 px at 900 px wide, and the titles alone carry them.
  std::vector<Element> small = parse(kestrel::svg(disk(5, 1, 9)));
  // Five cylinders, one side and nine sectors make 45 segments.
  EXPECT_EQ(labels(small).size(), 45u);
  EXPECT_EQ(labels(small)[0], "1");
  std::vector<Element> large = parse(kestrel::svg(disk(40, 2, 9)));
  EXPECT_EQ(labels(large).size(), 0u);
  // The comma ends the number, so sector 1 is not found in the title of sector 10. It follows the
  // number directly because disk gives IDs equal to the track's, which leaves no ID remark in
  // between.
  for (size_t i : segments(large))
    EXPECT_NE(titleof(large, i).find(" sector " + large[i].at("data-sector") + ","),
              std::string::npos);
}

TEST(Map, CylinderNumbersEveryFewRingsOnEachDisc) {
  struct Case {
    unsigned cyls;
    std::vector<std::string> ticks;  // on each disc
  };
  const Case cases[] = {
      {1, {"0"}},
      {5, {"0", "1", "2", "3", "4"}},
      {40, {"0", "10", "20", "30"}},
      {80, {"0", "10", "20", "30", "40", "50", "60", "70"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cyls);
    std::vector<Element> els = parse(kestrel::svg(disk(c.cyls, 2, 9)));
    std::map<std::string, std::vector<std::string>> ticks;  // disc: its numbers
    for (const Element& e : els) {
      if (!e.has("data-tick")) continue;
      // The tick's parent is a group, and the parent of that group is the disc, so two steps up
      // lead to data-disc.
      int g = e.parent;
      EXPECT_EQ(e.text, e.at("data-tick"));
      ticks[els[els[g].parent].at("data-disc")].push_back(e.text);
    }
    EXPECT_EQ(ticks["0"], c.ticks);
    EXPECT_EQ(ticks["1"], c.ticks);
  }
  // 255 cylinders: every 10 or 20, from 0 up to the hub.
  std::vector<Element> els = parse(kestrel::svg(disk(255, 1, 9)));
  // A single head, so the ticks form one series that can be indexed from zero.
  std::vector<unsigned> ticks;
  for (const Element& e : els)
    if (e.has("data-tick")) ticks.push_back(static_cast<unsigned>(std::stoul(e.text)));
  ASSERT_GE(ticks.size(), 12u);
  // The second tick equals the step because the first is 0. At least 13 ticks are needed for step
  // 20 and 26 for step 10, both above the 12 asked for.
  unsigned step = ticks[1];
  EXPECT_TRUE(step == 10 || step == 20) << step;
  for (size_t k = 0; k < ticks.size(); k++) EXPECT_EQ(ticks[k], k * step);
  // One more step would pass the last cylinder, 254: with step 20 the last tick is 240 and the
  // next would be 260; with step 10 it is 250 and then 260.
  EXPECT_GT(ticks.back() + step, 254u);
}

TEST(Map, TracksWithWarningsAreMarkedAndTheMarkNamesThem) {
  Report r = disk(3, 2, 9);
  // Four warnings on three tracks: the two on cylinder 1 head 0 must share one mark, which gives
  // their count and joins the texts with a semicolon.
  r.warnings = {{1, 0, "CRC error (bad sector)"},
                {1, 0, "Duplicate sector numbers"},
                {2, 1, "No DATA field"},
                {4, 1, "Head not 0 or 1"}};  // in the track the run stopped in
  r.failed = true;
  std::vector<Element> els = parse(kestrel::svg(r));
  std::vector<std::string> marks;
  size_t legend = 0;
  for (size_t i = 0; i < els.size(); i++) {
    // Counted to show that the legend explains the mark once, however many marks there are.
    if (els[i].at("data-legend") == "warning") legend++;
    if (!els[i].has("data-warning")) continue;
    marks.push_back(els[i].at("data-cylinder") + "/" + els[i].at("data-head") + " " +
                    els[i].at("data-warning") + " " + titleof(els, i));
    EXPECT_EQ(els[els[i].parent].at("data-disc"), els[i].at("data-head"));
  }
  EXPECT_EQ(marks, (std::vector<std::string>{
                       "1/0 2 cylinder 1 head 0: CRC error (bad sector); Duplicate sector numbers",
                       "2/1 1 cylinder 2 head 1: No DATA field",
                       "4/1 1 cylinder 4 head 1: Head not 0 or 1"}));
  EXPECT_EQ(legend, 1u);
  // The warned track beyond the last one read has its ring: cylinders 0 to 4.
  std::set<std::string> empty;
  for (const Element& e : els)
    if (e.at("data-ring") == "empty") empty.insert(e.at("data-cylinder") + "/" + e.at("data-head"));
  // The report has cylinders 0 to 2 on both heads. The warning on cylinder 4 head 1 extends both
  // discs, so cylinders 3 and 4 are empty on head 0 too.
  EXPECT_EQ(empty, (std::set<std::string>{"3/0", "4/0", "3/1", "4/1"}));
  // The legend counts warnings and not marked tracks, so it says 4 where three marks are drawn.
  EXPECT_NE(kestrel::svg(r).find("warnings (pointing at a mark names them): 4"), std::string::npos);
}

TEST(Map, TracksGoClockwiseInRecordedOrderAndARepeatedTrackSharesTheRing) {
  Report r = disk(3, 1, 0);
  r.tracks[1] = track(1, 0, 4);
  // Numbers running backwards separate recorded order from numeric order, which would look alike
  // on a track built by track().
  std::reverse(r.tracks[1].sectors.begin(), r.tracks[1].sectors.end());  // 4 3 2 1
  // Tracks 0 to 2 come from disk, so the two added here are tracks 3 and 4, the values found in
  // data-track.
  r.tracks.push_back(track(1, 0, 3));
  r.tracks.push_back(track(1, 0, 2));  // the same cylinder and head three times
  std::vector<Element> els = parse(kestrel::svg(r));
  std::map<size_t, std::vector<Arc>> arcs;  // track: its segments in document order
  std::map<size_t, std::vector<std::string>> numbers;
  for (size_t i : segments(els)) {
    size_t t = std::stoul(els[i].at("data-track"));
    arcs[t].push_back(arcof(els[i].at("d")));
    numbers[t].push_back(els[i].at("data-sector"));
  }
  EXPECT_EQ(numbers[1], (std::vector<std::string>{"4", "3", "2", "1"}));
  double ring = arcs[1][0].ro;
  // The three readings have 4, 3 and 2 sectors and still get a third each: the circle is divided
  // by tracks, not by sectors. Track 3 must lie between 1/3 and 2/3 of a turn.
  const size_t shared[] = {1, 3, 4};  // the k-th of them takes the k-th third of the circle
  for (size_t part = 0; part < 3; part++) {
    size_t t = shared[part];
    ASSERT_FALSE(arcs[t].empty());
    for (size_t j = 0; j < arcs[t].size(); j++) {
      const Arc& a = arcs[t][j];
      EXPECT_DOUBLE_EQ(a.ro, ring);
      EXPECT_GT(a.t0, part / 3.0);
      EXPECT_LT(a.t1, (part + 1) / 3.0);
      // The first segment of a track has no neighbour before it; its start is bounded by the check
      // against its third.
      if (j) {
        EXPECT_GT(a.t0, arcs[t][j - 1].t1) << "clockwise in recorded order";
      }
    }
  }
  // The cylinders without a track are empty rings; the track without sectors is marked.
  std::set<std::string> empty, nosectors;
  for (const Element& e : els) {
    if (e.at("data-ring") == "empty") empty.insert(e.at("data-cylinder"));
    if (e.at("data-ring") == "no-sectors") nosectors.insert(e.at("data-track"));
  }
  // A track read without sectors is not an empty ring. Cylinders 0 and 2 have such tracks, so no
  // ring is empty and both appear under "no-sectors".
  EXPECT_EQ(empty, std::set<std::string>{});
  EXPECT_EQ(nosectors, (std::set<std::string>{"0", "2"}));
}

TEST(Map, OneDiscPerHeadWithEmptyRingsUpToTheHighestCylinder) {
  Report r = disk(0, 0, 0);
  // Head 1 comes first and reaches only cylinder 3, while head 0 has just cylinder 5. The discs
  // must still come in head order, and both must have rings up to 5.
  r.tracks = {track(0, 1, 9), track(3, 1, 9), track(5, 0, 9)};
  std::vector<Element> els = parse(kestrel::svg(r));
  std::vector<std::string> discs;
  std::map<std::string, std::set<std::string>> empty;  // head: its empty cylinders
  for (const Element& e : els) {
    if (e.has("data-disc")) discs.push_back(e.at("data-disc"));
    if (e.at("data-ring") == "empty") empty[e.at("data-head")].insert(e.at("data-cylinder"));
  }
  EXPECT_EQ(discs, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(empty["0"], (std::set<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_EQ(empty["1"], (std::set<std::string>{"1", "2", "4", "5"}));
}

TEST(Map, AFailedRunShowsWhereAndWhyItEnded) {
  Report r = disk(3, 2, 9);
  // Leaves five tracks, indexes 0 to 4, with 45 sectors. The last one is cylinder 2 head 0.
  r.tracks.pop_back();  // ended within cylinder 2 head 1
  r.failed = true;
  r.status = 255;
  r.error = "EOF reading data header";
  std::string doc = kestrel::svg(r);
  std::vector<Element> els = parse(doc);
  EXPECT_EQ(segments(els).size(), 45u);
  std::vector<std::string> heading;
  for (const Element& e : els)
    if (e.name == "text" && e.at("fill") == "#B00000") heading.push_back(e.text);
  // The heading counts tracks from 1 and data-end from 0, so "track 5" in the text and "4" in the
  // attribute mean the same track.
  EXPECT_EQ(heading, (std::vector<std::string>{
                         "The run failed after cylinder 2 head 0 (track 5 of the image, outlined):",
                         "  EOF reading data header"}));
  size_t ends = 0;
  for (size_t i = 0; i < els.size(); i++) {
    if (!els[i].has("data-end")) continue;
    ends++;
    EXPECT_EQ(els[i].at("data-end"), "4");
    EXPECT_EQ(titleof(els, i),
              "the run failed after this track, cylinder 2 head 0: EOF reading data header");
  }
  EXPECT_EQ(ends, 1u);
  EXPECT_NE(doc.find("data-legend=\"end\""), std::string::npos);

  // Stopped inside cylinder 2 head 1 after two of its records: they are drawn dashed in
  // its ring (which is not empty), and the heading and the outline name that track.
  Report in = r;
  // The partly read track is kept beside r.tracks and not in it, so the numbering of the whole
  // tracks stays as it is.
  in.has_stopped = true;
  in.stopped = track(2, 1, 2);
  els = parse(kestrel::svg(in));
  // Records of the stopped track have data-stopped and no data-sector, so segments passes over
  // them.
  EXPECT_EQ(segments(els).size(), 45u) << "the report's tracks alone have data-sector";
  std::vector<std::string> stopped;
  for (size_t i = 0; i < els.size(); i++) {
    const Element& e = els[i];
    if (!e.has("data-stopped")) continue;
    // Packs several facts into one string: record index, cylinder/head, dash pattern, disc and
    // title. "0 2/1 3 2 1 ..." reads as record 0 of cylinder 2 head 1, dashes "3 2", on disc 1.
    stopped.push_back(e.at("data-stopped") + " " + e.at("data-cylinder") + "/" + e.at("data-head") +
                      " " + e.at("stroke-dasharray") + " " + els[e.parent].at("data-disc") + " " +
                      titleof(els, i));
  }
  EXPECT_EQ(stopped, (std::vector<std::string>{
                         "0 2/1 3 2 1 cylinder 2 head 1 sector 1, 512 bytes: good; read before "
                         "the run failed, not written",
                         "1 2/1 3 2 1 cylinder 2 head 1 sector 2, 512 bytes: good; read before "
                         "the run failed, not written"}));
  // The list still holds the lines of the first document and would otherwise mix them with those
  // of this one.
  heading.clear();
  for (size_t i = 0; i < els.size(); i++) {
    const Element& e = els[i];
    if (e.name == "text" && e.at("fill") == "#B00000") heading.push_back(e.text);
    if (e.has("data-end")) {
      // The outline now belongs to the stopped track, whose number follows the five whole ones:
      // index 5 here, track 6 in the heading.
      EXPECT_EQ(e.at("data-end"), "5");
      EXPECT_EQ(titleof(els, i),
                "the run failed in this track, cylinder 2 head 1: EOF reading data header");
    }
    EXPECT_FALSE(e.at("data-ring") == "empty") << e.at("data-cylinder") << "/" << e.at("data-head");
  }
  EXPECT_EQ(heading, (std::vector<std::string>{"The run failed in cylinder 2 head 1 (track 6 of "
                                               "the image, dashed), after 2 of its sector records:",
                                               "  EOF reading data header"}));
  // Stopped before its first record: the ring's piece is dashed and says so.
  in.stopped = track(2, 1, 0);
  std::string doc0 = kestrel::svg(in);
  EXPECT_NE(doc0.find("data-ring=\"stopped\"><title>cylinder 2 head 1: the run failed before it "
                      "read a sector record of this track</title>"),
            std::string::npos);

  // Failed before any track: the heading alone, a message of two lines as two lines.
  Report early;
  early.input = "BAD.TD0";
  early.failed = true;
  early.error = "first line\nsecond line";
  els = parse(kestrel::svg(early));
  heading.clear();
  for (const Element& e : els)
    if (e.name == "text" && e.at("fill") == "#B00000") heading.push_back(e.text);
  EXPECT_EQ(heading, (std::vector<std::string>{"The run failed before any track was read whole:",
                                               "  first line", "  second line"}));
  for (const Element& e : els) EXPECT_FALSE(e.has("data-disc") || e.has("data-end"));
  // A complete run has no end outline and no end entry in its legend.
  EXPECT_EQ(kestrel::svg(disk(1, 1, 9)).find("data-end"), std::string::npos);
  EXPECT_EQ(kestrel::svg(disk(1, 1, 9)).find("data-legend=\"end\""), std::string::npos);
}

TEST(Map, HeadingShowsNamesDescriptionCommentAndSummary) {
  Report r = disk(1, 1, 9);
  r.input = "A&B.TD0";
  r.output = "A&B.QVR";
  r.has_description = true;
  r.description = "TD 2.1 3.5 HD MFM S-step, 2 sides ADV";
  r.has_comment = true;
  r.comment.date = "1 May 1990 12:00:00";
  r.comment.text = "first\nsecond";
  r.sectors_removed = 3;
  std::vector<Element> els = parse(kestrel::svg(r));
  std::vector<std::string> lines;
  // The heading lines are texts directly under the root at x 24. Only the first four are taken,
  // since later texts may start at the same x.
  for (const Element& e : els)
    if (e.name == "text" && e.parent == 0 && e.at("x") == "24" && lines.size() < 4)
      lines.push_back(e.text);
  // The names are compared after parsing, where "&amp;" is "&" again. Only the first line of the
  // comment is shown, and the summary takes its counts from the totals that disk filled in plus
  // the three removed sectors.
  EXPECT_EQ(lines, (std::vector<std::string>{"A&B.TD0 \xC2\xBB A&B.QVR",
                                             "TD 2.1 3.5 HD MFM S-step, 2 sides ADV",
                                             "1 May 1990 12:00:00: first",
                                             "1 tracks, 9 sectors converted, 3 sectors removed."}));
  // output still holds a name, so this shows that created decides whether it is drawn.
  r.created = false;  // a dry run names no output
  std::string doc = kestrel::svg(r);
  EXPECT_NE(doc.find("font-weight=\"bold\">A&amp;B.TD0</text>"), std::string::npos);
  EXPECT_EQ(doc.find("A&amp;B.QVR"), std::string::npos);
}

TEST(Map, TextIsLatin1WithControlBytesReplaced) {
  struct Case {
    std::string bytes, written;
  };
  // Tab is kept, while NUL, CR, LF, DEL and 0x80 to 0x9F become U+FFFD, written EF BF BD. Bytes
  // from 0xA0 up take two bytes in UTF-8: 0xE9 turns into C3 A9.
  const Case cases[] = {
      {"plain", "plain"},
      {"a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
      {"tab\there", "tab\there"},
      {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
      {"\x01\x1F\x7F\x80\x9F", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\r\n", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xA0\xB5\xE9\xFF", "\xC2\xA0\xC2\xB5\xC3\xA9\xC3\xBF"},
  };
  for (const Case& c : cases) {
    std::string out;
    kestrel::map::puttext(out, c.bytes);
    EXPECT_EQ(out, c.written);
  }
  Report r = disk(1, 1, 1);
  r.has_description = true;
  r.description = "D\x01\xE9<";
  // The same rules seen through the whole map: a control byte, a Latin-1 letter and a markup
  // character in one description.
  EXPECT_NE(kestrel::svg(r).find(">D\xEF\xBF\xBD\xC3\xA9&lt;</text>"), std::string::npos);
}

// Names read as the JSON report gives them: UTF-8 as it is, other bytes as Latin-1; the
// image's own text stays Latin-1 beside them.
TEST(Map, NamesInTheHeadingAreUtf8WhenValidElseLatin1) {
  struct Case {
    std::string input, output, error, heading, errorline;
  };
  // The choice is made for a name as a whole. In the third case the lone 0xE9 makes the name
  // invalid UTF-8, so C3 A9 before it is read as two Latin-1 letters and written as C3 83 C2 A9.
  // In the fourth, C2 9B is valid UTF-8 for a control character and is replaced even so.
  const Case cases[] = {
      {"Caf\xC3\xA9 \xE6\x97\xA5.td0", "Caf\xC3\xA9.QVR", "",
       "Caf\xC3\xA9 \xE6\x97\xA5.td0 \xC2\xBB Caf\xC3\xA9.QVR", ""},
      {"Caf\xE9.td0", "Caf\xE9.QVR", "", "Caf\xC3\xA9.td0 \xC2\xBB Caf\xC3\xA9.QVR", ""},
      {"\xC3\xA9\xE9.td0", "x.QVR", "", "\xC3\x83\xC2\xA9\xC3\xA9.td0 \xC2\xBB x.QVR", ""},
      {"\xE2\x82\xAC.td0", "", "can't create \xE2\x82\xAC\xC2\x9B.QVR\n", "\xE2\x82\xAC.td0",
       "  can't create \xE2\x82\xAC\xEF\xBF\xBD.QVR"},
      {"\xFC.td0", "", "can't create \xFC.QVR\n", "\xC3\xBC.td0", "  can't create \xC3\xBC.QVR"},
  };
  for (const Case& c : cases) {
    Report r = disk(1, 1, 9);
    r.input = c.input;
    r.output = c.output;
    r.created = !c.output.empty();
    r.has_comment = true;
    // Latin-1 on purpose, also beside UTF-8 names: the comment must not follow the encoding found
    // for the name.
    r.comment.text = "\xE9t\xE9";
    if (!c.error.empty()) r.failed = true, r.status = 255, r.error = c.error;
    std::string doc = kestrel::svg(r);
    EXPECT_NE(
        doc.find("<title>map of " + c.heading.substr(0, c.heading.find(" \xC2\xBB")) + "</title>"),
        std::string::npos)
        << c.heading;
    std::vector<std::string> lines;
    for (const Element& e : parse(doc))
      if (e.name == "text" && e.parent == 0 && e.at("x") == "24") lines.push_back(e.text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], c.heading);
    EXPECT_EQ(lines[1], "\xC3\xA9t\xC3\xA9");  // the comment, Latin-1
    if (!c.errorline.empty()) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.errorline), lines.end()) << c.errorline;
    }
  }
  // Forty ideographs are measured as no less than an em each.
  Report r = disk(1, 1, 9);
  r.input.clear();
  for (int k = 0; k < 40; k++) r.input += "\xE6\x97\xA5";
  r.created = false;
  std::vector<Element> els = parse(kestrel::svg(r));
  // A margin of 24 on either side and forty characters of 24 make 1008. Each character is three
  // bytes long, so the width has to follow characters and not bytes.
  EXPECT_GE(std::stod(els[0].at("width")), 2 * 24 + 40 * 24);
}

TEST(Map, NumbersHaveTwoDecimalsAndAnglesNeedNoMathsLibrary) {
  struct Case {
    double v;
    const char* written;
  };
  // Trailing zeros and a bare point are dropped, so 1.999 becomes "2". Halves go away from zero,
  // as -7.125 shows, a value that binary holds exactly. What rounds to zero loses its sign: -0.004
  // gives "0".
  const Case cases[] = {{0, "0"},
                        {3, "3"},
                        {12.5, "12.5"},
                        {-0.25, "-0.25"},
                        {1.999, "2"},
                        {-0.004, "0"},
                        {0.126, "0.13"},
                        {-7.125, "-7.13"},
                        {1024.06, "1024.06"},
                        {-0.0, "0"},
                        {99999.994, "99999.99"}};
  for (const Case& c : cases) {
    std::string out;
    kestrel::map::putnum(out, c.v);
    EXPECT_EQ(out, c.written) << c.v;
  }
  // Runs from about -0.4 to 1.2 turns, so angles below zero and beyond a full turn are covered
  // too.
  for (int i = -400; i <= 1200; i++) {
    double t = i / 997.0;
    EXPECT_NEAR(kestrel::map::turnsin(t), std::sin(2 * Pi * t), 1e-14) << t;
    EXPECT_NEAR(kestrel::map::turncos(t), std::cos(2 * Pi * t), 1e-14) << t;
  }
  // Compared exactly, which the tolerance above would not do: a sine taken through a rounded Pi
  // can miss values such as the zero at half a turn.
  EXPECT_EQ(kestrel::map::turnsin(0.25), 1.0);
  EXPECT_EQ(kestrel::map::turncos(0.5), -1.0);
}

TEST(Map, GeometryIsExactAndRepeatable) {
  // Pinned bytes: a build whose arithmetic differs (another maths library, fused
  // multiply-add, another rounding) shows here first.
  Report r = disk(40, 2, 9);
  std::string doc = kestrel::svg(r);
  // Rendering a copy must give the same bytes, so the output may not depend on addresses or on
  // state left by the first call.
  EXPECT_EQ(doc, kestrel::svg(Report(r)));
  std::vector<Element> els = parse(doc);
  std::vector<size_t> segs = segments(els);
  EXPECT_EQ(els[0].at("width"), "1760");
  EXPECT_EQ(els[0].at("height"), "1139");
  auto path = [&](const char* track, const char* index) {
    for (size_t i : segs)
      if (els[i].at("data-track") == track && els[i].at("data-index") == index)
        return els[i].at("d");
    return std::string("<none>");
  };
  // Outer radius 416 and inner 409, so the ring is 7 deep. The edge stands 0.5 to the right of the
  // top at both radii, which leaves a gap of even width to the neighbouring segment.
  EXPECT_EQ(path("0", "0"),  // cylinder 0 head 0, the first of nine
            "M0.5 -416A416 416 0 0 1 267.01 -319L262.52 -313.63A409 409 0 0 0 0.5 -409Z");
  // Rings are 8 apart: 416 - 39 * 8 = 104. The fifth of nine sectors runs from 4/9 to 5/9 of a
  // turn, so it is centred on the bottom and its x values mirror each other.
  EXPECT_EQ(path("78", "4"),  // cylinder 39 head 0, the fifth of nine
            "M35.08 97.9A104 104 0 0 1 -35.08 97.9L-32.72 91.31A97 97 0 0 0 32.72 91.31Z");
  for (size_t i : segs) {
    const std::string& d = els[i].at("d");
    for (size_t p = d.find('.'); p != std::string::npos; p = d.find('.', p + 1)) {
      // Counts the digits after the point. The path ends in Z, so a character that is not a digit
      // is found after the last number too.
      size_t digits = d.find_first_not_of("0123456789", p + 1) - p - 1;
      EXPECT_TRUE(digits >= 1 && digits <= 2) << d;
    }
    // An exponent would show that a number had been written by another route than the fixed form
    // with two decimals.
    EXPECT_EQ(d.find('e'), std::string::npos) << d;
  }
}

TEST(Map, PlainSvgThatXmllintAccepts) {
  for (const auto& named : reports()) {
    SCOPED_TRACE(named.first);
    std::string doc = kestrel::svg(named.second);
    // rfind with position 0 can only match at the very start, so this asks what the document
    // begins with.
    EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
    for (const char* banned :
         {"<script", "<!DOCTYPE", "<style", "style=", "href", "@import", "<foreignObject",
          "on"
          "load",
          "<image"})
      EXPECT_EQ(doc.find(banned), std::string::npos) << banned;
    // Every reference is to a pattern of the document itself.
    for (size_t p = doc.find("url(#"); p != std::string::npos; p = doc.find("url(#", p + 1)) {
      // The 5 skips "url(#", and the name runs to the closing bracket: "url(#hatch)" gives
      // "hatch".
      std::string id = doc.substr(p + 5, doc.find(')', p) - p - 5);
      EXPECT_NE(doc.find("<pattern id=\"" + id + "\""), std::string::npos) << id;
    }
  }
  // Comes after the checks on the text, so those also run on a machine without the tool.
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
  // characters.
  char dir[] = "/tmp/kestrel-map-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const auto& named : reports()) {
    std::string path = std::string(dir) + "/" + named.first + ".svg";
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before xmllint opens it.
    std::ofstream(path, std::ios::binary) << kestrel::svg(named.second);
    // The path goes to the shell without quotes, so the names given in reports() must stay free of
    // spaces and shell characters.
    EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0) << named.first;
    // rmdir below removes only an empty directory, so each file has to go first.
    std::remove(path.c_str());
  }
  rmdir(dir);
}

}  // namespace
