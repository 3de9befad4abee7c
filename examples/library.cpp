// Converts a TD0 image held in memory and prints the run's summary, its warnings and what
// ended it.
// Build: c++ -std=c++17 library.cpp $(pkg-config --cflags --libs kestrel) -o library
#include <cstdio>
#include <fstream>
#include <iterator>
#include <kestrel/kestrel.hpp>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: library IMAGE.td0\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});

  kestrel::Options options;  // the defaults of a command line without options
  options.input = argv[1];
  kestrel::Converted c = kestrel::convert(image, options);

  std::printf("%s: status %d, %zu bytes of QVR for %s\n", c.input.c_str(), c.status, c.image.size(),
              c.output.c_str());
  std::printf("%u tracks, %u sectors converted, %u removed\n", c.tracks, c.sectors, c.removed);
  for (const kestrel::Warning& w : c.findings.warnings)
    std::printf("cylinder %u head %u: %s\n", w.cylinder, w.head, w.text.c_str());
  if (c.status)
    std::printf("failed (%s): %s\n", kestrel_failure_name(c.failure), c.message.c_str());
  return c.status == 0 ? 0 : 1;
}
