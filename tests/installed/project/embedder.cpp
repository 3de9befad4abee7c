// Links the installed library from C++ through kestrel.hpp: converts IMAGE and compares the
// output with EXPECTED; a damaged header must fail as KESTREL_FAILURE_HEADER, and the
// report of a run must be one JSON line. Status 1 on the first check that fails.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <kestrel/kestrel.hpp>
#include <vector>

namespace {

std::vector<uint8_t> slurp(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::vector<uint8_t> image = slurp(argv[1]);
  const std::vector<uint8_t> expected = slurp(argv[2]);
  kestrel::Options options;
  options.input = "sample.td0";
  kestrel::Converted c = kestrel::convert(image, options);
  check(c.status == 0 && c.image == expected, "the sample converts to the program's bytes");
  check(c.report.size() > 2 && c.report.front() == '{' && c.report.back() == '\n',
        "its report is one JSON line");
  check(c.findings.tracks.size() == 80 && c.findings.warnings.size() == 2 &&
            c.findings.warnings[0].kind == KESTREL_WARN_CRC &&
            c.findings.warnings[0].text == "CRC error (bad sector)",
        "its events gave every track and warning");

  image[2] ^= 0x01;
  c = kestrel::convert(image, options);
  check(c.failure == KESTREL_FAILURE_HEADER && c.message == "Header CRC failure",
        "a damaged header fails as KESTREL_FAILURE_HEADER");
  return 0;
}
