// The kestrel command: reads its command line, then converts one image from a file to a
// file, printing on standard output.
#include <cstdio>
#include <memory>

#include "cli/files.h"
#include "kestrel/kestrel.h"

int main(int argc, char** argv) {
  kestrel::Parsed p = kestrel::parse(argc, argv);
  if (!p.run) {
    fwrite(p.console.data(), 1, p.console.size(), stdout);
    return p.status;
  }
  auto files = std::make_unique<cli::Files>();
  kestrel::Outcome o =
      kestrel::run(p.settings, cli::source(*files), cli::sink(*files), cli::console());
  return o.status;
}
