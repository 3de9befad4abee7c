// Writes the bundled sample image: a 40-cylinder, double-sided disk of 9 sectors of 512
// bytes a track, in advanced compression, with a two-line comment. It looks like a
// formatted data disk: a boot sector, two allocation tables, a directory, text and binary
// files, and unallocated sectors at the end; the sector data comes in all three
// encodings. A few sectors carry what a real dump of a worn disk shows:
//   cylinder 17 head 0 sector 5   CRC error in its data
//   cylinder 23 head 1            sector 3 recorded twice (ten records)
//   cylinder 30 head 0 sector 1   deleted address mark
// The output is the same on every run: all contents come from a fixed-seed generator.
//
// Use: mksample OUT.td0
#include <algorithm>
#include <cstdio>
#include <string>

#include "fixture.h"

using fx::operator+;

namespace {

constexpr int Cylinders = 40;    // cylinders of the disk
constexpr int Heads = 2;         // sides
constexpr int Spt = 9;           // sectors a track
constexpr int Secsize = 512;     // bytes a sector
constexpr uint8_t Sizecode = 2;  // 128 << 2 = 512
constexpr int Datastart = 12;    // first logical sector of file data
constexpr int Freestart = 600;   // first logical sector left unallocated

// A fixed-seed generator, so that the image is the same on every run.
struct Random {
  uint32_t s = 0x2545F491;  // current state
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

const char* const Words[] = {
    "the",   "disk",   "drive",  "sector", "track",   "format", "copy",  "file",
    "data",  "record", "backup", "system", "program", "report", "index", "table",
    "value", "list",   "print",  "read",   "write",   "close",  "open",  "total",
};

// Text lines of words, CR LF line ends, padded with 0x1A to the full sector.
fx::Bytes textsector(Random& r) {
  std::string t;
  while (t.size() < Secsize - 80) {
    std::string line;
    while (line.size() < 50) {
      line += Words[r.next() % (sizeof Words / sizeof Words[0])];
      line += ' ';
    }
    line.back() = '\r';
    t += line + "\n";
  }
  fx::Bytes b(t.begin(), t.end());
  b.resize(Secsize, 0x1A);
  return b;
}

fx::Bytes binarysector(Random& r) {
  fx::Bytes b(Secsize);
  for (auto& v : b) v = static_cast<uint8_t>(r.next() >> 11);
  return b;
}

fx::Bytes bootsector(Random& r) {
  fx::Bytes b = fx::fill(Secsize, 0);
  const uint8_t jump[] = {0xEB, 0x34, 0x90};
  std::string oem = "KESTREL ";
  std::copy(jump, jump + 3, b.begin());
  std::copy(oem.begin(), oem.end(), b.begin() + 3);
  // Disk parameters: 512 bytes a sector, 2 sectors a cluster, 1 reserved, 2 tables,
  // 112 directory entries, 720 sectors, media byte 0xFD, 2 sectors a table, 9 a track.
  const uint8_t bpb[] = {0x00, 0x02, 0x02, 0x01, 0x00, 0x02, 0x70, 0x00, 0xD0,
                         0x02, 0xFD, 0x02, 0x00, 0x09, 0x00, 0x02, 0x00};
  std::copy(bpb, bpb + sizeof bpb, b.begin() + 11);
  for (int k = 0x36; k < 0x1A0; ++k)
    b[static_cast<size_t>(k)] = static_cast<uint8_t>(r.next() >> 9);
  std::string msg = "Non-system disk or disk error\r\nReplace and press any key\r\n";
  std::copy(msg.begin(), msg.end(), b.begin() + 0x1A0);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// An allocation table: a used chain over the first clusters, then zeros.
fx::Bytes fatsector(int index) {
  fx::Bytes b = fx::fill(Secsize, 0);
  if (index == 0) {
    b[0] = 0xFD;
    b[1] = b[2] = 0xFF;
    for (int k = 3; k < 300; ++k) b[static_cast<size_t>(k)] = static_cast<uint8_t>(k * 7);
  }
  return b;
}

fx::Bytes dirsector(int index) {
  fx::Bytes b = fx::fill(Secsize, 0);
  if (index != 0) return b;
  const char* const names[] = {"README  TXT", "REPORT  DOC", "SETUP   EXE", "DATA    BIN"};
  for (int e = 0; e < 4; ++e) {
    std::string n = names[e];
    std::copy(n.begin(), n.end(), b.begin() + e * 32);
    b[static_cast<size_t>(e * 32 + 11)] = 0x20;
    b[static_cast<size_t>(e * 32 + 26)] = static_cast<uint8_t>(2 + e * 40);
  }
  return b;
}

// The contents of logical sector n and the encoding a dump program would choose.
fx::Sector logical(int n, Random& r) {
  fx::Sector s;
  s.size = Sizecode;
  if (n == 0) {
    s.data = bootsector(r);
    s.enc = fx::Enc::runs;
  } else if (n < 5) {
    s.data = fatsector((n - 1) % 2);
    s.enc = fx::Enc::runs;
  } else if (n < Datastart) {
    s.data = dirsector(n - 5);
    s.enc = n == 5 ? fx::Enc::runs : fx::Enc::pairs;
  } else if (n < Freestart) {
    switch (n / 37 % 3) {
      case 0:
        s.data = textsector(r);
        s.enc = fx::Enc::raw;
        break;
      case 1:
        s.data = binarysector(r);
        s.enc = fx::Enc::raw;
        break;
      default:
        s.data = fx::fill(Secsize, static_cast<uint8_t>(n % 2 ? 0x00 : 0xF6));
        s.enc = fx::Enc::pairs;
        break;
    }
  } else {
    s.flag = 0x10;  // not allocated: the dump leaves the data out, 0xE5 throughout
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "Use: mksample OUT.td0\n");
    return 2;
  }
  Random r;
  fx::Image img;
  img.compressed = true;
  img.h.ver = 0x15;
  img.h.den = 0x00;   // rate index 0 (LD), MFM
  img.h.dtyp = 0x01;  // 5.25
  img.h.tden = 0x00;  // single step
  img.h.dos = 1;      // only allocated sectors carry data
  img.h.side = Heads;
  img.hascomment = true;
  const uint8_t date[6] = {126, 2, 14, 9, 30, 5};  // 14/03/2026 9:30:05
  std::copy(date, date + 6, img.c.date);
  img.c.text = fx::text("KESTREL sample image") + fx::Bytes{0} +
               fx::text("40 cylinders, 2 sides, 9 sectors of 512 bytes");

  for (int cyl = 0; cyl < Cylinders; ++cyl) {
    for (int head = 0; head < Heads; ++head) {
      fx::Track t;
      t.cyl = static_cast<uint8_t>(cyl);
      t.side = static_cast<uint8_t>(head);
      for (int num = 1; num <= Spt; ++num) {
        fx::Sector s = logical((cyl * Heads + head) * Spt + num - 1, r);
        s.cyl = t.cyl;
        s.head = t.side;
        s.num = static_cast<uint8_t>(num);
        if (cyl == 17 && head == 0 && num == 5) s.flag |= 0x02;
        if (cyl == 30 && head == 0 && num == 1) s.flag |= 0x04;
        t.sectors.push_back(s);
        if (cyl == 23 && head == 1 && num == 3) t.sectors.push_back(s);
      }
      img.tracks.push_back(t);
    }
  }

  fx::Bytes out = fx::build(img);
  FILE* f = fopen(argv[1], "wb");
  if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
    fprintf(stderr, "mksample: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
