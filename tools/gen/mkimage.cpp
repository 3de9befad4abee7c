// Writes a large TD0 image for the hardening and performance work: N MiB of sector data
// in tracks of 18 sectors of 512 bytes (the last track takes what is left), head =
// track AND 1 and cylinder = track / 2 mod 256, so cylinder numbers repeat after 512
// tracks. Contents (text, fill, binary, repeated words, half fill and half text) and the
// three encodings vary from sector to sector, and every run writes the same bytes. The
// image goes out track by track, through the compressor with --compressed, and is never
// held whole.
//
// Use: mkimage N OUT.td0 [--compressed] [--content=KIND] [--worst=KIND]
//
// Contents (--content=KIND; the sector kinds below that the image takes, in turn):
//   mixed   all six (the default)
//   text    text, stored raw and in literal fragments
//   random  binary, stored raw
//   runs    fill bytes and repeated words in pair fragments
//
// Worst cases for the limits measurements (--worst=KIND):
//   pairs8k      tracks of eight 8 KiB sectors, each one pair fragment of two different
//                bytes: the most QVR bytes per image byte (N MiB of sector data)
//   emptyfrags   128-byte sectors, each led by 30,000 empty literal fragments: the most
//                decoding per stored byte (N MiB of image, not of data)
//   zerocomment  a comment of 65,535 zero bytes and no track (N is ignored)
//   nodata       tracks of 254 sectors without data, all at cylinder 0 head 0: the most
//                records per image byte (N MiB of image; 15 gives some 10,000 tracks)
//   notracks     tracks without sector records, all at cylinder 0 head 0: the most tracks
//                per image byte (N MiB of image: 262,144 tracks a MiB)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compress.h"
#include "fixture.h"

namespace {

constexpr int Spt = 18;                               // sectors a full track
constexpr int Secsize = 512;                          // bytes a sector
constexpr uint8_t Sizecode = 2;                       // 128 << 2 = 512
constexpr uint64_t Secpermib = (1u << 20) / Secsize;  // sectors in one MiB of data

// A fixed-seed generator, so that the image is the same on every run.
struct Random {
  uint64_t s = 0x9E3779B97F4A7C15ull;  // current state
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 32);
  }
};

const char* const Words[] = {
    "alpha", "track", "sector", "image", "data",  "copy", "disk",   "format", "head",
    "index", "gap",   "mark",   "clock", "drive", "step", "rate",   "file",   "table",
    "entry", "value", "record", "block", "byte",  "word", "header", "length", "check",
};

void puttext(fx::Bytes& b, size_t from, size_t to, Random& r) {
  size_t k = from;
  while (k < to) {
    const char* w = Words[r.next() % (sizeof Words / sizeof Words[0])];
    for (; *w && k < to; ++w) b[k++] = static_cast<uint8_t>(*w);
    if (k < to) b[k++] = r.next() % 9 ? ' ' : '\n';
  }
}

enum class Content { mixed, text, random, runs };

// The contents of global sector k and the encoding it is stored with.
fx::Sector makesector(uint64_t k, Random& r, Content content) {
  fx::Sector s;
  s.size = Sizecode;
  s.data.assign(Secsize, 0);
  uint64_t kind = (k * 7 + k / Spt) % 6;
  if (content == Content::text) kind %= 2;
  if (content == Content::random) kind = 3;
  if (content == Content::runs) kind = kind % 2 ? 2 : 4;
  switch (kind) {
    case 0:  // text, stored raw
      puttext(s.data, 0, Secsize, r);
      s.enc = fx::Enc::raw;
      break;
    case 1:  // text in literal fragments
      puttext(s.data, 0, Secsize, r);
      s.enc = fx::Enc::runs;
      break;
    case 2:  // a fill byte in one pair fragment
      memset(s.data.data(), static_cast<int>(r.next() & 0xFF), Secsize);
      s.enc = fx::Enc::pairs;
      break;
    case 3:  // binary, stored raw
      for (auto& v : s.data) v = static_cast<uint8_t>(r.next());
      s.enc = fx::Enc::raw;
      break;
    case 4: {  // a repeated 2-byte word in few pair fragments
      uint8_t a = static_cast<uint8_t>(r.next()), b = static_cast<uint8_t>(r.next());
      for (size_t i = 0; i < Secsize; i += 2) {
        s.data[i] = a;
        s.data[i + 1] = i < Secsize / 2 ? b : static_cast<uint8_t>(b ^ 0x5A);
      }
      s.enc = fx::Enc::pairs;
      break;
    }
    default:  // half fill, half text: a pattern fragment and literal fragments
      memset(s.data.data(), 0xF6, Secsize / 2);
      puttext(s.data, Secsize / 2, Secsize, r);
      s.enc = fx::Enc::runs;
      break;
  }
  return s;
}

// One track of a worst case (see above); adds what N counts of it to `count`.
fx::Bytes worsttrack(const std::string& kind, uint64_t track, uint64_t& count) {
  using fx::operator+;
  uint8_t cyl = static_cast<uint8_t>(track / 2 % 256), side = static_cast<uint8_t>(track & 1);
  fx::Bytes tb;
  if (kind == "pairs8k") {
    tb = fx::trackheader(8, cyl, side);
    for (uint8_t num = 1; num <= 8; ++num)
      tb = tb + fx::sectorheader(cyl, side, num, 6, 0) +
           fx::datablock(1, fx::pair(4096, num, static_cast<uint8_t>(num ^ 0xA5)));
    count += 65536;
  } else if (kind == "nodata") {
    tb = fx::trackheader(254, 0, 0);
    for (unsigned num = 1; num <= 254; ++num)
      tb = tb + fx::sectorheader(0, 0, static_cast<uint8_t>(num), 2, 0x20);
    count += tb.size();
  } else if (kind == "notracks") {
    tb = fx::trackheader(0, 0, 0);
    count += tb.size();
  } else {
    fx::Bytes enc;
    enc.reserve(60000 + 130);
    for (int k = 0; k < 30000; ++k) enc.push_back(0), enc.push_back(0);
    enc = enc + fx::literal(fx::fill(128, static_cast<uint8_t>(track)));
    tb = fx::trackheader(1, cyl, side) + fx::sectorheader(cyl, side, 1, 0, 0) +
         fx::datablock(2, enc);
    count += tb.size();
  }
  return tb;
}

struct Output {
  FILE* f;           // the image being written
  const char* name;  // its name, for the error message
  void write(const fx::Bytes& b) {
    if (!b.empty() && fwrite(b.data(), 1, b.size(), f) != b.size()) {
      fprintf(stderr, "mkimage: cannot write %s\n", name);
      exit(1);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool compressed = false, bad = argc < 3;
  std::string worst;
  Content content = Content::mixed;
  for (int a = 3; a < argc; ++a) {
    if (strcmp(argv[a], "--compressed") == 0)
      compressed = true;
    else if (strcmp(argv[a], "--content=mixed") == 0)
      content = Content::mixed;
    else if (strcmp(argv[a], "--content=text") == 0)
      content = Content::text;
    else if (strcmp(argv[a], "--content=random") == 0)
      content = Content::random;
    else if (strcmp(argv[a], "--content=runs") == 0)
      content = Content::runs;
    else if (strncmp(argv[a], "--worst=", 8) == 0)
      worst = argv[a] + 8;
    else
      bad = true;
  }
  if (!worst.empty() && worst != "pairs8k" && worst != "emptyfrags" && worst != "zerocomment" &&
      worst != "nodata" && worst != "notracks")
    bad = true;
  char* end = nullptr;
  unsigned long mib = argc >= 3 ? strtoul(argv[1], &end, 10) : 0;
  if (bad || !end || *end || end == argv[1] || mib > 65536) {
    fprintf(stderr,
            "Use: mkimage N OUT.td0 [--compressed] [--content=mixed|text|random|runs]\n"
            "                       [--worst=pairs8k|emptyfrags|zerocomment|nodata|notracks]\n"
            "     (N MiB of sector data)\n");
    return 2;
  }
  Output out{fopen(argv[2], "wb"), argv[2]};
  if (!out.f) {
    fprintf(stderr, "mkimage: cannot create %s\n", argv[2]);
    return 1;
  }
  static char buf[1 << 20];
  setvbuf(out.f, buf, _IOFBF, sizeof buf);

  fx::ImageHeader h;
  h.den = 0x02;   // rate index 2 (HD), MFM
  h.dtyp = 0x04;  // 3.5
  h.side = 2;
  if (worst == "zerocomment") h.tden |= 0x80;
  fx::Bytes head = fx::header(h);
  out.write(compressed ? fx::compressedheader(head) : head);

  fx::Compressor c;
  auto emit = [&](const fx::Bytes& b) {
    if (!compressed) return out.write(b);
    c.put(b);
    out.write(c.take());
  };

  Random r;
  uint64_t total = mib * Secpermib;
  if (worst == "zerocomment") {
    fx::Comment c;
    c.text = fx::fill(65535, 0);
    emit(fx::comment(c));
    total = 0;
  } else if (!worst.empty()) {
    for (uint64_t count = 0, track = 0; count < (uint64_t{mib} << 20); ++track)
      emit(worsttrack(worst, track, count));
    total = 0;
  }
  for (uint64_t k = 0, track = 0; k < total; ++track) {
    int n = static_cast<int>(total - k < Spt ? total - k : Spt);
    uint8_t cyl = static_cast<uint8_t>(track / 2 % 256), side = static_cast<uint8_t>(track & 1);
    fx::Bytes tb = fx::trackheader(static_cast<uint8_t>(n), cyl, side);
    for (int num = 1; num <= n; ++num, ++k) {
      fx::Sector s = makesector(k, r, content);
      s.cyl = cyl;
      s.head = side;
      s.num = static_cast<uint8_t>(num);
      fx::Bytes sb = fx::sector(s);
      tb.insert(tb.end(), sb.begin(), sb.end());
    }
    emit(tb);
  }
  emit(fx::endmarker());
  if (compressed) out.write(c.finish());
  if (fclose(out.f) != 0) {
    fprintf(stderr, "mkimage: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
