// Writes the SVG map of a hand-built report resembling a 40-cylinder, two-sided disk of nine
// 512-byte sectors per track with a few faults and their warnings (the browser check and the
// eye look at it), and the report beside it as JSON.
//   mapdemo OUT.svg [failed] [CYLINDERS [HEADS]]
// With CYLINDERS, the disk has that many cylinders and the faults lie on the cylinders they
// would have, modulo CYLINDERS.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/library.h"

namespace {

kestrel::Report demoreport(bool failed, unsigned cyls, unsigned heads) {
  kestrel::Report r;
  // The other sizes have a long name in UTF-8, whose heading line sets the width of the page.
  r.input = cyls == 40 ? "DEMO.TD0"
                       : "Ledger 3.3 and Letters \xE2\x80\x94 master disk WWWW "
                         "(side A of 2, caf\xC3\xA9).td0";
  r.created = !failed;
  r.output = "DEMO.QVR";
  r.has_description = true;
  r.description = "TD 2.1 5.25 DD MFM S-step, 2 sides ADV";
  r.has_comment = true;
  r.comment.date = "12 March 1991 10:20:30";
  r.comment.text = "Accounts disk \xB5 backup\nsecond line";
  const uint8_t order[9] = {1, 6, 2, 7, 3, 8, 4, 9, 5};  // interleave 2
  // A fault's cylinder on this disk.
  auto at = [cyls](unsigned cyl) { return cyl % cyls; };
  const unsigned last = cyls * heads * 63 / 80;  // a failed run ends before this track
  for (unsigned cyl = 0; cyl < cyls; cyl++) {
    for (uint8_t head = 0; head < heads; head++) {
      if (failed && cyl * heads + head >= last) continue;
      if (cyls > 1 && cyl == at(38) && head == 1) continue;  // never imaged
      kestrel::ReportTrack t;
      t.cylinder = static_cast<uint8_t>(cyl);
      t.head = head;
      t.mode = 5;
      t.size = 2;
      for (uint8_t n : order) {
        kestrel::ReportSector s;
        s.number = n;
        s.cylinder = t.cylinder;
        s.head = head;
        s.size = 2;
        s.type = (cyl + n) % 3 ? 2 : 1;
        t.sectors.push_back(s);
      }
      auto& sec = t.sectors;
      auto warn = [&r, &t](const char* text) {  // a warning of t, the next track in r
        r.warnings.push_back({t.cylinder, t.head, text, r.tracks.size()});
      };
      if (cyl == at(17) && head == 0) {
        sec[4].flags = 0x02, sec[4].type = 5;
        warn("CRC error (bad sector)");
      }
      if (cyl == at(23) && head == 1) {
        sec[8].number = 2, sec[8].type = 1;
        warn("Duplicate sector numbers");
      }
      if (cyl == at(30) && head == 0) sec[2].flags = 0x04, sec[2].type = 3;
      if (cyl == at(5) && head == 1) {
        sec[1].flags = 0x20, sec[1].type = 0;
        warn("No DATA field");
      }
      if (cyl == at(9) && head == 0) {
        sec[0].flags = 0x40, sec[0].type = 1;
        warn("No ID field - possible bogus sector");
      }
      if (cyl == at(12) && head == 0 && cyls >= 20) {
        for (auto& s : sec) s.flags = 0x10, s.type = 2;
      }
      if (cyl == at(20) && head == 1)
        sec[3].flags = 0x12, sec[3].removed = kestrel::Removed::flags, sec[3].type = -1;
      if (cyl == at(2) && head == 1) sec[5].cylinder = static_cast<uint8_t>(cyl + 1);
      r.tracks.push_back(t);
      if (cyl == at(33) && head == 0 && cyls >= 10) {  // read twice
        r.tracks.back().sectors[6].flags = 0x02;
        r.tracks.back().sectors[6].type = 5;
        t.sectors[6].type = 1;
        r.tracks.push_back(t);
      }
    }
  }
  r.tracks_converted = static_cast<uint32_t>(r.tracks.size());
  for (auto& t : r.tracks)
    for (auto& s : t.sectors)
      r.sectors_converted++, r.sectors_removed += s.removed == kestrel::Removed::flags;
  if (failed) {
    r.failed = true;
    r.status = 255;
    r.error = "EOF reading data header";
    // It stopped in the next track, after four of its records.
    r.has_stopped = true;
    r.stopped.cylinder = static_cast<uint8_t>(last / heads);
    r.stopped.head = static_cast<uint8_t>(last % heads);
    r.stopped.mode = 5;
    r.stopped.size = 2;
    for (uint8_t n : {1, 6, 2, 7}) {
      kestrel::ReportSector s;
      s.number = n;
      s.cylinder = r.stopped.cylinder;
      s.head = r.stopped.head;
      s.size = 2;
      r.stopped.sectors.push_back(s);
    }
  }
  return r;
}

bool write(const std::string& name, const std::string& bytes) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mapdemo OUT.svg [failed] [CYLINDERS [HEADS]]\n");
    return 2;
  }
  std::string out = argv[1];
  int a = 2;
  bool failed = argc > a && std::string(argv[a]) == "failed";
  a += failed;
  unsigned cyls = argc > a ? static_cast<unsigned>(std::atoi(argv[a++])) : 40;
  unsigned heads = argc > a ? static_cast<unsigned>(std::atoi(argv[a++])) : 2;
  if (cyls < 1 || cyls > 256 || heads < 1 || heads > 2) return 2;
  kestrel::Report r = demoreport(failed, cyls, heads);
  std::string stem = out.size() > 4 ? out.substr(0, out.size() - 4) : out;
  return write(out, kestrel::svg(r)) && write(stem + ".json", kestrel::json(r)) ? 0 : 1;
}
