// The raw sector image writer: the layout's lines on the console, its bytes to the sink,
// its object in the report.
#include "raw/raw.h"

#include <string>
#include <vector>

#include "qvr/qvr.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

namespace {

constexpr uint8_t Zeros[8192] = {};  // a filled sector of the largest size

// "sector 4" or "sectors 4 5", then " filled (missing)" or the like.
void group(std::string& line, const std::vector<unsigned>& numbers, const char* what,
           const char* why) {
  if (numbers.empty()) return;
  line += line.empty() ? "" : ", ";
  line += numbers.size() == 1 ? "sector" : "sectors";
  for (unsigned n : numbers) line += " " + std::to_string(n);
  line += std::string(" ") + what + " (" + why + ")";
}

// The lines of the positions that filled or left out anything, in position order.
void saypositions(const Layout& l, Diag& d) {
  const Geometry& g = l.geometry();
  const std::vector<FilledSector>& filled = l.filled();
  const std::vector<LeftoutRecord>& leftout = l.leftout();
  // The records left out, by position, in the order read.
  std::vector<std::vector<const LeftoutRecord*>> out(size_t{g.cylinders} * g.heads);
  for (const LeftoutRecord& o : leftout)
    if (o.cylinder < g.cylinders && o.head < g.heads)
      out[size_t{o.cylinder} * g.heads + o.head].push_back(&o);
  size_t f = 0;  // next entry of filled
  for (unsigned c = 0; c < g.cylinders; ++c)
    for (unsigned h = 0; h < g.heads; ++h) {
      if (!l.hastrack(c, h)) {
        f += g.sectors();
        unsigned n = g.sectors();
        freshline(d);
        sayf(d, "%02u%u: raw image: no track, %u sector%s filled\n", c, h, n, n == 1 ? "" : "s");
        continue;
      }
      std::vector<unsigned> byfill[4], byleftout[4];
      for (; f < filled.size() && filled[f].cylinder == c && filled[f].head == h; ++f)
        byfill[static_cast<int>(filled[f].why)].push_back(filled[f].sector);
      for (const LeftoutRecord* o : out[size_t{c} * g.heads + h])
        byleftout[static_cast<int>(o->why)].push_back(o->sector);
      std::string line;
      for (Fill why : {Fill::missing, Fill::nodata})
        group(line, byfill[static_cast<int>(why)], "filled", filltext(why));
      for (Leftout why : {Leftout::size, Leftout::number, Leftout::repeat, Leftout::position})
        group(line, byleftout[static_cast<int>(why)], "left out", leftouttext(why));
      if (line.empty()) continue;
      freshline(d);
      sayf(d, "%02u%u: raw image: %s\n", c, h, line.c_str());
    }
}

// "80 cylinders, 2 heads, sectors 1 to 9 of 512 bytes, 737280 bytes"
std::string describe(const Geometry& g) {
  std::string s = std::to_string(g.cylinders) + (g.cylinders == 1 ? " cylinder, " : " cylinders, ");
  s += std::to_string(g.heads) + (g.heads == 1 ? " head, " : " heads, ");
  if (g.first == g.last)
    s += "sector " + std::to_string(g.first);
  else
    s += "sectors " + std::to_string(g.first) + " to " + std::to_string(g.last);
  s += " of " + std::to_string(g.sectorbytes()) + " bytes, " + std::to_string(g.bytes()) + " bytes";
  return s;
}

// Writes the decided layout: through gather() when the sink has it, else write().
void writeraw(const Layout& l, const Sink& sink) {
  const Geometry& g = l.geometry();
  const size_t size = g.sectorbytes();
  std::vector<Piece> pieces;  // one track's sectors
  pieces.reserve(g.sectors());
  for (unsigned c = 0; c < g.cylinders; ++c)
    for (unsigned h = 0; h < g.heads; ++h) {
      pieces.clear();
      for (unsigned n = g.first; n <= g.last; ++n) {
        const uint8_t* data = l.sector(c, h, n).data;
        pieces.push_back({data ? data : Zeros, size});
      }
      if (sink.gather) {
        sink.gather(sink.user, pieces.data(), pieces.size());
      } else {
        for (const Piece& p : pieces) sink.write(sink.user, p.data, p.size);
      }
    }
}

}  // namespace

Rawwriter::Rawwriter(const Settings& s, const Sink& out) : settings(s), sink(out) {}

void Rawwriter::begin(const Imageinfo& info) { image = info; }

// The layout copies what it keeps, so every track's data may start at the area's start.
void Rawwriter::place(Track& t) {
  if (pending) lay.add(cylinder, head, nullptr, 0);
  pending = false;
  placedata(t, false);
}

// A raw image holds tracks of any sizes (it leaves out the records of other sizes): no
// refusal here. The report shows the track's recording mode as QVR gives it.
void Rawwriter::check(Diag&, const Track& t, Written& w) {
  w.mode = trackmode(image.rate, t.fm, image.fm, settings);
  pending = true;
  cylinder = t.cylinder;
  head = t.head;
}

void Rawwriter::write(const Track& t, Written& w) {
  LayoutRecord records[256];
  for (unsigned k = 0; k < t.count; ++k) {
    records[k] = {t.number[k], t.size[k], t.flags[k], t.origin[k],
                  t.flags[k] & Fnodata ? nullptr : t.data + t.offset[k]};
    w.type[k] = -1;
  }
  lay.add(t.cylinder, t.head, records, t.count);
  pending = false;
}

void Rawwriter::last(Diag& d) {
  if (pending) lay.add(cylinder, head, nullptr, 0);
  pending = false;
  if (!lay.decide()) error(d, Failure::raw_layout, "can't write a raw image: no sectors\n");
  const Geometry& g = lay.geometry();
  if (g.bytes() > Rawlimit)
    error(d, Failure::raw_layout, "can't write a raw image: %s, over 64 MiB\n",
          describe(g).c_str());
  decided = true;
  saypositions(lay, d);
  if (settings.Verbose) {
    freshline(d);
    sayf(d, "raw image: %s\n", describe(g).c_str());
  }
}

Layout* Rawwriter::gathering() {
  if (pending) lay.add(cylinder, head, nullptr, 0);
  pending = false;
  return &lay;
}

bool Rawwriter::end() {
  if (!open) return true;  // never created: nothing to write or close
  open = false;
  if (decided) writeraw(lay, sink);
  return sink.close(sink.user);
}

std::unique_ptr<Writer> makeraw(const Settings& s, const Sink& sink) {
  return std::make_unique<Rawwriter>(s, sink);
}

}  // namespace kestrel
