// Converts a TD0 image held in memory and prints the run's summary and its warnings from
// the report. Build: c++ -std=c++17 library.cpp -lkestrel -o library
#include <kestrel/kestrel.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: library IMAGE.td0\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});

  kestrel::Settings settings;  // the defaults of a command line without options
  settings.Iname = argv[1];
  kestrel::Report report;
  kestrel::Extras extras;
  extras.report = &report;
  kestrel::Result r = kestrel::convert(image.data(), image.size(), settings, extras);

  std::printf("%s: status %d, %zu bytes of QVR for %s\n", report.input.c_str(), r.status,
              r.qvr.size(), r.output.c_str());
  std::printf("%u tracks, %u sectors converted, %u removed\n", report.tracks_converted,
              report.sectors_converted, report.sectors_removed);
  for (const kestrel::ReportWarning& w : report.warnings)
    std::printf("cylinder %u head %u: %s\n", w.cylinder, w.head, w.text.c_str());
  if (report.failed) std::printf("failed: %s\n", report.error.c_str());
  return r.status == 0 ? 0 : 1;
}
