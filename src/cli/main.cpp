// The kestrel command: reads its command line, then converts one image from a file to a
// file, printing on standard output, with its report and map when asked for; in batch
// mode every image found through its paths.
#include <cstdio>
#include <memory>

#include "cli/batch.h"
#include "cli/companion.h"
#include "cli/console.h"
#include "cli/files.h"
#include "frontend/library.h"

int main(int argc, char** argv) {
  kestrel::Parsed p = kestrel::parse(argc, argv);
  if (!p.run) {
    fwrite(p.console.data(), 1, p.console.size(), stdout);
    return p.status;
  }
  if (p.settings.Batch) return runbatch(p.settings);
  cli::Companions companions;
  if (!cli::createcompanions(p.settings, companions)) return 255;
  auto files = std::make_unique<cli::Files>();
  kestrel::Report report;
  kestrel::Extras extras;
  if (companions.any()) extras.report = &report;
  kestrel::Outcome o =
      kestrel::run(p.settings, cli::source(*files), cli::sink(*files), cli::console(), extras);
  return cli::writecompanions(companions, report, o.status);
}
