// Wraps a raw sector image (as file-system tools write one) into a TD0 image, the way the
// raw-image tests build theirs.
//
// Use: mktd0 RAW OUT.td0 [--cylinders=N] [--heads=N] [--sectors=N] [--first=N] [--size=CODE]
//            [--interleave=N] [--shuffle] [--rate=N] [--compressed] [--comment=TEXT]
//
// Without --cylinders, --heads and --sectors the geometry of a floppy of RAW's size is
// taken (160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M; 1.2M and 1.44M at data rate 2).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "rawdisk.h"

namespace {

struct Floppy {
  size_t bytes;
  unsigned cylinders, heads, sectors;
  uint8_t rate;
};
constexpr Floppy Floppies[] = {
    {163840, 40, 1, 8, 0}, {184320, 40, 1, 9, 0},   {327680, 40, 2, 8, 0},   {368640, 40, 2, 9, 0},
    {737280, 80, 2, 9, 0}, {1228800, 80, 2, 15, 2}, {1474560, 80, 2, 18, 2},
};

const char* value(const char* arg, const char* name) {
  size_t n = strlen(name);
  return strncmp(arg, name, n) == 0 && arg[n] == '=' ? arg + n + 1 : nullptr;
}

int usage() {
  fprintf(stderr,
          "use: mktd0 RAW OUT.td0 [--cylinders=N] [--heads=N] [--sectors=N] [--first=N]\n"
          "           [--size=CODE] [--interleave=N] [--shuffle] [--rate=N] [--compressed]\n"
          "           [--comment=TEXT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "mktd0: can't read %s\n", argv[1]);
    return 1;
  }
  fx::Bytes raw((std::istreambuf_iterator<char>(in)), {});
  fx::Rawdisk d;
  bool given = false;
  for (const Floppy& f : Floppies)
    if (f.bytes == raw.size()) {
      d.cylinders = f.cylinders;
      d.heads = f.heads;
      d.sectors = f.sectors;
      d.rate = f.rate;
      given = true;
    }
  for (int a = 3; a < argc; ++a) {
    const char* v;
    if ((v = value(argv[a], "--cylinders"))) {
      d.cylinders = static_cast<unsigned>(atoi(v));
      given = true;
    } else if ((v = value(argv[a], "--heads"))) {
      d.heads = static_cast<unsigned>(atoi(v));
    } else if ((v = value(argv[a], "--sectors"))) {
      d.sectors = static_cast<unsigned>(atoi(v));
    } else if ((v = value(argv[a], "--first"))) {
      d.first = static_cast<unsigned>(atoi(v));
    } else if ((v = value(argv[a], "--size"))) {
      d.size = static_cast<uint8_t>(atoi(v));
    } else if ((v = value(argv[a], "--interleave"))) {
      d.interleave = static_cast<unsigned>(atoi(v));
    } else if ((v = value(argv[a], "--rate"))) {
      d.rate = static_cast<uint8_t>(atoi(v));
    } else if ((v = value(argv[a], "--comment"))) {
      d.comment = v;
    } else if (strcmp(argv[a], "--shuffle") == 0) {
      d.shuffle = true;
    } else if (strcmp(argv[a], "--compressed") == 0) {
      d.compressed = true;
    } else {
      return usage();
    }
  }
  const size_t want = size_t{d.cylinders} * d.heads * d.sectors * (size_t{128} << d.size);
  if (!given || d.size > 6 || d.interleave == 0 || d.sectors == 0 || want != raw.size()) {
    fprintf(stderr, "mktd0: %s: %zu bytes is not the size of the geometry\n", argv[1], raw.size());
    return 1;
  }
  fx::Bytes td0 = fx::wraptd0(raw, d);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(td0.data()), static_cast<std::streamsize>(td0.size()));
  if (!out.flush()) {
    fprintf(stderr, "mktd0: can't write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
