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
#include "cli/process.h"
#include "cli/status.h"
#include "diag/shown.h"
#include "frontend/args.h"
#include "frontend/library.h"
#include "frontend/run.h"
#include "names/names.h"
#include "writer/writer.h"

namespace {

// A bad command line: its cause on standard error ("kestrel: CAUSE", shown visibly on a
// terminal), then the console text on standard output; the status.
int badline(const std::string& why, const std::string& console, int status) {
  if (!why.empty()) {
    std::string cause;
    if (isatty(2) == 1)
      kestrel::showname(cause, why.data(), why.size());
    else
      cause = why;
    std::string line = "kestrel: " + cause + "\n";
    fwrite(line.data(), 1, line.size(), stderr);
  }
  fwrite(console.data(), 1, console.size(), stdout);
  return status;
}

// Running out of memory outside the run (the map, the companions, batch mode's lists) ends
// the program as the run does: "Out of memory", status 255; files being written are left
// to their owners' destructors.
int convert(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  try {
    return convert(argc, argv);
  } catch (const std::bad_alloc&) {
    static const char Nomemory[] = "Out of memory\n";
    fwrite(Nomemory, 1, sizeof Nomemory - 1, stdout);
    fflush(stdout);
    return 255;
  }
}

namespace {

int convert(int argc, char** argv) {
  cli::settle();
  kestrel::Parsed p = kestrel::parse(argc, argv);
  if (!p.run) {
    cli::ignoreclosedpipe();
    return badline(p.cause, p.console, p.status);
  }
  if (p.settings.Batch) {
    std::string both = cli::ambiguous(argc, argv);
    if (!both.empty())
      return badline("ambiguous: " + both +
                         " is an option and a path; write ./ before paths or -- before them",
                     kestrel::helptext(), 2);
    return runbatch(p.settings);
  }
  cli::ignoreclosedpipe();
  std::unique_ptr<cli::Extractor> extractor;
  if (p.settings.Extract) {
    std::string dir = cli::extractdir(p.settings);
    if (!cli::checkextract(dir)) return 255;
    extractor = std::make_unique<cli::Extractor>(dir, [](const std::string& t) { cli::say(t); });
  }
  cli::Companions companions;
  if (!cli::createcompanions(p.settings, companions)) return 255;
  auto files = std::make_unique<cli::Files>();
  // A raw image is written whole at the end: through a temporary, so that a full disk
  // leaves the name as it was.
  files->replace = kestrel::formatof(p.settings.Oformat).late;
  // The report is written as the run goes; the map is drawn at the end from what it
  // gathered within its budget.
  kestrel::Extras extras;
  // The report's end waits for the output's: a partial output cut back to its whole
  // tracks is what the counters describe.
  std::unique_ptr<kestrel::Jsonreport> json;
  cli::Keptcounts counts(files->whole);
  auto map = std::make_unique<kestrel::Mapgather>();
  kestrel::Fanout events;
  if (companions.report.file) {
    json = std::make_unique<kestrel::Jsonreport>(cli::reportsink(companions));
    json->holdend();
    events.add(&counts);
  }
  events.add(json.get());
  if (companions.map.file) events.add(map.get());
  events.add(extractor.get());
  cli::Statusline status(cli::statuswanted(p.settings.Progress));
  cli::Imageprogress progress;
  progress.line = &status;
  progress.input = &files->in;
  if (status.on()) {
    extras.progress = cli::Imageprogress::update;
    extras.progress_user = &progress;
  }
  // Without a consumer the run raises no events: it does not copy every track's records.
  kestrel::Outcome o = kestrel::runwith(p.settings, cli::source(*files), cli::sink(*files),
                                        cli::console(isatty(1) == 1, &status), extras,
                                        events.count ? &events : nullptr);
  status.erase();
  std::string svg;
  const bool drawn = cli::drawmap(companions, *map, o.status, svg);
  map.reset();
  const bool extractfailed = extractor && extractor->failed();
  if (json) {
    kestrel::Reportend end = json->heldend();
    // A failed run counts the tracks it handed on whole; an output cut back after a
    // failed write holds fewer.
    if (files->outfailed) counts.keep(end);
    if (extractfailed && !end.failed) {
      end.status = 255;
      end.failed = true;
      end.error = "can't extract into " + extractor->dir() + ": " + extractor->reason();
      end.errnum = extractor->errnum();
    }
    // Memory that ran out inside the run may have cut the line anywhere: it is written
    // anew from its end, without the tracks.
    std::unique_ptr<kestrel::Jsonreport> anew;
    if (end.failure == kestrel::Failure::memory && cli::restartreport(companions)) {
      anew = std::make_unique<kestrel::Jsonreport>(cli::reportsink(companions));
      anew->begin(kestrel::inputname(p.settings.Iname), kestrel::formatof(p.settings.Oformat).name);
    }
    if (!drawn && end.status == 0) {
      end.status = 255;
      end.failed = true;
      end.error = "Out of memory";
    }
    (anew ? *anew : *json).finish(end);
  }
  int code = cli::writecompanions(companions, svg, drawn ? o.status : 255);
  if (!extractfailed) return code;
  cli::say("can't extract into ", extractor->dir(), ": " + extractor->reason() + "\n");
  return 255;
}

}  // namespace
