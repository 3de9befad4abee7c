// Writes the SVG map of a hand-built report resembling a 40-cylinder, two-sided disk of nine
// 512-byte sectors per track with a few faults (the browser check and the eye look at it).
#include <cstdio>
#include <string>

#include "frontend/library.h"

namespace {

kestrel::Report demoreport(bool failed) {
  kestrel::Report r;
  r.input = "DEMO.TD0";
  r.created = !failed;
  r.output = "DEMO.QVR";
  r.has_description = true;
  r.description = "TD 2.1 5.25 DD MFM S-step, 2 sides ADV";
  r.has_comment = true;
  r.comment.date = "12 March 1991 10:20:30";
  r.comment.text = "Accounts disk \xB5 backup\nsecond line";
  const uint8_t order[9] = {1, 6, 2, 7, 3, 8, 4, 9, 5};  // interleave 2
  for (unsigned cyl = 0; cyl < 40; cyl++) {
    for (uint8_t head = 0; head < 2; head++) {
      if (failed && cyl * 2 + head > 62) continue;  // the run ends before cylinder 31 head 1
      if (cyl == 38 && head == 1) continue;         // never imaged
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
      if (cyl == 17 && head == 0) sec[4].flags = 0x02, sec[4].type = 5;
      if (cyl == 23 && head == 1) sec[8].number = 2, sec[8].type = 1;
      if (cyl == 30 && head == 0) sec[2].flags = 0x04, sec[2].type = 3;
      if (cyl == 5 && head == 1) sec[1].flags = 0x20, sec[1].type = 0;
      if (cyl == 9 && head == 0) sec[0].flags = 0x40, sec[0].type = 1;
      if (cyl == 12 && head == 0) {
        for (auto& s : sec) s.flags = 0x10, s.type = 2;
      }
      if (cyl == 20 && head == 1)
        sec[3].flags = 0x12, sec[3].removed = kestrel::Removed::flags, sec[3].type = -1;
      if (cyl == 2 && head == 1) sec[5].cylinder = 3;
      r.tracks.push_back(t);
      if (cyl == 33 && head == 0) {  // read twice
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
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  bool failed = argc > 2 && std::string(argv[2]) == "failed";
  std::string s = kestrel::svg(demoreport(failed));
  FILE* f = argc > 1 ? std::fopen(argv[1], "wb") : stdout;
  if (!f) return 1;
  std::fwrite(s.data(), 1, s.size(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}
