// Writes a collection of floppy-size TD0 images for the batch measurement of make bench:
// COUNT images of 80 cylinders, 2 heads and 18 sectors of 512 bytes (1,474,560 bytes of
// sector data each), every second one compressed. Sector contents (text, fill bytes,
// binary, a repeated word) and encodings vary with the image and the sector, and the same
// arguments always write the same bytes.
//
// Use: mkfloppies DIR COUNT      (writes DIR/disk000.td0 ...; DIR must exist)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compress.h"
#include "fixture.h"

namespace {

constexpr int Cylinders = 80;    // cylinders of a 1.44 MB floppy
constexpr int Heads = 2;         // heads
constexpr int Spt = 18;          // sectors a track
constexpr int Secsize = 512;     // bytes a sector
constexpr uint8_t Sizecode = 2;  // 128 << 2 = 512

// A fixed-seed generator.
struct Random {
  uint64_t s;  // current state, never 0
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 32);
  }
};

fx::Sector makesector(Random& r) {
  static const char Text[] = "the quick brown fox jumps over the lazy disk drive\r\n";
  fx::Sector s;
  s.size = Sizecode;
  s.data.assign(Secsize, 0);
  switch (r.next() % 4) {
    case 0:  // text
      for (int i = 0; i < Secsize; ++i)
        s.data[i] = static_cast<uint8_t>(Text[i % (sizeof Text - 1)]);
      s.enc = r.next() % 2 ? fx::Enc::raw : fx::Enc::runs;
      break;
    case 1:  // one fill byte, as a formatted and unused sector holds it
      memset(s.data.data(), r.next() % 2 ? 0xE5 : 0xF6, Secsize);
      s.enc = fx::Enc::pairs;
      break;
    case 2:  // binary
      for (auto& v : s.data) v = static_cast<uint8_t>(r.next());
      s.enc = fx::Enc::raw;
      break;
    default: {  // a repeated word
      uint8_t a = static_cast<uint8_t>(r.next()), b = static_cast<uint8_t>(r.next());
      for (int i = 0; i < Secsize; i += 2) s.data[i] = a, s.data[i + 1] = b;
      s.enc = fx::Enc::pairs;
      break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  unsigned long count = argc == 3 ? strtoul(argv[2], &end, 10) : 0;
  if (argc != 3 || !end || *end || count == 0 || count > 100000) {
    fprintf(stderr, "Use: mkfloppies DIR COUNT\n");
    return 2;
  }
  for (unsigned long k = 0; k < count; ++k) {
    fx::Image img;
    img.h.den = 0x02;   // rate index 2 (HD), MFM
    img.h.dtyp = 0x04;  // 3.5
    img.compressed = k % 2 == 1;
    Random r{0x9E3779B97F4A7C15ull ^ (k + 1) * 0xBF58476D1CE4E5B9ull};
    for (int c = 0; c < Cylinders; ++c)
      for (int h = 0; h < Heads; ++h) {
        fx::Track t{static_cast<uint8_t>(c), static_cast<uint8_t>(h), {}};
        for (int n = 1; n <= Spt; ++n) {
          fx::Sector s = makesector(r);
          s.cyl = static_cast<uint8_t>(c);
          s.head = static_cast<uint8_t>(h);
          s.num = static_cast<uint8_t>(n);
          t.sectors.push_back(s);
        }
        img.tracks.push_back(t);
      }
    fx::Bytes b = fx::build(img);
    char name[32];
    snprintf(name, sizeof name, "/disk%03lu.td0", k);
    std::string path = argv[1] + std::string(name);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(b.data(), 1, b.size(), f) != b.size() || fclose(f) != 0) {
      fprintf(stderr, "mkfloppies: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
