// The raw image's layout: the first track of each position kept, the geometry voted for,
// every sector placed.
#include "raw/layout.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "track/flags.h"

namespace kestrel {

namespace {

constexpr unsigned Cylinders = 256;  // positions: every cylinder byte, two heads
constexpr unsigned Positions = Cylinders * 2;
constexpr int None = -1;

// The first track read at a position, copied.
struct Standing {
  uint32_t track = 0;                 // its place among the tracks read
  std::vector<LayoutRecord> records;  // data pointers lead into bytes
  std::vector<uint8_t> bytes;         // the records' data, one after another
  std::vector<int16_t> slots;         // after decide: record placed for each number, or None
};

// A triple's votes.
struct Vote {
  uint32_t count = 0;  // tracks that voted for it
  uint32_t first = 0;  // the earliest of them, by place among the tracks read
};

// A record without a data field holds nothing, whatever pointer came with it.
bool hasdata(const LayoutRecord& r) { return r.data && !(r.flags & Fnodata); }

uint32_t triplekey(unsigned size, unsigned first, unsigned last) {
  return size << 16 | first << 8 | last;
}

}  // namespace

struct Layout::State {
  uint32_t tracks = 0;                 // tracks added so far
  int position[Positions];             // index into standing of each position, or None
  std::vector<Standing> standing;      // the first track of each position taken
  std::map<uint32_t, Vote> votes;      // by triplekey
  unsigned highest = 0;                // highest cylinder of a track that kept records
  bool head1 = false;                  // a track on head 1 kept records
  bool tried = false;                  // decide() has run
  bool decided = false;                // decide() has run and found a geometry
  Geometry geo;                        // after decide
  std::vector<FilledSector> filled;    // after decide, in file order
  std::vector<LeftoutRecord> leftout;  // in the order read (sorted by decide)
};

const char* filltext(Fill why) {
  switch (why) {
    case Fill::record:
      return "";
    case Fill::missing:
      return "missing";
    case Fill::nodata:
      return "no data";
    case Fill::notrack:
      return "no track";
  }
  return "";
}

const char* leftouttext(Leftout why) {
  switch (why) {
    case Leftout::size:
      return "size";
    case Leftout::number:
      return "number";
    case Leftout::repeat:
      return "repeat";
    case Leftout::position:
      return "position";
  }
  return "";
}

Layout::Layout() : st(std::make_unique<State>()) {
  std::fill(st->position, st->position + Positions, None);
}
Layout::~Layout() = default;

void Layout::add(unsigned cylinder, unsigned head, const LayoutRecord* records, size_t count) {
  State& s = *st;
  const uint32_t track = s.tracks++;
  cylinder &= 0xFF;
  head &= 1;
  if (count) {
    // The track's size code is the one most of its records have; its range is that of
    // those records' numbers.
    unsigned many[256] = {0};
    for (size_t k = 0; k < count; ++k) ++many[records[k].size];
    unsigned size = records[0].size;
    for (size_t k = 1; k < count; ++k)
      if (many[records[k].size] > many[size]) size = records[k].size;
    unsigned lo = 255, hi = 0;
    for (size_t k = 0; k < count; ++k)
      if (records[k].size == size) {
        lo = std::min<unsigned>(lo, records[k].number);
        hi = std::max<unsigned>(hi, records[k].number);
      }
    auto v = s.votes.emplace(triplekey(size, lo, hi), Vote{0, track}).first;
    ++v->second.count;
    s.highest = std::max(s.highest, cylinder);
    s.head1 |= head == 1;
  }

  int& at = s.position[cylinder * 2 + head];
  if (at != None) {  // the position is taken: the whole track stays out
    for (size_t k = 0; k < count; ++k)
      s.leftout.push_back({track, records[k].index, static_cast<uint8_t>(cylinder),
                           static_cast<uint8_t>(head), records[k].number, Leftout::position});
    return;
  }
  at = static_cast<int>(s.standing.size());
  Standing& t = s.standing.emplace_back();
  t.track = track;
  size_t total = 0;
  for (size_t k = 0; k < count; ++k)
    if (hasdata(records[k])) total += size_t{128} << records[k].size;
  t.bytes.resize(total);
  t.records.assign(records, records + count);
  size_t put = 0;
  for (LayoutRecord& r : t.records) {
    if (!hasdata(r)) {
      r.data = nullptr;
      continue;
    }
    size_t n = size_t{128} << r.size;
    memcpy(t.bytes.data() + put, r.data, n);
    r.data = t.bytes.data() + put;
    put += n;
  }
}

bool Layout::decide() {
  State& s = *st;
  if (s.tried) return s.decided;
  s.tried = true;
  if (s.votes.empty()) return false;
  const std::pair<const uint32_t, Vote>* best = nullptr;
  for (const auto& v : s.votes)
    if (!best || v.second.count > best->second.count ||
        (v.second.count == best->second.count && v.second.first < best->second.first))
      best = &v;
  Geometry& g = s.geo;
  g.size = best->first >> 16;
  g.first = best->first >> 8 & 0xFF;
  g.last = best->first & 0xFF;
  g.cylinders = s.highest + 1;
  g.heads = s.head1 ? 2 : 1;

  // Each standing track: its records in order, the first that fits each number placed.
  for (Standing& t : s.standing) t.slots.assign(g.sectors(), None);
  for (unsigned p = 0; p < Positions; ++p) {
    if (s.position[p] == None) continue;
    Standing& t = s.standing[static_cast<size_t>(s.position[p])];
    const uint8_t cyl = static_cast<uint8_t>(p / 2), head = static_cast<uint8_t>(p % 2);
    for (size_t k = 0; k < t.records.size(); ++k) {
      const LayoutRecord& r = t.records[k];
      Leftout why;
      if (r.size != g.size)
        why = Leftout::size;
      else if (r.number < g.first || r.number > g.last)
        why = Leftout::number;
      else if (t.slots[r.number - g.first] != None)
        why = Leftout::repeat;
      else {
        t.slots[r.number - g.first] = static_cast<int16_t>(k);
        continue;
      }
      s.leftout.push_back({t.track, r.index, cyl, head, r.number, why});
    }
  }
  std::sort(s.leftout.begin(), s.leftout.end(), [](const LeftoutRecord& a, const LeftoutRecord& b) {
    return a.track != b.track ? a.track < b.track : a.index < b.index;
  });

  s.decided = true;
  for (unsigned c = 0; c < g.cylinders; ++c)
    for (unsigned h = 0; h < g.heads; ++h)
      for (unsigned n = g.first; n <= g.last; ++n) {
        Fill why = sector(c, h, n).fill;
        if (why != Fill::record)
          s.filled.push_back(
              {static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(n), why});
      }
  return true;
}

const Geometry& Layout::geometry() const { return st->geo; }
const std::vector<FilledSector>& Layout::filled() const { return st->filled; }
const std::vector<LeftoutRecord>& Layout::leftout() const { return st->leftout; }

bool Layout::hastrack(unsigned cylinder, unsigned head) const {
  return cylinder < Cylinders && head < 2 && st->position[cylinder * 2 + head] != None;
}

LayoutSector Layout::sector(unsigned cylinder, unsigned head, unsigned number) const {
  const State& s = *st;
  LayoutSector out;
  if (!s.decided || cylinder >= s.geo.cylinders || head >= s.geo.heads || number < s.geo.first ||
      number > s.geo.last || !hastrack(cylinder, head))
    return out;  // no track
  const Standing& t = s.standing[static_cast<size_t>(s.position[cylinder * 2 + head])];
  int slot = t.slots[number - s.geo.first];
  if (slot == None) {
    out.fill = Fill::missing;
    return out;
  }
  const LayoutRecord& r = t.records[static_cast<size_t>(slot)];
  out.flags = r.flags;
  out.fill = r.data ? Fill::record : Fill::nodata;
  out.data = r.data;
  return out;
}

}  // namespace kestrel
