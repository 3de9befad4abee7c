// Writes the fuzz seed corpus and the regression images, all built with the fixture
// builder so every CRC is right unless a case is about a wrong one.
//
//   mkcorpus DIR   writes DIR/seed/<case>.in and DIR/regress/<case>.{td0,args,stdout,
//                  status,QVR.expected}
//
// A seed input is one option-set byte (see fuzz/convert_fuzz.cpp) followed by a TD0 image:
// valid images and one image for every fault, warning and removal case the reader and
// writer know. A regression image comes with the console bytes, exit status and QVR bytes
// that its run must give; they are composed here from the file layouts, not taken from a
// run. A regression case without a QVR file expects that no output file is left.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compress.h"
#include "fixture.h"

using namespace fx;

namespace {

std::string Outdir;  // DIR of the command line

void writefile(const std::string& path, const Bytes& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    exit(1);
  }
  if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

// Option sets of the fuzz target, by the value of the first input byte; withreport adds
// its check of the JSON report and the map.
enum Opts : uint8_t { none = 0, removal = 1, trace = 2, quiet = 3, withreport = 4 };

// A seed: the plain image, and its advanced-compression twin.
void seed(const std::string& name, Opts opts, const Bytes& image) {
  writefile(Outdir + "/seed/" + name + ".in", Bytes{opts} + image);
  if (image.size() >= 2 && image[0] == 'T' && image[1] == 'D')
    writefile(Outdir + "/seed/" + name + "-adv.in", Bytes{opts} + compressimage(image));
}

Bytes pairs(size_t n, uint8_t a, uint8_t b) {
  Bytes d;
  for (size_t k = 0; k < n; k += 2) d.push_back(a), d.push_back(b);
  return d;
}

Bytes counting(size_t n, uint8_t start = 0) {
  Bytes d;
  for (size_t k = 0; k < n; ++k) d.push_back(static_cast<uint8_t>(start + k * 7));
  return d;
}

Sector sec(uint8_t num, uint8_t size, const Bytes& data, Enc enc = Enc::raw, uint8_t flag = 0) {
  Sector s;
  s.num = num;
  s.size = size;
  s.data = data;
  s.enc = enc;
  s.flag = flag;
  return s;
}

// Bytes without repeats worth a match, from a fixed-seed xorshift generator.
Bytes noise(size_t n, uint32_t seed) {
  Bytes d;
  for (size_t k = 0; k < n; ++k) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    d.push_back(static_cast<uint8_t>(seed >> 24));
  }
  return d;
}

// Five tracks of eight 1 KiB sectors of noise: compressed, some 41,000 literal symbols,
// enough for the decoder to rebuild its tree (first at the 32,455th symbol).
Image noisy() {
  Image img;
  for (uint8_t c = 0; c < 5; ++c) {
    Track t;
    t.cyl = c;
    for (uint8_t k = 1; k <= 8; ++k) {
      t.sectors.push_back(sec(k, 3, noise(1024, 0x9E3779B9u * (8u * c + k))));
      t.sectors.back().cyl = c;
    }
    img.tracks.push_back(t);
  }
  return img;
}

// A two-track image with every encoding, used as the base of many seeds.
Image mixed() {
  Image img;
  Track t0;
  t0.sectors = {sec(1, 1, counting(256), Enc::raw), sec(2, 1, pairs(256, 0xE5, 0xF6), Enc::pairs),
                sec(3, 1, fill(256, 0x00), Enc::runs), sec(4, 1, counting(256, 3), Enc::runs)};
  Track t1 = t0;
  t1.side = 1;
  for (Sector& s : t1.sectors) s.head = 1;
  img.tracks = {t0, t1};
  return img;
}

void seeds() {
  // Valid images.
  seed("empty-image", none, build(Image{}));
  seed("mixed-encodings", none, build(mixed()));
  seed("mixed-encodings-removal", removal, build(mixed()));
  seed("mixed-encodings-trace", trace, build(mixed()));
  seed("mixed-encodings-quiet", quiet, build(mixed()));
  {
    Image img = mixed();
    img.hascomment = true;
    img.c.text = text("first line") + Bytes{0} + text("second\nline") + Bytes{0, 0};
    seed("comment", none, build(img));
    img.c.text = text("bytes <&\"'>") + Bytes{0x01, 0x1B, 0x7F, 0x9B, 0xE9, 0xFF, 0};
    seed("comment-report", withreport, build(img));
  }
  {
    Image img = mixed();
    img.h.den = 0x81;  // rate 1, FM
    img.tracks[1].side = 0x81;
    seed("fm-rate1", none, build(img));
  }
  {
    Image img = mixed();
    img.tracks[0].sectors[1].cyl = 7;   // cylinder map
    img.tracks[1].sectors[2].head = 0;  // head map
    seed("sector-maps", none, build(img));
  }
  {
    Image img = mixed();
    Track& t = img.tracks[0];
    t.sectors[0].flag = 0x10;  // dos
    t.sectors[1].flag = 0x20;  // no data
    t.sectors[2].flag = 0x06;  // deleted, CRC error
    t.sectors[3].flag = 0x40;  // no ID
    t.sectors[3].num = 1;      // duplicate
    t.sectors[3].head = 2;     // head not 0 or 1
    seed("flags-and-warnings", none, build(img));
    seed("flags-and-warnings-removal", removal, build(img));
    seed("flags-and-warnings-report", static_cast<Opts>(removal | withreport), build(img));
  }
  {
    Image img;
    Track t;
    for (uint8_t k = 0; k < 12; ++k) t.sectors.push_back(sec(k, 1, counting(256, k), Enc::pairs));
    t.sectors[5].num = 3;
    t.sectors[8].flag = 0x02;
    img.tracks = {t, t};
    seed("removal-by-number-flags-duplicates", removal, build(img));
  }
  {
    Image img;
    Track t;
    for (uint8_t k = 0; k < 8; ++k)
      t.sectors.push_back(sec(k, 6, pairs(8192, k, 0x5A), Enc::pairs));
    img.tracks = {t};
    seed("track-of-65536-bytes", trace, build(img));
  }
  {
    Image img;
    Track t;
    t.sectors = {sec(1, 2, {}, Enc::raw, 0x20)};
    img.tracks = {Track{}, t};  // a track of no sectors, then one without data
    seed("empty-track-and-no-data", none, build(img));
  }

  // Header and comment faults.
  {
    ImageHeader h;
    h.crcxor = 0x100;
    seed("header-crc-failure", none, header(h));
    h.sig0 = 'X';
    seed("header-crc-failure-no-signature", none, header(h));
    ImageHeader g;
    g.sig1 = 'x';
    seed("no-signature", none, header(g));
    ImageHeader r;
    r.den = 3;
    seed("unknown-data-rate", none, header(r));
  }
  {
    Image img = mixed();
    img.hascomment = true;
    img.c.text = text("text");
    img.c.crcxor = 1;
    seed("comment-crc-error", none, build(img));
    img.c.crcxor = 0;
    Bytes b = build(img);
    seed("comment-cut-in-text", none, Bytes(b.begin(), b.begin() + 12 + 10 + 2));
    seed("comment-cut-in-header", none, Bytes(b.begin(), b.begin() + 12 + 5));
  }

  // Track faults.
  seed("track-header-crc-error", none, header({}) + trackheader(0, 0, 0, 1) + endmarker());
  seed("unknown-track-side", none, header({}) + trackheader(0, 0, 2) + endmarker());
  seed("track-header-cut", none, header({}) + Bytes{9, 0});
  {
    Image img;
    Track t;
    t.sectors = {sec(1, 1, counting(256)), sec(2, 2, counting(512))};
    img.tracks = {t};
    seed("mixed-sector-sizes", none, build(img));
  }
  seed("unknown-sector-size", none,
       header({}) + trackheader(1, 0, 0) + sectorheader(0, 0, 1, 7, 0));
  seed("sector-header-cut", none, header({}) + trackheader(1, 0, 0) + Bytes{0, 0, 1});
  seed("data-header-cut", none,
       header({}) + trackheader(1, 0, 0) + sectorheader(0, 0, 1, 0, 0) + Bytes{5});
  seed("sector-data-cut-in-raw", none,
       header({}) + trackheader(1, 0, 0) + sectorheader(0, 0, 1, 0, 0) +
           datablock(0, counting(128)));
  seed("sector-data-cut-at-pair-count", none,
       header({}) + trackheader(1, 0, 0) + sectorheader(0, 0, 1, 0, 0) + Bytes{5, 0, 1, 2});
  seed("sector-data-cut-in-pattern", none,
       header({}) + trackheader(1, 0, 0) + sectorheader(0, 0, 1, 0, 0) +
           Bytes{7, 0, 2, 2, 32, 1, 2});
  seed("size-offset-mismatch", none,
       header({}) + trackheader(1, 0, 0) + sectorheader(0, 0, 1, 0, 0) +
           datablock(0, counting(128), 130) + endmarker());
  seed("unknown-data-mode", none,
       header({}) + trackheader(1, 0, 0) + sectorheader(0, 0, 1, 0, 0) +
           datablock(3, counting(128)));
  seed("unknown-run-length-code", none,
       header({}) + trackheader(1, 0, 0) + sectorheader(0, 0, 1, 6, 0) +
           datablock(2, Bytes{14, 1} + fill(16384, 1)));
  {
    Image img;
    Track t;
    for (uint8_t k = 0; k < 9; ++k) t.sectors.push_back(sec(k, 6, pairs(8192, k, 1), Enc::pairs));
    img.tracks = {t};
    seed("track-data-too-large", none, build(img));
  }
  seed("decoder-tree-rebuild", none, build(noisy()));
  seed("pair-fragment-past-sector-end", none,
       header({}) + trackheader(2, 0, 0) + sectorheader(0, 0, 1, 2, 0) +
           datablock(1, pair(300, 1, 2)) + sectorheader(0, 0, 2, 2, 0) +
           datablock(1, pair(256, 3, 4)) + endmarker());
}

// ---------------------------------------------------------------------------------------
// Regression images and their expected results
// ---------------------------------------------------------------------------------------
const std::string Desc = "TD 1.5 3.5 LD MFM S-step, 2 sides";  // default image header

Bytes qvrheader() { return text("QVR " + Desc + "\r\n\x1a"); }

// A track record of mode 5 (MFM, rate 0), cylinder 0, head 0, no maps; the data records
// are given whole.
Bytes trackrecord(const Bytes& nums, uint8_t size, const Bytes& records) {
  return Bytes{5, 0, 0, static_cast<uint8_t>(nums.size()), size} + nums + records;
}

// The data record of a sector of type 1.
Bytes record(const Bytes& data) {
  for (uint8_t b : data)
    if (b != data[0]) return Bytes{1} + data;
  return Bytes{2, data[0]};
}

struct Expect {
  std::vector<std::string> args;  // options after the image name
  std::string out;
  int status;
  bool hasqvr;
  Bytes qvr;
};

void regress(const std::string& name, const Bytes& image, const Expect& e) {
  if (image.size() > 1 << 20) abort();
  std::string base = Outdir + "/regress/" + name;
  writefile(base + ".td0", image);
  std::string args;
  for (const std::string& a : e.args) args += a + "\n";
  writefile(base + ".args", text(args));
  writefile(base + ".stdout", text(e.out));
  writefile(base + ".status", text(std::to_string(e.status) + "\n"));
  if (e.hasqvr) writefile(base + ".QVR.expected", e.qvr);
}

std::string summary(unsigned tracks, unsigned sectors) {
  return std::to_string(tracks) + " tracks, " + std::to_string(sectors) + " sectors converted.\n";
}

void regressions() {
  // Eight 8 KiB sectors fill the data area to its last byte; the trace line of the last
  // sector shows the end offset 65536.
  {
    Bytes img = header({}) + trackheader(8, 0, 0);
    Bytes nums, records;
    std::string trace;
    for (uint8_t k = 0; k < 8; ++k) {
      img = img + sectorheader(0, 0, k, 6, 0) + datablock(1, pair(4096, k, 0x5A));
      nums.push_back(k);
      records = records + record(pairs(8192, k, 0x5A));
      trace += " " + std::to_string(k) + " 1 " + std::to_string((k + 1) * 8192) + "\n";
    }
    img = img + endmarker();
    regress("track-of-65536-bytes-converts", img,
            {{"/D2"},
             Desc + "\n" + trace + summary(1, 8),
             0,
             true,
             qvrheader() + trackrecord(nums, 6, records)});

    // One pair more in the last sector would store the byte at 65,536.
    Bytes over = header({}) + trackheader(1, 0, 0) + sectorheader(0, 0, 1, 0, 0) +
                 datablock(1, pair(64, 1, 1)) + trackheader(8, 0, 0);
    for (uint8_t k = 0; k < 8; ++k)
      over = over + sectorheader(0, 0, k, 6, 0) + datablock(1, pair(k == 7 ? 4097 : 4096, k, 0x5A));
    over = over + endmarker();
    regress("pair-run-past-data-area-end-is-too-large", over,
            {{},
             Desc + "\nTrack data too large",
             255,
             true,
             qvrheader() + trackrecord({1}, 0, Bytes{2, 1})});
  }

  // Units that store nothing: 29,000 empty literal fragments and 1,000 pattern fragments
  // of repeat 0 before the data of one sector, 16,000 pair fragments of count 0 before
  // the data of the next. Each sector still fills, and each length count holds.
  {
    Bytes runs;
    for (int k = 0; k < 29000; ++k) runs = runs + literal({});
    for (int k = 0; k < 1000; ++k) runs = runs + pattern(1, 0, {0x77, 0x77});
    Bytes data = counting(128, 9);
    runs = runs + literal(data);
    Bytes prs;
    for (int k = 0; k < 16000; ++k) prs = prs + pair(0, 0x66, 0x66);
    prs = prs + pair(64, 0x12, 0x34);
    Bytes b = header({}) + trackheader(2, 0, 0) + sectorheader(0, 0, 1, 0, 0) + datablock(2, runs) +
              sectorheader(0, 0, 2, 0, 0) + datablock(1, prs) + endmarker();
    regress("long-runs-of-empty-fragments-convert", b,
            {{},
             Desc + "\n" + summary(1, 2),
             0,
             true,
             qvrheader() + trackrecord({1, 2}, 0, record(data) + record(pairs(128, 0x12, 0x34)))});
  }

  // A pattern of 8192 bytes (code 13, the largest) fills an 8 KiB sector at once.
  {
    Bytes data = counting(8192, 1);
    Bytes b = header({}) + trackheader(1, 0, 0) + sectorheader(0, 0, 1, 6, 0) +
              datablock(2, pattern(13, 1, data)) + endmarker();
    regress("pattern-of-8192-bytes-converts", b,
            {{},
             Desc + "\n" + summary(1, 1),
             0,
             true,
             qvrheader() + trackrecord({1}, 6, record(data))});
  }

  // Code 14 is refused before its repeat byte or pattern is read; the track before stays.
  {
    Bytes b = header({}) + trackheader(1, 0, 0) + sectorheader(0, 0, 1, 0, 0) +
              datablock(1, pair(64, 0xAB, 0xAB)) + trackheader(1, 1, 0) +
              sectorheader(1, 0, 1, 6, 0) + datablock(2, Bytes{14}) + endmarker();
    Bytes first = Bytes{5, 0, 0, 1, 0, 1, 2, 0xAB};
    regress("run-length-code-14-is-refused", b,
            {{}, Desc + "\nUnknown run-length code: 0e\n", 255, true, qvrheader() + first});
  }

  // An unknown method ends the run as a fatal error does.
  {
    Bytes b = header({}) + trackheader(1, 0, 0) + sectorheader(0, 0, 1, 0, 0) +
              datablock(3, counting(128)) + endmarker();
    regress("data-mode-3-ends-the-run", b,
            {{"/Q"}, "Unknown data mode: 03\n", 255, true, qvrheader()});
  }

  // A pair fragment of 300 pairs fills a 512-byte sector and leaves 88 bytes behind it;
  // the next sector begins after them.
  {
    Bytes b = header({}) + trackheader(2, 0, 0) + sectorheader(0, 0, 1, 2, 0) +
              datablock(1, pair(300, 1, 2)) + sectorheader(0, 0, 2, 2, 0) +
              datablock(1, pair(256, 3, 4)) + endmarker();
    regress("pair-fragment-past-sector-end-keeps-surplus", b,
            {{"/D2"},
             Desc + "\n 0 1 600\n 1 1 1112\n" + summary(1, 2),
             0,
             true,
             qvrheader() +
                 trackrecord({1, 2}, 2, record(pairs(512, 1, 2)) + record(pairs(512, 3, 4)))});
  }

  // The compressed twin of an image whose decoding rebuilds the tree converts as the
  // plain image does.
  {
    Image img = noisy();
    Bytes qvr = text("QVR " + Desc + " ADV\r\n\x1a");
    for (const Track& t : img.tracks) {
      qvr = qvr + Bytes{5, t.cyl, 0, 8, 3};
      for (const Sector& s : t.sectors) qvr.push_back(s.num);
      for (const Sector& s : t.sectors) qvr = qvr + record(s.data);
    }
    regress("decoder-tree-rebuild-converts", compressimage(build(img)),
            {{}, Desc + " ADV\n" + summary(5, 40), 0, true, qvr});
  }

  // The end of the input inside the comment text: what came before stays.
  {
    Image img;
    img.hascomment = true;
    img.c.text = text("ab") + Bytes{0} + text("cd");
    Bytes b = build(img);
    b.resize(12 + 10 + 4);  // "ab", the zero byte, "c"
    regress("comment-cut-in-text-keeps-what-came-before", b,
            {{},
             Desc + " 5/03/1998 12:34:56\nab\ncEOF reading comment",
             255,
             true,
             text("QVR " + Desc + " 5/03/1998 12:34:56\r\nab\r\nc")});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: mkcorpus DIR\n");
    return 2;
  }
  Outdir = argv[1];
  mkdir(Outdir.c_str(), 0777);
  mkdir((Outdir + "/seed").c_str(), 0777);
  mkdir((Outdir + "/regress").c_str(), 0777);
  seeds();
  regressions();
  return 0;
}
