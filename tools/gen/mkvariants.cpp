// Writes many small TD0 images for make compare: valid ones and damaged ones, each in
// plain form and as its compressed twin. The same count and seed give the same files on
// every machine (own generator, no library distributions).
//
// Use: mkvariants DIR COUNT SEED
//   DIR/vNNNNN.td0       variant N, plain
//   DIR/vNNNNN-adv.td0   its compressed twin (damage that cuts or flips bytes is applied
//                        to each form on its own)
//   DIR/cut-a.td0, DIR/cut-a-adv.td0, DIR/cut-b.td0, DIR/cut-b-adv.td0
//                        two fixed images whose every prefix the compare script runs
//
// What varies: the header (rate, FM bit, drive type, stepping, sides, version, signature,
// CRC), the comment (lines, date, CRC), the tracks (count, cylinder, head, FM bit, empty
// tracks, header CRC and side bits) and the sectors (numbers with duplicates and high
// numbers, cylinder and head maps, heads above 1, size codes including invalid ones,
// status flags, contents, the three encodings, wrong data lengths and unknown methods),
// and at the end the image may be cut, lose its end marker, carry bytes after it or have
// one byte changed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compress.h"
#include "fixture.h"

using fx::Bytes;
using fx::operator+;

namespace {

// splitmix64: a fixed sequence for a given seed.
struct Random {
  uint64_t s;          // current state
  unsigned harsh = 0;  // percentage of sectors and tracks of the current image to damage
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return n ? static_cast<unsigned>(next() % n) : 0; }
  bool chance(unsigned percent) { return below(100) < percent; }
  uint8_t byte() { return static_cast<uint8_t>(next()); }
  template <class T, size_t N>
  T pick(const T (&a)[N]) {
    return a[below(N)];
  }
};

const char* const Lines[] = {
    "Backup of the system disk",
    "",
    "Side B: utilities",
    "KESTREL test image",
    "a line of exactly forty characters here.",
    "\t tabs and  spaces ",
    "line\rwith CR",
};

// The contents of one sector: one fill byte, a repeated pair, text, or noise.
Bytes contents(Random& r, size_t n) {
  Bytes b(n);
  switch (r.below(5)) {
    case 0:
      b.assign(n, r.chance(50) ? 0xE5 : r.byte());
      break;
    case 1: {
      uint8_t x = r.byte(), y = r.byte();
      for (size_t i = 0; i < n; ++i) b[i] = i % 2 ? y : x;
      break;
    }
    case 2: {
      std::string t = "DATA RECORD ";
      for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(t[i % t.size()]);
      break;
    }
    case 3: {
      uint8_t x = r.byte();
      for (size_t i = 0; i < n; ++i) b[i] = i < n / 2 ? x : r.byte();
      break;
    }
    default:
      for (auto& c : b) c = r.byte();
  }
  return b;
}

// One sector record, possibly damaged in its data block.
Bytes sectorrecord(Random& r, uint8_t cyl, uint8_t head, uint8_t num, uint8_t size) {
  static constexpr uint8_t Flags[] = {0x02, 0x04, 0x10, 0x20, 0x40, 0x01,
                                      0x08, 0x80, 0x30, 0x12, 0x06, 0x42};
  uint8_t flag = r.chance(75) ? 0 : r.chance(85) ? r.pick(Flags) : r.byte();
  uint8_t scyl = r.chance(8) ? static_cast<uint8_t>(cyl + 1 + r.below(3)) : cyl;
  uint8_t shead = r.chance(8) ? static_cast<uint8_t>(head ^ 1) : head;
  if (r.chance(3)) shead = static_cast<uint8_t>(2 + r.below(3));
  uint8_t crc = r.chance(10) ? r.byte() : 0;
  Bytes b = fx::sectorheader(scyl, shead, num, size, flag, crc);
  if (flag & 0x30) return b;
  if (size > 6) return b + fx::datablock(0, fx::fill(128, 0x11));  // never read past the size
  Bytes data = contents(r, size_t{128} << size);
  uint8_t method = static_cast<uint8_t>(r.below(3));
  Bytes enc = fx::encode(data, method == 0   ? fx::Enc::raw
                               : method == 1 ? fx::Enc::pairs
                                             : fx::Enc::runs);
  int offset = -1;
  // Below 9 is damage: about harsh percent of the sectors.
  unsigned damage = r.harsh ? r.below(900 / r.harsh) : 100;
  if (damage < 3) {
    offset = static_cast<int>(enc.size()) + 1 + (r.chance(50) ? 1 : -1);  // length mismatch
  } else if (damage < 5) {
    method = static_cast<uint8_t>(3 + r.below(253));  // unknown method
  } else if (damage < 7 && method == 2) {
    enc = fx::pattern(static_cast<uint8_t>(14 + r.below(242)), 1, fx::fill(4, 0)) + enc;
  } else if (damage < 9 && method == 1) {
    enc = fx::pair(static_cast<uint16_t>(r.below(5000)), r.byte(), r.byte()) + enc;  // overrun
  }
  return b + fx::datablock(method, enc, offset);
}

Bytes track(Random& r, uint8_t cyl, uint8_t head) {
  unsigned nsec = r.chance(6) ? 0 : 1 + r.below(r.chance(20) ? 18 : 9);
  uint8_t size = static_cast<uint8_t>(r.chance(90) ? r.below(4) : r.below(7));
  bool mixed = r.chance(r.harsh / 3);
  uint8_t side = head;
  if (r.chance(8)) side |= 0x80;
  if (r.chance(r.harsh / 5)) side |= static_cast<uint8_t>(2 << r.below(6));  // unknown side bits
  std::vector<uint8_t> nums;
  uint8_t first = r.chance(85) ? 1 : static_cast<uint8_t>(r.below(256));
  for (unsigned i = 0; i < nsec; ++i) nums.push_back(static_cast<uint8_t>(first + i));
  if (r.chance(25))  // interleave
    for (unsigned i = 0; i + 1 < nsec; i += 2) std::swap(nums[i], nums[i + 1]);
  if (nsec > 1 && r.chance(15)) nums[1 + r.below(nsec - 1)] = nums[r.below(nsec - 1)];
  if (nsec > 0 && r.chance(5)) nums[r.below(nsec)] = static_cast<uint8_t>(0x80 + r.below(128));
  Bytes b = fx::trackheader(static_cast<uint8_t>(nsec), cyl, side, r.chance(r.harsh / 5) ? 1 : 0);
  for (unsigned i = 0; i < nsec; ++i) {
    uint8_t s = mixed ? static_cast<uint8_t>(r.below(4)) : size;
    if (r.chance(r.harsh / 9)) s = static_cast<uint8_t>(7 + r.below(249));
    b = b + sectorrecord(r, cyl, head, nums[i], s);
  }
  return b;
}

// A variant in plain form; `cut` and `flip` say what to do to both forms afterwards.
struct Variant {
  Bytes plain;        // the plain image
  int cut = -1;       // percentage of the image to keep, or -1
  bool flip = false;  // change one byte after the header
  bool badsig = false;
  uint8_t sig[2] = {0, 0};  // the signature of a bad-signature variant
};

Variant variant(Random& r) {
  static constexpr uint8_t Versions[] = {0x10, 0x11, 0x15, 0x20, 0x21};
  Variant v;
  r.harsh = r.chance(30) ? 9 + r.below(12) : 0;
  fx::ImageHeader h;
  h.ver = r.chance(90) ? r.pick(Versions) : r.byte();
  h.den = static_cast<uint8_t>(r.chance(95) ? r.below(3) : r.below(128));
  if (r.chance(12)) h.den |= 0x80;
  h.dtyp = static_cast<uint8_t>(r.chance(90) ? 1 + r.below(6) : r.byte());
  h.tden = static_cast<uint8_t>(r.below(4));
  h.dos = r.chance(20) ? 1 : 0;
  h.side = static_cast<uint8_t>(r.chance(90) ? 1 + r.below(2) : r.byte());
  h.seq = r.chance(5) ? r.byte() : 0;
  if (r.chance(3)) h.crcxor = 1 + static_cast<int>(r.below(0xFFFF));
  bool comment = r.chance(35);
  if (comment) h.tden |= 0x80;
  Bytes b = fx::header(h);
  if (comment) {
    fx::Comment c;
    if (r.chance(20))
      for (auto& d : c.date) d = r.byte();
    unsigned lines = r.below(4);
    for (unsigned i = 0; i < lines; ++i) {
      if (i) c.text.push_back(0);
      c.text = c.text + fx::text(r.pick(Lines));
    }
    if (r.chance(10)) c.text.push_back(0);
    if (r.chance(5)) c.crcxor = 1;
    b = b + fx::comment(c);
  }
  unsigned ntracks = r.below(r.chance(20) ? 16 : 6);
  unsigned heads = h.side == 1 ? 1 : 2;
  for (unsigned t = 0; t < ntracks; ++t)
    b = b + track(r, static_cast<uint8_t>(t / heads), static_cast<uint8_t>(t % heads));
  if (r.chance(93)) b = b + fx::endmarker();
  if (r.chance(5)) b = b + fx::fill(1 + r.below(40), r.byte());
  v.plain = b;
  unsigned damage = r.below(100);
  if (damage < 12) v.cut = static_cast<int>(r.below(100));
  if (damage >= 12 && damage < 18) v.flip = true;
  if (damage >= 18 && damage < 21) {
    static constexpr uint8_t Sigs[][2] = {{'X', 'Y'}, {'t', 'D'}, {'T', 'd'}, {'d', 't'}};
    const uint8_t* s = Sigs[r.below(4)];
    v.badsig = true;
    v.sig[0] = s[0];
    v.sig[1] = s[1];
  }
  return v;
}

void damage(Random& r, const Variant& v, Bytes& b) {
  if (v.badsig) {
    b[0] = v.sig[0];
    b[1] = v.sig[1];
  }
  if (v.flip && b.size() > 12)
    b[12 + r.below(static_cast<unsigned>(b.size() - 12))] ^= r.byte() | 1;
  if (v.cut >= 0) b.resize(b.size() * static_cast<size_t>(v.cut) / 100);
}

bool save(const std::string& path, const Bytes& b) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  return fclose(f) == 0 && ok;
}

// The two images cut at every length: a comment, mixed encodings, flags, duplicates and a
// head map (a), and two sides of FM tracks with a CRC warning (b).
fx::Image cutimage(bool second) {
  fx::Image img;
  if (!second) {
    img.hascomment = true;
    img.c.text = fx::text("cut") + fx::Bytes{0} + fx::text("here");
    fx::Track t0{0, 0, {}};
    t0.sectors.push_back({0, 0, 1, 1, 0, fx::fill(256, 0xE5), fx::Enc::raw});
    t0.sectors.push_back({0, 0, 2, 1, 0x02, fx::text(std::string(256, 'A')), fx::Enc::pairs});
    t0.sectors.push_back({0, 0, 2, 1, 0, fx::fill(256, 0x00), fx::Enc::runs});
    t0.sectors.push_back({0, 2, 3, 1, 0x20, {}, fx::Enc::raw});
    fx::Track t1{1, 0, {}};
    Bytes mixed(128);
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<uint8_t>(i * 7);
    t1.sectors.push_back({1, 0, 1, 0, 0, mixed, fx::Enc::runs});
    t1.sectors.push_back({1, 0, 2, 0, 0x10, {}, fx::Enc::raw});
    img.tracks = {t0, fx::Track{0, 1, {}}, t1};
  } else {
    img.h.den = 0x80;
    img.h.side = 2;
    for (uint8_t t = 0; t < 4; ++t) {
      fx::Track tr{static_cast<uint8_t>(t / 2), static_cast<uint8_t>(0x80 | (t % 2)), {}};
      for (uint8_t s = 1; s <= 3; ++s)
        tr.sectors.push_back({tr.cyl, static_cast<uint8_t>(t % 2), s, 0,
                              static_cast<uint8_t>(s == 2 && t == 1 ? 0x02 : 0),
                              fx::fill(128, static_cast<uint8_t>(t * 16 + s)), fx::Enc::pairs});
      img.tracks.push_back(tr);
    }
  }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "use: mkvariants DIR COUNT SEED\n");
    return 2;
  }
  std::string dir = argv[1];
  long count = strtol(argv[2], nullptr, 10);
  Random r{strtoull(argv[3], nullptr, 10)};
  for (long k = 0; k < count; ++k) {
    Variant v = variant(r);
    Bytes plain = v.plain, adv = fx::compressimage(v.plain);
    damage(r, v, plain);
    damage(r, v, adv);
    char name[32];
    snprintf(name, sizeof name, "/v%05ld", k);
    if (!save(dir + name + ".td0", plain) || !save(dir + name + "-adv.td0", adv)) {
      perror((dir + name).c_str());
      return 1;
    }
  }
  for (int i = 0; i < 2; ++i) {
    fx::Image img = cutimage(i == 1);
    std::string base = dir + (i ? "/cut-b" : "/cut-a");
    Bytes plain = fx::build(img);
    if (!save(base + ".td0", plain) || !save(base + "-adv.td0", fx::compressimage(plain))) {
      perror(base.c_str());
      return 1;
    }
  }
  return 0;
}
