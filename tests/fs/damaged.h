// Disks made by mtools wrapped into TD0 with chosen sectors damaged: a CRC error, left
// out, or without a data field; and one such disk with what the damage hits.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "fs/fatdisk.h"

namespace fatdisk {

// How a sector is damaged in the TD0 image.
enum class Mark { crc, dropped, nodata };

// The raw image as TD0: a track per cylinder and head, its sectors in an interleaved
// order, the marked ones with a CRC error, left out, or without a data field.
inline Bytes wrap(const Bytes& img, const Geometry& g, const std::map<uint64_t, Mark>& marks,
                  bool compressed, size_t tracks = SIZE_MAX) {
  fx::Image im;
  im.h.den = g.pertrack() >= 15 ? 2 : 0;
  im.compressed = compressed;
  for (unsigned c = 0; c < g.cylinders; c++)
    for (unsigned h = 0; h < g.heads; h++) {
      if (im.tracks.size() == tracks) break;
      fx::Track t;
      t.cyl = static_cast<uint8_t>(c);
      t.side = static_cast<uint8_t>(h);
      unsigned n = g.pertrack();
      for (unsigned k = 0; k < n; k++) {
        unsigned number = k % 2 == 0 ? k / 2 + 1 : (n + 1) / 2 + k / 2 + 1;  // 1, 6, 2, 7, ...
        uint64_t lba = (uint64_t{c} * g.heads + h) * n + number - 1;
        fx::Sector s;
        s.cyl = t.cyl, s.head = t.side, s.num = static_cast<uint8_t>(number), s.enc = fx::Enc::runs;
        s.data.assign(img.begin() + static_cast<long>(lba * 512),
                      img.begin() + static_cast<long>(lba * 512 + 512));
        auto m = marks.find(lba);
        if (m != marks.end()) {
          if (m->second == Mark::dropped) continue;
          if (m->second == Mark::crc) s.flag = 0x02;
          if (m->second == Mark::nodata) s.flag = 0x20, s.data.clear();
        }
        t.sectors.push_back(s);
      }
      im.tracks.push_back(t);
    }
  return fx::build(im);
}

// A disk with damaged sectors, and the damage each path of it should show.
struct Damaged {
  Scratch s;
  Geometry g{80, 2, 1, 18, 512};
  Bytes img;
  std::map<uint64_t, Mark> marks;
  std::map<std::string, std::vector<std::string>> hits;  // path: "why c/h/s" in chain order

  // A 1.44 MB disk made by mtools with sectors of three files, a folder and the first FAT
  // damaged, and one sector of free space.
  Damaged() {
    img = makedisk(s, {"1440", g}, 512);
    auto lba = [](uint32_t c) { return uint64_t{33} + (c - 2); };  // 1.44M: cluster 2 at 33
    auto mark = [&](const std::string& path, uint32_t c, Mark m) {
      uint64_t l = lba(c);
      marks[l] = m;
      const char* why = m == Mark::crc ? "crc-error" : m == Mark::dropped ? "missing" : "no-data";
      hits[path].push_back(std::string(why) + " " + std::to_string(l / 36) + "/" +
                           std::to_string(l / 18 % 2) + "/" + std::to_string(l % 18 + 1));
    };
    auto frag = showfat(s, "FRAG.BIN");
    mark("FRAG.BIN", frag[4], Mark::crc);
    mark("FRAG.BIN", frag[7], Mark::dropped);
    mark("GAMES/ADVENT/advent.exe", showfat(s, "GAMES/ADVENT/advent.exe")[2], Mark::nodata);
    mark("GAMES/ADVENT/SAVES", showfat(s, "GAMES/ADVENT/SAVES")[0], Mark::crc);
    marks[2000] = Mark::crc;  // free space: nobody's damage
    marks[1] = Mark::crc;     // the first FAT's first sector: the second copy stands in
  }
};

}  // namespace fatdisk
