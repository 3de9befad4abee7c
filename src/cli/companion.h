// The files that go with a run besides its output: the JSON report (--report=FILE) and
// the SVG map (--map, --map=FILE).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/fileio.h"
#include "frontend/library.h"
#include "report/json.h"
#include "report/map.h"

namespace cli {

// One companion file: named by the command line, created before the input is opened,
// written after the run.
using Companion = Draft;

// The report and the map of one run.
struct Companions {
  Companion report;      // --report=FILE
  Companion map;         // --map or --map=FILE
  bool reportok = true;  // every piece of the report went out
  int reporterror = 0;   // errno of the report's failed write
  bool any() const { return !report.name.empty() || !map.name.empty(); }
};

// What each track the run handed on adds to the counters, so that the report of a run
// whose output was cut back can say what the file holds: its records (removed ones
// included, as the summary counts them), those removed by F= or M=, and whether the
// writer gave it a track record (a track without sectors left has none).
struct Trackcounts final : kestrel::Events {
  struct Counts {
    uint8_t sectors, removed;  // a track has at most 255 records
    bool written;
  };
  std::vector<Counts> tracks;  // in file order
  void track(const kestrel::Trackevent& e) override;
  // The counters of the report's end for the tracks up to the first whose record is not
  // among the first `whole` track records of the output.
  void keep(kestrel::Reportend& end, size_t whole) const;
};

// Creates the report, then the map. A file that cannot be created, or that is the input
// itself, or the output (unless --dry-run), or a map that is the report, is named in
// "can't create FILE\n" on standard output; false then, and the files are as they were
// before (one made by this call is removed again).
bool createcompanions(const kestrel::Settings& s, Companions& c);

// Where the run's report goes as the run writes it (the report must be open).
kestrel::Textsink reportsink(Companions& c);

// Closes the report, writes the map from what it gathered and closes it; a write that
// failed prints "can't write FILE\n". Returns the run's status, or 255 after such a failure.
int writecompanions(Companions& c, kestrel::Mapgather& map, int status);

}  // namespace cli
