// The kestrel command: reads its command line, then converts one image from a file to a
// file, printing on standard output, with its report and map when asked for and the
// files on the disk extracted; in batch mode every image found through its paths.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/batch.h"
#include "cli/companion.h"
#include "cli/console.h"
#include "cli/extract.h"
#include "cli/files.h"
#include "cli/status.h"
#include "diag/shown.h"
#include "frontend/run.h"
#include "kestrel/kestrel.h"

int main(int argc, char** argv) {
  kestrel::Parsed p = kestrel::parse(argc, argv);
  if (!p.run) {
    if (!p.cause.empty()) {
      std::string cause;
      if (isatty(2) == 1)
        kestrel::showname(cause, p.cause.data(), p.cause.size());
      else
        cause = p.cause;
      std::string line = "kestrel: " + cause + "\n";
      fwrite(line.data(), 1, line.size(), stderr);
    }
    fwrite(p.console.data(), 1, p.console.size(), stdout);
    return p.status;
  }
  if (p.settings.Batch) return runbatch(p.settings);
  std::unique_ptr<cli::Extractor> extractor;
  if (p.settings.Extract) {
    std::string dir = cli::extractdir(p.settings);
    if (!cli::checkextract(dir)) return 255;
    extractor = std::make_unique<cli::Extractor>(dir);
  }
  cli::Companions companions;
  if (!cli::createcompanions(p.settings, companions)) return 255;
  auto files = std::make_unique<cli::Files>();
  // The report is written as the run goes; the map is drawn from what the run gathered.
  kestrel::Report report;
  kestrel::Extras extras;
  if (companions.map.file) extras.report = &report;
  std::unique_ptr<kestrel::Jsonreport> json;
  if (companions.report.file)
    json = std::make_unique<kestrel::Jsonreport>(cli::reportsink(companions));
  kestrel::Fanout events;
  events.add(json.get());
  events.add(extractor.get());
  cli::Statusline status(cli::statuswanted(p.settings.Progress));
  cli::Imageprogress progress;
  progress.line = &status;
  progress.input = &files->in;
  if (status.on()) {
    extras.progress = cli::Imageprogress::update;
    extras.progress_user = &progress;
  }
  kestrel::Outcome o = kestrel::runwith(p.settings, cli::source(*files), cli::sink(*files),
                                        cli::console(isatty(1) == 1, &status), extras, &events);
  status.erase();
  int code = cli::writecompanions(companions, report, o.status);
  return extractor && extractor->failed() ? 255 : code;
}
