// The SVG map: the report drawn as the surfaces of the disk, one disc per head.
//
// Picture notes:
// - One disc per head that has tracks, side by side in head order. A disc has one ring
//   per cylinder from 0 (outside) to the highest cylinder in the image (at the hub); a
//   cylinder without a track on that head is drawn as a pale empty ring.
// - A track is its ring, its sector records arc segments in recorded order, clockwise
//   from the top (the triangle above each disc). A cylinder and head that the image
//   holds k times share the ring: the i-th of them takes the i-th k-th of the circle.
// - A segment's colour is its status, the first that applies of the Status table below;
//   a removed record is cross-hatched over that colour in the colour of its number.
// - Every segment carries a <title> and data-* attributes (the KEY table below); its
//   number is printed on it only where it stays legible, at least 9 px when the map is
//   shown 900 px wide, and fits the segment clear of the cylinder number and the warning
//   mark on its ring (moved beside them when the segment has room); elsewhere the title
//   alone names it.
// - Each disc has its cylinder numbers along the radius to the left (data-tick), and a
//   diamond on the ring at the right of every track with a warning, whose title names them
//   (data-warning: how many).
//
// Sizes: the page is as wide as the discs and as every line of text, measured with the
// font's own advance widths. The ring pitch is 20 px for up to 16 cylinders, falls to 8 px
// at 40 and stays there up to 60, then falls to 6 px (80 and more), 1 px of it white, so a
// ring is at least 5 px deep. The hub grows with the most segments that
// any one ring holds (a shared ring holds those of all its tracks), so that at the hub's
// edge a segment's slot is Minslot px long, of which Seggap px (at mid ring) is white:
// every segment is at least 3.5 px long along its inner edge.
//
// Attributes of a segment (one <path> per sector record; no other element has data-sector):
//   KEY               VALUE
//   data-track        index of its track in the report's tracks
//   data-index        index of the record in that track's sectors
//   data-cylinder     cylinder of the track header
//   data-head         head of the track header
//   data-id-cylinder  cylinder of the record's ID
//   data-id-head      head of the record's ID
//   data-sector       sector number of the ID
//   data-size         size code (128 << size bytes)
//   data-flags        the TD0 status byte, decimal
//   data-type         the QVR type written (absent when removed, and in an img run)
//   data-removed      "flags" (F=), "number" (M=), "duplicate" (/RF, /RL); absent when kept
//   data-status       the colour class (Status table)
// Other marked elements: legend swatches (data-legend: a colour class, "removed", "empty",
// "warning" or "end"), empty rings (data-ring="empty", data-cylinder, data-head), a track
// without sector records (data-ring="no-sectors", data-track), the cylinder numbers
// (data-tick), the warning marks (data-warning) and, after a failed run, the outline of the
// track it stopped in or else of the last track read (data-end). The records of the track
// a run stopped in are drawn dashed with data-stopped (the record's index) in place of
// data-track, data-index, data-sector and data-type, since the report's tracks do not hold
// them (data-ring="stopped" when it had read none).
//
// Everything is written with presentation attributes (no style sheet, script or external
// reference) so that browsers, image viewers and code-hosting sites render it alike.
#include "map.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "diag/shown.h"
#include "report/latin1.h"
#include "track/flags.h"

namespace kestrel {
namespace map {

namespace {

// The colour classes in the order in which they apply. The palette is the eight colours
// of Okabe and Ito's set for colour-blind readers: each stays distinct in hue or
// lightness under protanopia, deuteranopia and tritanopia. The ink is the colour of the
// number and of the hatching on the segment: black, or white on the two dark colours.
struct Status {
  const char* name;    // value of data-status
  const char* colour;  // fill
  const char* ink;     // numbers and hatch lines on it
  const char* label;   // legend text
};
constexpr Status Statuses[] = {
    {"no-id", "#000000", "#FFFFFF", "no ID field"},
    {"no-data", "#0072B2", "#FFFFFF", "no data field"},
    {"crc-error", "#D55E00", "#000000", "CRC error"},
    {"deleted", "#E69F00", "#000000", "deleted address mark"},
    {"not-allocated", "#F0E442", "#000000", "not allocated (0xE5, no data block)"},
    {"repeated", "#CC79A7", "#000000", "repeated sector number"},
    {"fill", "#56B4E9", "#000000", "all bytes equal (one-byte fill)"},
    {"good", "#009E73", "#000000", "good"},
};
constexpr size_t Nstatus = sizeof Statuses / sizeof Statuses[0];

constexpr const char* Emptycolour = "#E6E6E6";  // rings and tracks without sectors
constexpr const char* Pagecolour = "#FFFFFF";   // background and the gaps
constexpr const char* Textcolour = "#000000";   // heading and legend
constexpr const char* Errorcolour = "#B00000";  // the failed run's message

// Geometry, in px at the SVG's own size.
constexpr double Margin = 24;    // around everything
constexpr double Ringgap = 1;    // white between two rings
constexpr double Seggap = 1;     // white between two segments, at mid ring
constexpr double Minslot = 4.5;  // least slot length of a segment at the hub's edge
constexpr double Minhub = 48;    // least hub radius
constexpr double Discgap = 48;   // between two discs
constexpr double Minwidth = 760;
constexpr double Swatch = 16;               // legend swatch side
constexpr double Legendrow = 25;            // legend row height
constexpr double Turn = 6.283185307179586;  // radians in a turn

// Number of bytes or, past any real size, the code itself.
std::string sizetext(uint8_t size) {
  return size <= 16 ? std::to_string(128ul << size) + " bytes"
                    : "size code " + std::to_string(size);
}

size_t statusindex(const ReportTrack& track, size_t index) {
  const ReportSector& s = track.sectors[index];
  if (s.flags & Fnoid) return 0;
  if (s.flags & Fnodata) return 1;
  if (s.flags & Fcrc) return 2;
  if (s.flags & Fdeleted) return 3;
  if (s.flags & Fdos) return 4;
  size_t same = 0;
  for (const ReportSector& t : track.sectors) same += t.number == s.number;
  if (same > 1) return 5;
  if (s.type > 0 && s.type % 2 == 0) return 6;
  return 7;
}

// Advance widths of the bytes 0x20 to 0xFF as the map writes them (0x7F to 0x9F become the
// replacement character), in thousandths of the font size: DejaVu Sans, Debian's sans-serif,
// which is wider than the other common sans-serif faces, so that text measured with it
// fits in any of them.
constexpr uint16_t Regularwidths[224] = {
    318,  401,  460,  838,  636,  950,  780,  275,  390,  390,  500,  838,  318,  361,  318,  337,
    636,  636,  636,  636,  636,  636,  636,  636,  636,  636,  337,  337,  838,  838,  838,  531,
    1000, 684,  686,  698,  770,  632,  575,  775,  752,  295,  295,  656,  557,  863,  748,  787,
    603,  787,  695,  635,  611,  732,  684,  989,  685,  611,  685,  390,  337,  390,  838,  500,
    500,  613,  635,  550,  635,  615,  352,  635,  634,  278,  278,  579,  278,  974,  634,  612,
    635,  635,  411,  521,  392,  634,  592,  818,  592,  592,  525,  636,  337,  636,  838,  1025,
    1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025,
    1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025, 1025,
    318,  401,  636,  636,  636,  636,  337,  500,  500,  1000, 471,  612,  838,  361,  1000, 500,
    500,  838,  401,  401,  500,  636,  636,  318,  500,  401,  471,  612,  969,  969,  969,  531,
    684,  684,  684,  684,  684,  684,  974,  698,  632,  632,  632,  632,  295,  295,  295,  295,
    775,  748,  787,  787,  787,  787,  787,  838,  787,  732,  732,  732,  732,  611,  605,  630,
    613,  613,  613,  613,  613,  613,  982,  550,  615,  615,  615,  615,  278,  278,  278,  278,
    612,  634,  612,  612,  612,  612,  612,  838,  612,  634,  634,  634,  634,  592,  635,  592,
};
constexpr uint16_t Boldwidths[224] = {
    348,  456,  521,  838,  696,  1002, 872,  306,  457,  457,  523,  838,  380,  415,  380,  365,
    696,  696,  696,  696,  696,  696,  696,  696,  696,  696,  400,  400,  838,  838,  838,  580,
    1000, 774,  762,  734,  830,  683,  683,  821,  837,  372,  372,  775,  637,  995,  837,  850,
    733,  850,  770,  720,  682,  812,  774,  1103, 771,  724,  725,  457,  365,  457,  838,  500,
    500,  675,  716,  593,  716,  678,  435,  716,  712,  343,  343,  665,  343,  1042, 712,  687,
    716,  716,  493,  595,  478,  712,  652,  924,  645,  652,  582,  712,  365,  712,  838,  1113,
    1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113,
    1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113, 1113,
    348,  456,  696,  696,  636,  696,  365,  500,  500,  1000, 564,  646,  838,  415,  1000, 500,
    500,  838,  438,  438,  500,  736,  636,  380,  500,  438,  564,  646,  1035, 1035, 1035, 580,
    774,  774,  774,  774,  774,  774,  1085, 734,  683,  683,  683,  683,  372,  372,  372,  372,
    838,  837,  850,  850,  850,  850,  850,  838,  850,  812,  812,  812,  812,  724,  738,  719,
    675,  675,  675,  675,  675,  675,  1048, 593,  678,  678,  678,  678,  343,  343,  343,  343,
    687,  712,  687,  687,  687,  687,  687,  838,  687,  712,  712,  712,  712,  652,  716,  652,
};

// The advance of a line of text at SIZE px, a little generously: the page is sized by it,
// so that no text runs out of the picture.
double textwidth(const std::string& bytes, double size, bool bold = false) {
  const uint16_t* w = bold ? Boldwidths : Regularwidths;
  unsigned sum = 0;
  for (unsigned char b : bytes) sum += w[b < 0x20 ? (b == '\t' ? 0 : 0x7F - 0x20) : b - 0x20];
  return 1.04 * size * sum / 1000;
}

// The entity of a byte that XML text and attribute values cannot hold as it is; false for
// every other byte.
bool putentity(std::string& out, unsigned char b) {
  const char* entity = b == '&'   ? "&amp;"
                       : b == '<' ? "&lt;"
                       : b == '>' ? "&gt;"
                       : b == '"' ? "&quot;"
                                  : nullptr;
  if (entity) out += entity;
  return entity != nullptr;
}

// Appends UTF-8 text escaped for XML; control characters become U+FFFD as in puttext.
void pututf8(std::string& out, const std::string& text) {
  for (size_t i = 0; i < text.size(); i++) {
    auto b = static_cast<unsigned char>(text[i]);
    if (putentity(out, b)) continue;
    if ((b < 0x20 && b != '\t') || b == 0x7F) {
      out += "\xEF\xBF\xBD";
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      out += "\xEF\xBF\xBD";  // a C1 control
      i++;
    } else {
      out += static_cast<char>(b);
    }
  }
}

// The advance of a line of UTF-8 text, as textwidth measures it: the characters U+0000 to
// U+00FF by the font's widths, every other one as 1.25 em, as wide as the widest common
// glyphs (ideographs take 1 em, colour emoji 1.25), since the font has no widths for them.
double utf8width(const std::string& text, double size, bool bold = false) {
  const uint16_t* w = bold ? Boldwidths : Regularwidths;
  unsigned sum = 0;
  for (size_t i = 0; i < text.size(); i++) {
    auto b = static_cast<unsigned char>(text[i]);
    unsigned cp = b;
    if (b >= 0xC0) {  // the lead byte of a character of 2 to 4 bytes
      size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      cp = b & (0x7F >> len);
      for (size_t k = 1; k < len && i + 1 < text.size(); k++)
        cp = cp << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F);
    }
    sum += cp >= 0x100 ? 1250 : w[cp < 0x20 ? (cp == '\t' ? 0 : 0x7F - 0x20) : cp - 0x20];
  }
  return 1.04 * size * sum / 1000;
}

// A name (the input's, the output's, or within an error message) in UTF-8 as the JSON report
// gives it: as it is when it is valid UTF-8, else its bytes read as Latin-1.
std::string utf8name(const std::string& bytes) {
  return validutf8(bytes.data(), bytes.size()) ? bytes : latin1(bytes);
}

// The SVG being written and the few figures every part of it needs.
struct Canvas {
  std::string out;  // the document so far
  void num(double v) { putnum(out, v); }
  void text(const std::string& bytes) { puttext(out, bytes); }
  void attr(const char* name, double v) {
    out += ' ';
    out += name;
    out += "=\"";
    num(v);
    out += '"';
  }
  void attr(const char* name, const std::string& v) {
    out += ' ';
    out += name;
    out += "=\"";
    text(v);
    out += '"';
  }
  void point(double cx, double cy, double r, double turns) {
    num(cx + r * turnsin(turns));
    out += ' ';
    num(cy - r * turncos(turns));
  }
  // The annulus piece between radii ri < ro from t0 to t1 turns, clockwise.
  void segment(double cx, double cy, double ri, double ro, double t0, double t1) {
    const char* large = t1 - t0 > 0.5 ? " 0 1 1 " : " 0 0 1 ";
    const char* largeback = t1 - t0 > 0.5 ? " 0 1 0 " : " 0 0 0 ";
    out += " d=\"M";
    point(cx, cy, ro, t0);
    out += 'A';
    num(ro);
    out += ' ';
    num(ro);
    out += large;
    point(cx, cy, ro, t1);
    out += 'L';
    point(cx, cy, ri, t1);
    out += 'A';
    num(ri);
    out += ' ';
    num(ri);
    out += largeback;
    point(cx, cy, ri, t0);
    out += "Z\"";
  }
  // A line of text with its left end (or centre) at x and its baseline at y.
  // A line of text: BYTES read as Latin-1, or with utf8 UTF-8 text.
  void line(double x, double y, double size, const std::string& bytes, const char* extra = "",
            bool utf8 = false) {
    out += "<text";
    attr("x", x);
    attr("y", y);
    attr("font-size", size);
    out += extra;
    out += '>';
    if (utf8)
      pututf8(out, bytes);
    else
      text(bytes);
    out += "</text>\n";
  }
};

// A map past its budget (Mapgather): each track it draws stands for one track or a whole
// ring, with its counts.
constexpr size_t Maxpieces = 32;  // tracks of one ring drawn one by one, at most
struct Ringpiece {
  uint32_t tracks = 0;           // tracks it stands for
  uint32_t first = 0;            // the first of them: its place among the tracks read
  uint64_t records = 0;          // their sector records
  uint64_t count[Nstatus] = {};  // of those, per colour class
  uint64_t removed = 0;          // of those, removed
  uint64_t warnings = 0;         // warnings printed for them
};
struct Summaryview {
  std::vector<Ringpiece> pieces;  // per track of the drawn report
  uint64_t count[Nstatus] = {};   // every record, per colour class
  uint64_t removed[4] = {};       // every record, per removal reason
  uint64_t warnings = 0;          // every warning
  size_t tracks = 0;              // every track read whole
  ReportTrack last;               // the last of them (its place)
};

// The colour class of a piece: the first that applies to any of its records.
size_t worstof(const Ringpiece& p) {
  for (size_t e = 0; e < Nstatus; e++)
    if (p.count[e]) return e;
  return Nstatus - 1;
}

// Where the tracks go: ring sizes, discs, and each track's share of its ring.
struct Layout {
  unsigned rings = 0;           // cylinders drawn: 0 to the highest in the image
  double pitch = 0;             // ring pitch
  double hub = 0;               // inner radius of the innermost ring
  double outer = 0;             // outer radius of cylinder 0
  double labelsize = 0;         // font size of the sector numbers
  std::vector<unsigned> heads;  // heads with tracks, ascending: one disc each
  std::vector<unsigned> part;   // per track: its share of the ring, 0 to parts - 1
  std::vector<unsigned> parts;  // per track: how many tracks share its ring
  // Set once the page's width is known:
  bool labels = false;      // sector numbers are drawn (legible when the map is shown 900 px wide)
  double ticksize = 0;      // font size of the cylinder numbers
  double mark = 0;          // half-diagonal of a warning's diamond
  size_t limit = SIZE_MAX;  // the picture's bytes at most: drawing stops past it
};

// The text above a disc.
std::string rangetext(const Layout& l) {
  return "cylinders 0 (outside) to " + std::to_string(l.rings - 1) + " (hub)";
}

// The cylinder numbers' step: every cylinder of a disk of up to ten (one digit each) where
// the rings are deep enough, else 5 or 10 (or 20) where three digits fit between two.
unsigned tickstep(const Layout& l) {
  if (l.rings <= 10 && l.pitch >= textwidth("0", l.ticksize) + 8) return 1;
  double need = textwidth("000", l.ticksize) + 8;
  for (unsigned step : {5u, 10u})
    if (step * l.pitch >= need) return step;
  return 20;
}

// The tracks drawn: the report's, then the one a failed run stopped in, when it has one.
size_t drawn(const Report& r) { return r.tracks.size() + (r.has_stopped ? 1 : 0); }
const ReportTrack& drawntrack(const Report& r, size_t i) {
  return i < r.tracks.size() ? r.tracks[i] : r.stopped;
}

Layout plan(const Report& r) {
  Layout l;
  std::map<unsigned, std::vector<size_t>> rings;  // head * 256 + cylinder: its tracks
  unsigned top = 0;
  auto seehead = [&l](unsigned head) {
    if (std::find(l.heads.begin(), l.heads.end(), head) == l.heads.end()) l.heads.push_back(head);
  };
  for (size_t i = 0; i < drawn(r); i++) {
    const ReportTrack& t = drawntrack(r, i);
    rings[t.head * 256u + t.cylinder].push_back(i);
    top = std::max<unsigned>(top, t.cylinder);
    seehead(t.head);
  }
  // A warning's track has its ring even when the run stopped inside it.
  for (const ReportWarning& w : r.warnings) {
    if (w.cylinder > 255 || w.head > 1) continue;
    top = std::max(top, w.cylinder);
    seehead(w.head);
  }
  std::sort(l.heads.begin(), l.heads.end());
  l.rings = l.heads.empty() ? 0 : top + 1;
  l.part.assign(drawn(r), 0);
  l.parts.assign(drawn(r), 1);
  double slots = 1;  // most segment slots on any one ring
  for (const auto& ring : rings) {
    for (size_t j = 0; j < ring.second.size(); j++) {
      size_t i = ring.second[j];
      l.part[i] = static_cast<unsigned>(j);
      l.parts[i] = static_cast<unsigned>(ring.second.size());
      double n = static_cast<double>(std::max<size_t>(1, drawntrack(r, i).sectors.size()));
      slots = std::max(slots, n * static_cast<double>(ring.second.size()));
    }
  }
  // Deep rings for a few cylinders, 8 px up to 60, then down to 6 px.
  if (l.rings == 0 || l.rings > 60)
    l.pitch = l.rings ? std::max(6u, 480u / l.rings) : 8;
  else
    l.pitch = std::max(8u, std::min(20u, 320u / l.rings));
  l.labelsize = std::min(14.0, l.pitch - Ringgap - 1);
  l.hub = std::ceil(std::max({Minhub, 0.3 * l.rings * l.pitch, Minslot * slots / Turn}));
  l.outer = l.hub + l.rings * l.pitch;
  return l;
}

// The heading's lines: input (and output), description, comment, summary, error. Their text
// is UTF-8: the image's own text read as Latin-1, the names as the JSON report gives them.
struct Heading {
  std::vector<std::pair<std::string, int>> lines;  // text, kind: 0 name, 1 plain, 2 error
};

Heading heading(const Report& r, const Summaryview* sv) {
  const size_t tracksread = sv ? sv->tracks : r.tracks.size();
  Heading h;
  std::string names = utf8name(r.input);
  if (r.created) names += " \xC2\xBB " + utf8name(r.output);
  h.lines.push_back({names, 0});
  if (r.has_description) h.lines.push_back({latin1(r.description), 1});
  if (r.has_comment) {
    std::string first = r.comment.text.substr(0, r.comment.text.find('\n'));
    if (!r.comment.date.empty()) first = r.comment.date + ": " + first;
    h.lines.push_back({latin1(first), 1});
  }
  std::string summary = std::to_string(r.tracks_converted) + " tracks, " +
                        std::to_string(r.sectors_converted) + " sectors converted";
  if (r.sectors_removed) summary += ", " + std::to_string(r.sectors_removed) + " sectors removed";
  h.lines.push_back({summary + ".", 1});
  if (r.failed) {
    std::string where = "The run failed ";
    if (r.has_stopped) {
      const ReportTrack& t = r.stopped;
      where += "in cylinder " + std::to_string(t.cylinder) + " head " + std::to_string(t.head) +
               " (track " + std::to_string(tracksread + 1) + " of the image, dashed), after " +
               std::to_string(t.sectors.size()) + " of its sector records";
    } else if (tracksread == 0) {
      where += "before any track was read whole";
    } else {
      const ReportTrack& t = sv ? sv->last : r.tracks.back();
      where += "after cylinder " + std::to_string(t.cylinder) + " head " + std::to_string(t.head) +
               " (track " + std::to_string(tracksread) + " of the image, outlined)";
    }
    h.lines.push_back({where + ":", 2});
    std::string msg = utf8name(r.error);
    for (size_t at = 0; at <= msg.size();) {
      size_t end = std::min(msg.find('\n', at), msg.size());
      h.lines.push_back({"  " + msg.substr(at, end - at), 2});
      at = end + 1;
    }
  }
  return h;
}

constexpr double Namesize = 24, Textsize = 15, Linestep = 21;

void drawheading(Canvas& c, const Heading& h, double& y) {
  for (const auto& line : h.lines) {
    bool name = line.second == 0;
    y += name ? 28 : Linestep;
    const char* extra = name ? " font-weight=\"bold\"" : "";
    std::string error = std::string(" font-weight=\"bold\" fill=\"") + Errorcolour + "\"";
    if (line.second == 2) extra = error.c_str();
    c.line(Margin, y, name ? Namesize : Textsize, line.first, extra, true);
  }
}

// The legend: three lines of explanation, then one entry per colour class with its count,
// the hatch, the empty ring, the warning mark and, after a failed run, the end outline.
struct Legend {
  std::vector<std::string> lines;  // the explanation
  struct Entry {
    std::string key;    // value of data-legend
    std::string label;  // its text
    double width = 0;   // swatch, gap, label and the gap to the next column
  };
  std::vector<Entry> entries;
  double column = 0;  // the widest entry: swatch, gap, label and the gap to the next column
  // The columns the entries fill one after the other, top to bottom, the most (up to four)
  // that fit in ROOM px: each column's width; ROWS gets the entries of a column.
  std::vector<double> columns(double room, size_t& rows) const {
    for (size_t cols = 4; cols > 1; cols--) {
      rows = (entries.size() + cols - 1) / cols;
      std::vector<double> w((entries.size() + rows - 1) / rows, 0);
      for (size_t e = 0; e < entries.size(); e++)
        w[e / rows] = std::max(w[e / rows], entries[e].width);
      double sum = 0;
      for (double x : w) sum += x;
      if (sum <= room) return w;
    }
    rows = entries.size();
    return {column};
  }
};

constexpr double Swatchgap = 7;   // between a swatch and its label
constexpr double Columngap = 24;  // between two legend columns

Legend legend(const Report& r, const Summaryview* sv) {
  Legend g;
  g.lines = {"Each segment is one sector record, coloured by the first of these that applies.",
             "Cylinder 0 is the outer ring; a track runs clockwise in recorded order from the top "
             "(the triangle);",
             "a cylinder and head read twice share their ring. A diamond marks a track with a "
             "warning."};
  uint64_t count[Nstatus] = {};
  uint64_t removed[4] = {};
  uint64_t warnings = r.warnings.size();
  if (sv) {
    g.lines = {"The image holds too many sector records to draw one by one (over " +
                   std::to_string(Mapgather::Budget) + ", or a picture over 32 MiB):",
               "each segment is a whole track, or a whole ring where a cylinder and head are "
               "read more than " +
                   std::to_string(Maxpieces) + " times,",
               "coloured by the first of these that applies to any of its records; pointing at "
               "it gives its counts.",
               "Cylinder 0 is the outer ring. A diamond marks a ring with a warning."};
    for (size_t e = 0; e < Nstatus; e++) count[e] = sv->count[e];
    for (size_t e = 0; e < 4; e++) removed[e] = sv->removed[e];
    warnings = sv->warnings;
  } else {
    for (const ReportTrack& t : r.tracks) {
      for (size_t i = 0; i < t.sectors.size(); i++) {
        count[statusindex(t, i)]++;
        removed[static_cast<size_t>(t.sectors[i].removed)]++;
      }
    }
  }
  for (size_t e = 0; e < Nstatus; e++)
    g.entries.push_back(
        {Statuses[e].name, std::string(Statuses[e].label) + " (" + std::to_string(count[e]) + ")"});
  g.entries.push_back({"removed", "removed (hatched): F= " + std::to_string(removed[1]) +
                                      ", M= " + std::to_string(removed[2]) + ", /RF or /RL " +
                                      std::to_string(removed[3])});
  g.entries.push_back({"empty", "not in the image, or no sectors"});
  g.entries.push_back(
      {"warning", "warnings (pointing at a mark names them): " + std::to_string(warnings)});
  if (r.failed && r.has_stopped)
    g.entries.push_back({"end", "the track the run stopped in, with the records it read"});
  else if (r.failed)
    g.entries.push_back({"end", "the last track read"});
  for (Legend::Entry& e : g.entries) {
    e.width = Swatch + Swatchgap + textwidth(e.label, Textsize) + Columngap;
    g.column = std::max(g.column, e.width);
  }
  return g;
}

// A diamond of half-diagonal H around (x, y), the mark of a track with a warning.
void diamond(Canvas& c, double x, double y, double h) {
  c.out += "<path d=\"M";
  c.num(x);
  c.out += ' ';
  c.num(y - h);
  c.out += 'L';
  c.num(x + h);
  c.out += ' ';
  c.num(y);
  c.out += 'L';
  c.num(x);
  c.out += ' ';
  c.num(y + h);
  c.out += 'L';
  c.num(x - h);
  c.out += ' ';
  c.num(y);
  c.out += "Z\" fill=\"#FFFFFF\" stroke=\"#000000\" stroke-width=\"1.5\"";
}

void drawlegend(Canvas& c, const Legend& g, double width, double& y) {
  y += 10;
  for (const std::string& line : g.lines) {
    y += Linestep;
    c.line(Margin, y, Textsize, line);
  }
  size_t rows = 0;
  std::vector<double> widths = g.columns(width - 2 * Margin + Columngap, rows);
  y += 12;
  for (size_t e = 0; e < g.entries.size(); e++) {
    const Legend::Entry& entry = g.entries[e];
    double x = Margin;
    for (size_t k = 0; k < e / rows; k++) x += widths[k];
    const size_t row = e % rows;
    double top = y + static_cast<double>(row) * Legendrow;
    if (entry.key == "warning") {
      diamond(c, x + Swatch / 2, top + Swatch / 2, Swatch / 2);
    } else {
      c.out += "<rect";
      c.attr("x", x);
      c.attr("y", top);
      c.attr("width", Swatch);
      c.attr("height", Swatch);
      if (e < Nstatus) {
        c.attr("fill", std::string(Statuses[e].colour));
      } else if (entry.key == "removed") {
        c.attr("fill", std::string("url(#hatch)"));
      } else if (entry.key == "empty") {
        c.attr("fill", std::string(Emptycolour));
      } else {
        c.attr("fill", std::string(Pagecolour));
        c.out += " stroke-dasharray=\"4 2\"";
      }
      c.out += " stroke=\"#000000\" stroke-width=\"0.5\"";
    }
    c.attr("data-legend", entry.key);
    c.out += "/>\n";
    c.line(x + Swatch + Swatchgap, top + 13, Textsize, entry.label);
  }
  y += static_cast<double>(rows) * Legendrow;
}

std::string place(const ReportTrack& t) {
  return "cylinder " + std::to_string(t.cylinder) + " head " + std::to_string(t.head);
}

std::string sectortitle(const ReportTrack& t, size_t index) {
  const ReportSector& s = t.sectors[index];
  std::string title = place(t) + " sector " + std::to_string(s.number);
  if (s.cylinder != t.cylinder || s.head != t.head)
    title +=
        " (ID cylinder " + std::to_string(s.cylinder) + " head " + std::to_string(s.head) + ")";
  title += ", " + sizetext(s.size) + ": ";
  std::vector<std::string> what;
  if (s.flags & Fnoid) what.push_back("no ID field");
  if (s.flags & Fnodata) what.push_back("no data field");
  if (s.flags & Fcrc) what.push_back("CRC error");
  if (s.flags & Fdeleted) what.push_back("deleted address mark");
  if ((s.flags & (Fdos | Fnodata)) == Fdos) what.push_back("not allocated");
  size_t same = 0;
  for (const ReportSector& o : t.sectors) same += o.number == s.number;
  if (same > 1) what.push_back("repeated number");
  if (s.type > 0 && s.type % 2 == 0) what.push_back("all bytes equal");
  if (what.empty()) what.push_back("good");
  for (size_t i = 0; i < what.size(); i++) title += (i ? ", " : "") + what[i];
  if (s.removed == Removed::flags) title += "; removed by F=";
  if (s.removed == Removed::number) title += "; removed by M=";
  if (s.removed == Removed::duplicate) title += "; removed as a repeat (/RF or /RL)";
  return title;
}

const char* Removednames[] = {"", "flags", "number", "duplicate"};

// The cylinder numbers of a disc, every 1, 5 or 10 rings along the radius to the left,
// on white.
void drawticks(Canvas& c, const Layout& l, unsigned head) {
  c.out += "<g text-anchor=\"middle\" pointer-events=\"none\"";
  c.attr("font-size", l.ticksize);
  c.attr("data-ticks", head);
  c.out += ">\n";
  for (unsigned cyl = 0; cyl < l.rings; cyl += tickstep(l)) {
    double mid = l.outer - cyl * l.pitch - (l.pitch - Ringgap) / 2;
    std::string number = std::to_string(cyl);
    double w = textwidth(number, l.ticksize) + 4, h = l.ticksize * 0.9;
    c.out += "<rect";
    c.attr("x", -mid - w / 2);
    c.attr("y", -h / 2);
    c.attr("width", w);
    c.attr("height", h);
    c.out +=
        " rx=\"2\" fill=\"#FFFFFF\" fill-opacity=\"0.85\" stroke=\"#000000\" "
        "stroke-width=\"0.5\"/>";
    c.out += "<text";
    c.attr("x", -mid);
    c.attr("y", 0.36 * l.ticksize);
    c.attr("data-tick", cyl);
    c.out += ">" + number + "</text>\n";
  }
  c.out += "</g>\n";
}

// The tracks of a disc with warnings: a diamond on the ring at the right, its title the
// warnings.
void drawwarnings(Canvas& c, const Report& r, const Layout& l, unsigned head) {
  std::map<unsigned, std::vector<std::string>> warned;  // cylinder: its warnings in order
  for (const ReportWarning& w : r.warnings)
    if (w.head == head && w.cylinder < l.rings) warned[w.cylinder].push_back(w.text);
  for (const auto& cw : warned) {
    double mid = l.outer - cw.first * l.pitch - (l.pitch - Ringgap) / 2;
    diamond(c, mid, 0, l.mark);
    c.attr("data-warning", static_cast<double>(cw.second.size()));
    c.attr("data-cylinder", cw.first);
    c.attr("data-head", head);
    c.out += "><title>";
    std::string title = "cylinder " + std::to_string(cw.first) + " head " + std::to_string(head);
    for (size_t i = 0; i < cw.second.size(); i++) title += (i ? "; " : ": ") + cw.second[i];
    c.text(title);
    c.out += "</title></path>\n";
  }
}

// Where the damaged sectors of the disk's file system belong (--list, --extract), by
// cylinder, head and sector number: a file's or folder's path ("GAMES/CAVE1.DAT",
// "GAMES/"), or one of the file system's own areas ("the boot sector").
using Owners = std::map<std::tuple<unsigned, unsigned, unsigned>, std::string>;
Owners damagedfiles(const Report& r) {
  Owners out;
  if (!r.has_filesystem) return out;
  for (const auto& a : r.filesystem.areas)
    out[{a.first.cylinder, a.first.head, a.first.sector}] = a.second;
  for (const ReportFile& f : r.filesystem.files)
    for (const ReportDamage& d : f.damaged)
      out[{d.cylinder, d.head, d.sector}] = f.path + (f.folder ? "/" : "");
  return out;
}

// A segment's title: its record, read but not written when the run stopped in its track,
// and where a kept record belongs on the disk's file system.
void puttitle(Canvas& c, const ReportTrack& t, size_t si, bool stop, const Owners& owners) {
  c.text(sectortitle(t, si) + (stop ? "; read before the run failed, not written" : ""));
  const ReportSector& s = t.sectors[si];
  auto owner = owners.find({t.cylinder, t.head, s.number});
  if (!stop && s.removed == Removed::none && owner != owners.end()) {
    c.out += ", in ";
    pututf8(c.out, owner->second);
  }
}

void begindisc(Canvas& c, unsigned head, double x, double y) {
  c.out += "<g transform=\"translate(";
  c.num(x);
  c.out += ' ';
  c.num(y);
  c.out += ")\"";
  c.attr("data-disc", head);
  c.out += ">\n";
}

void enddisc(Canvas& c, const Report& r, const Layout& l, unsigned head,
             const std::vector<bool>& seen, const Canvas& lab);

// A disc past the map's budget: one segment per piece, in its ring's share.
void drawsummarydisc(Canvas& c, const Report& r, const Layout& l, unsigned head, double x, double y,
                     const Summaryview& sv) {
  begindisc(c, head, x, y);
  std::vector<bool> seen(l.rings, false);
  for (size_t ti = 0; ti < r.tracks.size(); ti++) {
    const ReportTrack& t = r.tracks[ti];
    if (t.head != head) continue;
    seen[t.cylinder] = true;
    const Ringpiece& piece = sv.pieces[ti];
    const Status& st = Statuses[worstof(piece)];
    double ro = l.outer - t.cylinder * l.pitch, ri = ro - (l.pitch - Ringgap);
    double mid = (ro + ri) / 2;
    double k = l.parts[ti], p = l.part[ti];
    double gap = Seggap / (Turn * mid) / 2;
    c.out += "<path";
    c.segment(0, 0, ri, ro, p / k + gap, (p + 1) / k - gap);
    c.attr("fill", piece.records ? std::string(st.colour) : std::string(Emptycolour));
    c.attr("data-cylinder", t.cylinder);
    c.attr("data-head", t.head);
    c.attr("data-tracks", piece.tracks);
    c.attr("data-records", static_cast<double>(piece.records));
    c.attr("data-status", std::string(piece.records ? st.name : "empty"));
    c.out += "><title>";
    std::string title = place(t) + ": ";
    title += piece.tracks == 1 ? "track " + std::to_string(piece.first + 1) + " of the image"
                               : std::to_string(piece.tracks) + " tracks";
    title += ", " + std::to_string(piece.records) + " sector records";
    for (size_t e = 0; e < Nstatus; e++)
      if (piece.count[e]) title += ", " + std::to_string(piece.count[e]) + " " + Statuses[e].label;
    if (piece.removed) title += ", " + std::to_string(piece.removed) + " removed";
    if (piece.warnings) title += ", " + std::to_string(piece.warnings) + " warnings";
    c.text(title);
    c.out += "</title></path>\n";
  }
  enddisc(c, r, l, head, seen, Canvas());
}

// The marks drawn over a ring, as turns clockwise from the top with their half extent: the
// cylinder number at the left (three quarters) and the warning diamond at the right (a
// quarter), 1 px clear around each.
std::vector<std::pair<double, double>> ringmarks(const Layout& l, unsigned cyl, bool warned,
                                                 double mid) {
  std::vector<std::pair<double, double>> marks;
  if (cyl % tickstep(l) == 0) marks.push_back({0.75, (0.45 * l.ticksize + 1) / (Turn * mid)});
  if (warned) marks.push_back({0.25, (l.mark + 1) / (Turn * mid)});
  return marks;
}

// Where a sector number of half extent HALF (in turns) goes on its segment from t0 to t1:
// the middle, or when a mark of the ring lies there, beside the mark on the side with room;
// -1 when neither side has room (the title alone names it then).
double labelat(double t0, double t1, double half,
               const std::vector<std::pair<double, double>>& marks) {
  double at = (t0 + t1) / 2;
  for (const auto& m : marks) {
    double clear = m.second + half;
    if (at <= m.first - clear || at >= m.first + clear) continue;
    double after = m.first + clear, before = m.first - clear;
    bool first = at >= m.first;  // the nearer side first
    double a = first ? after : before, b = first ? before : after;
    if (a - half >= t0 && a + half <= t1)
      at = a;
    else if (b - half >= t0 && b + half <= t1)
      at = b;
    else
      return -1;
  }
  return at;
}

// One disc: its empty rings, its tracks, then the numbers above them.
void drawdisc(Canvas& c, const Report& r, const Layout& l, unsigned head, double x, double y) {
  const Owners owners = damagedfiles(r);
  constexpr double cx = 0, cy = 0;  // the disc is drawn around its own origin
  begindisc(c, head, x, y);
  std::vector<bool> seen(l.rings, false);
  std::vector<bool> warned(l.rings, false);
  for (const ReportWarning& w : r.warnings)
    if (w.head == head && w.cylinder < l.rings) warned[w.cylinder] = true;
  Canvas lab;  // the sector numbers, drawn over all segments
  for (size_t ti = 0; ti < drawn(r) && c.out.size() <= l.limit; ti++) {
    const ReportTrack& t = drawntrack(r, ti);
    // The track a failed run stopped in: its records as read, dashed, not in the report's
    // tracks (data-stopped instead of data-track and data-sector).
    const bool stop = ti >= r.tracks.size();
    const char* dashed = " stroke=\"#000000\" stroke-width=\"1\" stroke-dasharray=\"3 2\"";
    if (t.head != head) continue;
    seen[t.cylinder] = true;
    double ro = l.outer - t.cylinder * l.pitch, ri = ro - (l.pitch - Ringgap);
    double mid = (ro + ri) / 2;
    double k = l.parts[ti], p = l.part[ti];
    double gap = Seggap / (Turn * mid) / 2;  // half a gap, in turns
    if (t.sectors.empty()) {
      c.out += "<path";
      c.segment(cx, cy, ri, ro, p / k + gap, (p + 1) / k - gap);
      c.attr("fill", std::string(Emptycolour));
      c.out += stop ? dashed : " stroke=\"#999999\" stroke-width=\"0.5\"";
      if (!stop) c.attr("data-track", static_cast<double>(ti));
      c.attr("data-cylinder", t.cylinder);
      c.attr("data-head", t.head);
      c.out += stop ? " data-ring=\"stopped\"><title>" : " data-ring=\"no-sectors\"><title>";
      c.text(place(t) + (stop ? ": the run failed before it read a sector record of this track"
                              : ": a track without sector records"));
      c.out += "</title></path>\n";
      continue;
    }
    double n = static_cast<double>(t.sectors.size());
    const auto marks = ringmarks(l, t.cylinder, warned[t.cylinder], mid);
    for (size_t si = 0; si < t.sectors.size(); si++) {
      const ReportSector& s = t.sectors[si];
      const Status& st = Statuses[statusindex(t, si)];
      const double at0 = static_cast<double>(si), at1 = static_cast<double>(si + 1);
      double t0 = (p + at0 / n) / k + gap, t1 = (p + at1 / n) / k - gap;
      c.out += "<path";
      c.segment(cx, cy, ri, ro, t0, t1);
      if (s.removed == Removed::none)
        c.attr("fill", std::string(st.colour));
      else
        c.attr("fill", "url(#hatch-" + std::string(st.name) + ")");
      if (stop) {
        c.out += dashed;
        c.attr("data-stopped", static_cast<double>(si));
      } else {
        c.attr("data-track", static_cast<double>(ti));
        c.attr("data-index", static_cast<double>(si));
      }
      c.attr("data-cylinder", t.cylinder);
      c.attr("data-head", t.head);
      c.attr("data-id-cylinder", s.cylinder);
      c.attr("data-id-head", s.head);
      if (!stop) c.attr("data-sector", s.number);
      c.attr("data-size", s.size);
      c.attr("data-flags", s.flags);
      if (s.removed == Removed::none && !stop && s.type >= 0) c.attr("data-type", s.type);
      if (s.removed != Removed::none)
        c.attr("data-removed", std::string(Removednames[static_cast<size_t>(s.removed)]));
      c.attr("data-status", std::string(st.name));
      c.out += "><title>";
      puttitle(c, t, si, stop, owners);
      c.out += "</title></path>\n";
      std::string number = std::to_string(s.number);
      const double width = textwidth(number, l.labelsize);
      // Half its extent along the ring, in turns: half its width, or of its line's height
      // (1.2 em) where the ring runs up and down, as at the marks.
      const double half = (std::max(width / 2, 0.6 * l.labelsize) + 1) / (Turn * mid);
      double at = -1;
      if (l.labels && Turn * mid * (t1 - t0) >= width + 4) at = labelat(t0, t1, half, marks);
      if (at >= 0) {
        lab.out += "<text";
        lab.attr("x", cx + mid * turnsin(at));
        lab.attr("y", cy - mid * turncos(at) + 0.35 * l.labelsize);
        lab.attr("fill", std::string(st.ink));
        lab.out += '>';
        lab.out += number;
        lab.out += "</text>\n";
      }
    }
  }
  enddisc(c, r, l, head, seen, lab);
}

// A disc's empty rings, its sector numbers, cylinder numbers and warning marks, the track
// start and its name.
void enddisc(Canvas& c, const Report& r, const Layout& l, unsigned head,
             const std::vector<bool>& seen, const Canvas& lab) {
  constexpr double cx = 0, cy = 0;
  for (unsigned cyl = 0; cyl < l.rings; cyl++) {
    if (seen[cyl]) continue;
    double mid = l.outer - cyl * l.pitch - (l.pitch - Ringgap) / 2;
    c.out += "<circle";
    c.attr("r", mid);
    c.out += " fill=\"none\"";
    c.attr("stroke", std::string(Emptycolour));
    c.attr("stroke-width", l.pitch - Ringgap);
    c.attr("data-ring", std::string("empty"));
    c.attr("data-cylinder", cyl);
    c.attr("data-head", head);
    c.out += "><title>cylinder " + std::to_string(cyl) + " head " + std::to_string(head) +
             ": not in the image</title></circle>\n";
  }
  if (!lab.out.empty()) {
    c.out += "<g text-anchor=\"middle\" pointer-events=\"none\"";
    c.attr("font-size", l.labelsize);
    c.out += ">\n" + lab.out + "</g>\n";
  }
  drawticks(c, l, head);
  drawwarnings(c, r, l, head);
  // The track start: a triangle above the disc pointing at the top of every ring.
  double tip = cy - l.outer - 2;
  c.out += "<path d=\"M";
  c.num(cx - 5);
  c.out += ' ';
  c.num(tip - 9);
  c.out += 'L';
  c.num(cx + 5);
  c.out += ' ';
  c.num(tip - 9);
  c.out += 'L';
  c.num(cx);
  c.out += ' ';
  c.num(tip);
  c.out += "Z\" fill=\"#000000\"/>\n";
  std::string name = "head " + std::to_string(head);
  c.line(cx, cy + 7, 20, name, " font-weight=\"bold\" text-anchor=\"middle\"");
  c.line(cx, tip - 14, Textsize, rangetext(l), " text-anchor=\"middle\"");
  c.out += "</g>\n";
}

// The outline around the ring of the last track read, after a failed run.
void drawend(Canvas& c, const Report& r, const ReportTrack& t, size_t index, const Layout& l,
             double cx, double cy) {
  c.out += "<g transform=\"translate(";
  c.num(cx);
  c.out += ' ';
  c.num(cy);
  c.out += ")\">";
  double ro = l.outer - t.cylinder * l.pitch, ri = ro - (l.pitch - Ringgap);
  c.out += "<g fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\" stroke-dasharray=\"4 2\"";
  c.attr("data-end", std::to_string(index));
  c.out += "><title>";
  c.text((r.has_stopped ? "the run failed in this track, " : "the run failed after this track, ") +
         place(t) + ": " + r.error);
  c.out += "</title>";
  for (double rad : {ro + 1, ri - 1}) {
    c.out += "<circle";
    c.attr("r", rad);
    c.out += "/>";
  }
  c.out += "</g></g>\n";
}

void drawpatterns(Canvas& c) {
  c.out += "<defs>\n";
  auto pattern = [&c](const std::string& id, const char* colour, const char* ink) {
    // Cross-hatched, so that the lines show across a segment of any direction.
    c.out += "<pattern id=\"" + id +
             "\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
             "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"" +
             colour + "\"/><rect width=\"1\" height=\"6\" fill=\"" + ink +
             "\"/><rect width=\"6\" height=\"1\" fill=\"" + ink + "\"/></pattern>\n";
  };
  for (const Status& s : Statuses) pattern("hatch-" + std::string(s.name), s.colour, s.ink);
  pattern("hatch", Pagecolour, Textcolour);
  c.out += "</defs>\n";
}

}  // namespace

double turnsin(double turns) {
  // Reduce to r in [-1/8, 1/8] turn around the nearest quarter q, then rotate.
  double q = std::floor(turns * 4 + 0.5);
  double a = (turns - q / 4) * Turn;
  double a2 = a * a;
  // Taylor series to a^17 and a^16: the next terms are below 1e-19 for |a| <= pi/4.
  double s =
      a *
      (1 +
       a2 * (-1.0 / 6 +
             a2 * (1.0 / 120 +
                   a2 * (-1.0 / 5040 + a2 * (1.0 / 362880 +
                                             a2 * (-1.0 / 39916800 +
                                                   a2 * (1.0 / 6227020800 +
                                                         a2 * (-1.0 / 1307674368000 +
                                                               a2 * (1.0 / 355687428096000)))))))));
  double co =
      1 + a2 * (-1.0 / 2 +
                a2 * (1.0 / 24 +
                      a2 * (-1.0 / 720 + a2 * (1.0 / 40320 +
                                               a2 * (-1.0 / 3628800 +
                                                     a2 * (1.0 / 479001600 +
                                                           a2 * (-1.0 / 87178291200 +
                                                                 a2 * (1.0 / 20922789888000))))))));
  long quarter = static_cast<long>(q) % 4;
  if (quarter < 0) quarter += 4;
  switch (quarter) {
    case 0:
      return s;
    case 1:
      return co;
    case 2:
      return -s;
    default:
      return -co;
  }
}

double turncos(double turns) { return turnsin(turns + 0.25); }

void putnum(std::string& out, double v) {
  double scaled = v * 100;
  long long n = static_cast<long long>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
  if (n < 0) {
    out += '-';
    n = -n;
  }
  out += std::to_string(n / 100);
  int frac = static_cast<int>(n % 100);
  if (frac) {
    out += '.';
    out += static_cast<char>('0' + frac / 10);
    if (frac % 10) out += static_cast<char>('0' + frac % 10);
  }
}

void puttext(std::string& out, const std::string& bytes) {
  for (unsigned char b : bytes) {
    if ((b < 0x20 && b != '\t') || (b >= 0x7F && b < 0xA0))
      out += "\xEF\xBF\xBD";
    else if (!putentity(out, b))
      putlatin1(out, b);
  }
}

}  // namespace map

namespace map {
namespace {

// The map of a report, or with sv of a report whose tracks stand for sv's pieces. The
// heading and legend are drawn first (their height places the discs), then the page is
// written around them and the discs go straight into it, so that the picture is held once.
// A picture that grows past `limit` bytes is dropped: the result is then empty.
std::string draw(const Report& r, const Summaryview* sv, size_t limit = SIZE_MAX) {
  Layout l = plan(r);
  l.limit = limit;
  Heading h = heading(r, sv);
  Legend g = legend(r, sv);
  double discs = static_cast<double>(l.heads.size());
  double step =
      Discgap + (l.heads.empty()
                     ? 0
                     : std::max({2 * l.outer, 240.0, textwidth(rangetext(l), Textsize) + 16}));
  double discwidth = l.heads.empty() ? 0 : discs * step - Discgap;
  // Wide enough for the discs, every line of text and one column of the legend.
  double width = std::max({Minwidth, discwidth + 2 * Margin, 2 * Margin + g.column - Columngap});
  for (const auto& line : h.lines)
    width = std::max(width, 2 * Margin + utf8width(line.first, line.second ? Textsize : Namesize,
                                                   line.second != 1));
  for (const std::string& line : g.lines)
    width = std::max(width, 2 * Margin + textwidth(line, Textsize));
  width = std::ceil(width);
  l.labels = l.labelsize * 900 / width >= 9;
  l.ticksize = std::min(24.0, std::max(11.0, width / 100));
  l.mark = std::min(12.0, std::max(l.pitch / 2, width / 200));

  Canvas top;
  double y = Margin - 6;
  drawheading(top, h, y);
  drawlegend(top, g, width, y);
  double cy = y + 56 + l.outer;
  double cx0 = (width - discwidth) / 2 + step / 2 - Discgap / 2;
  double height = std::ceil(l.heads.empty() ? y + Margin : cy + l.outer + Margin);

  Canvas c;
  c.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"";
  c.attr("width", width);
  c.attr("height", height);
  c.out += " viewBox=\"0 0 ";
  c.num(width);
  c.out += ' ';
  c.num(height);
  c.out += "\" font-family=\"sans-serif\"";
  c.attr("fill", std::string(Textcolour));
  c.out += ">\n<title>";
  pututf8(c.out, "map of " + utf8name(r.input));
  c.out += "</title>\n";
  drawpatterns(c);
  c.out += "<rect width=\"100%\" height=\"100%\"";
  c.attr("fill", std::string(Pagecolour));
  c.out += "/>\n";
  c.out += top.out;
  for (size_t d = 0; d < l.heads.size(); d++) {
    double x = cx0 + static_cast<double>(d) * step;
    if (sv)
      drawsummarydisc(c, r, l, l.heads[d], x, cy, *sv);
    else
      drawdisc(c, r, l, l.heads[d], x, cy);
    if (c.out.size() > limit) return std::string();
  }
  const ReportTrack* end = nullptr;
  if (r.has_stopped)
    end = &r.stopped;
  else if (sv && sv->tracks)
    end = &sv->last;
  else if (!r.tracks.empty())
    end = &r.tracks.back();
  if (r.failed && end) {
    size_t d = std::find(l.heads.begin(), l.heads.end(), end->head) - l.heads.begin();
    size_t index = (sv ? sv->tracks : r.tracks.size()) - (r.has_stopped ? 0 : 1);
    drawend(c, r, *end, index, l, cx0 + static_cast<double>(d) * step, cy);
  }
  c.out += "</svg>\n";
  return std::move(c.out);
}

}  // namespace
}  // namespace map

std::string svg(const Report& r) { return map::draw(r, nullptr); }

// ---------------------------------------------------------------------------------------
// The map's own gathering of a run, within its budget.
// ---------------------------------------------------------------------------------------
namespace map {
namespace {

// One ring past the budget: its tracks as pieces, the first Maxpieces of them one by one.
struct Ring {
  Ringpiece whole;                    // every track of the ring together
  std::vector<Ringpiece> pieces;      // the first Maxpieces tracks, one each
  std::vector<std::string> warnings;  // the kinds of warning printed for its tracks
};

}  // namespace

}  // namespace map

struct Mapgather::Summary {
  std::map<unsigned, map::Ring> rings;  // head * 256 + cylinder
  map::Summaryview view;                // the totals (its pieces are made when drawn)
  size_t pending = 0;                   // warnings of the track being read
};

Mapgather::Mapgather() : gather(report) {}
Mapgather::~Mapgather() = default;

void Mapgather::begin(const std::string& input, const char* format) { gather.begin(input, format); }
void Mapgather::header(const Headerevent& e) { gather.header(e); }
void Mapgather::description(const std::string& line) { gather.description(line); }
void Mapgather::comment(const std::string& date, const std::string& text) {
  gather.comment(date, text);
}
void Mapgather::stopped(const Trackevent& e) { gather.stopped(e); }
void Mapgather::filesystem(const Filesystemevent& e) { gather.filesystem(e); }
void Mapgather::end(const Endevent& e) { gather.end(e); }

// Adds one whole track to its ring's summary.
void Mapgather::summarise(const ReportTrack& t, size_t warnings) {
  using namespace map;
  Summaryview& v = sum->view;
  Ring& ring = sum->rings[t.head * 256u + t.cylinder];
  Ringpiece one;
  one.tracks = 1;
  one.first = static_cast<uint32_t>(v.tracks);
  one.records = t.sectors.size();
  one.warnings = warnings;
  for (size_t i = 0; i < t.sectors.size(); i++) {
    size_t e = statusindex(t, i);
    one.count[e]++;
    v.count[e]++;
    auto why = static_cast<size_t>(t.sectors[i].removed);
    v.removed[why]++;
    if (why) one.removed++;
  }
  if (ring.pieces.size() < Maxpieces) ring.pieces.push_back(one);
  Ringpiece& w = ring.whole;
  if (!w.tracks) w.first = one.first;
  w.tracks++;
  w.records += one.records;
  for (size_t e = 0; e < Nstatus; e++) w.count[e] += one.count[e];
  w.removed += one.removed;
  w.warnings += warnings;
  v.tracks++;
  v.last.cylinder = t.cylinder;
  v.last.head = t.head;
}

void Mapgather::addwarning(const Warningevent& e) {
  sum->view.warnings++;
  sum->pending++;
  if (e.cylinder > 255 || e.head > 1) return;
  auto& kinds = sum->rings[e.head * 256u + e.cylinder].warnings;
  if (std::find(kinds.begin(), kinds.end(), e.text) == kinds.end()) kinds.emplace_back(e.text);
}

// Past the budget: what was gathered one by one goes into the rings' summaries.
void Mapgather::spill() {
  sum = std::make_unique<Summary>();
  summariseall();
  std::vector<ReportTrack>().swap(report.tracks);
  std::vector<ReportWarning>().swap(report.warnings);
}

void Mapgather::summariseall() {
  size_t w = 0;
  for (size_t k = 0; k < report.tracks.size(); k++) {
    size_t mine = 0;
    for (; w < report.warnings.size() && report.warnings[w].track <= k; ++w, ++mine) {
      const ReportWarning& x = report.warnings[w];
      addwarning({x.cylinder, x.head, x.text.c_str()});
    }
    sum->pending = 0;
    summarise(report.tracks[k], mine);
  }
  for (; w < report.warnings.size(); ++w) {
    const ReportWarning& x = report.warnings[w];
    addwarning({x.cylinder, x.head, x.text.c_str()});
  }
}

void Mapgather::track(const Trackevent& e) {
  units += e.count ? e.count : 1;
  if (!sum && units <= Budget) return gather.track(e);
  if (!sum) spill();
  const size_t warnings = sum->pending;
  sum->pending = 0;
  summarise(reporttrack(e), warnings);
}

void Mapgather::warning(const Warningevent& e) {
  ++units;
  if (!sum && units <= Budget) return gather.warning(e);
  if (!sum) spill();
  addwarning(e);
}

bool Mapgather::summary() const { return sum != nullptr; }

std::string Mapgather::svg() {
  using namespace map;
  if (!sum) {
    std::string whole = draw(report, nullptr, Maxbytes);
    if (!whole.empty()) return whole;
    // Too large to draw one by one after all (long titles): drawn as past the budget.
    sum = std::make_unique<Summary>();
    summariseall();
  }
  // The drawn report: the run's, its tracks one per piece (one record each, so that a ring
  // holds as many slots as pieces), its warnings one per ring and kind.
  Report drawn;
  drawn.input = report.input;
  drawn.format = report.format;
  drawn.created = report.created;
  drawn.output = report.output;
  drawn.status = report.status;
  drawn.failed = report.failed;
  drawn.error = report.error;
  drawn.has_header = report.has_header;
  drawn.header = report.header;
  drawn.has_description = report.has_description;
  drawn.description = report.description;
  drawn.has_comment = report.has_comment;
  drawn.comment = report.comment;
  drawn.has_stopped = report.has_stopped;
  drawn.stopped = report.stopped;
  drawn.tracks_converted = report.tracks_converted;
  drawn.sectors_converted = report.sectors_converted;
  drawn.sectors_removed = report.sectors_removed;
  Summaryview view = sum->view;
  for (const auto& kv : sum->rings) {
    const Ring& ring = kv.second;
    ReportTrack t;
    t.cylinder = static_cast<uint8_t>(kv.first % 256);
    t.head = static_cast<uint8_t>(kv.first / 256);
    t.sectors.resize(1);
    if (ring.whole.tracks > Maxpieces) {
      drawn.tracks.push_back(t);
      view.pieces.push_back(ring.whole);
    } else if (ring.whole.tracks) {
      for (const Ringpiece& p : ring.pieces) {
        drawn.tracks.push_back(t);
        view.pieces.push_back(p);
      }
    }
    for (const std::string& text : ring.warnings)
      drawn.warnings.push_back({t.cylinder, t.head, text, 0});
  }
  return draw(drawn, &view);
}

}  // namespace kestrel
