// The files that go with a run besides its output: the JSON report (--report=FILE) and
// the SVG map (--map, --map=FILE).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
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

  Companions() = default;
  Companions(const Companions&) = delete;
  Companions& operator=(const Companions&) = delete;
  // A file still open was never written whole (memory ran out on the way): it is
  // closed, and removed when the run made it.
  ~Companions() {
    map.drop();
    report.drop();
  }
};

// The summary's counters of the tracks up to the last record that reached the output
// whole, for the report of a run whose output was cut back to it. Only the records the
// output has not taken yet are held one by one (a failed output is told no more), so the
// memory does not grow with the image.
class Keptcounts final : public kestrel::Events {
 public:
  explicit Keptcounts(const Wholeness& output) : whole(output) {}
  void track(const kestrel::Trackevent& e) override;
  // Sets the counters of `end` to those of the tracks the output holds whole.
  void keep(kestrel::Reportend& end);

 private:
  struct Counts {
    uint32_t tracks = 0, sectors = 0, removed = 0;
  };
  void settle();  // moves the records that have become whole into `kept`

  const Wholeness& whole;                           // the output's
  Counts read;                                      // every track so far
  Counts kept;                                      // up to the last whole record
  unsigned told = 0;                                // the output's records told at the last track
  std::deque<std::pair<unsigned, Counts>> waiting;  // per record not yet whole: the records
                                                    // the output holds once it is, and the
                                                    // counts up to its track
};

// Creates the report, then the map. A file that cannot be created, or that is the input
// itself, or the output (unless --dry-run), or a map that is the report, is named in
// "can't create FILE\n" on standard output; false then, and the files are as they were
// before (one made by this call is removed again).
bool createcompanions(const kestrel::Settings& s, Companions& c);

// Where the run's report goes as the run writes it (the report must be open).
kestrel::Textsink reportsink(Companions& c);

// Empties the report file to write its line anew (a regular file only); false when it
// cannot be.
bool restartreport(Companions& c);

// Draws the map from what it gathered, before the report's end is written: a map that
// cannot be drawn for want of memory fails the run. False then: "Out of memory" was
// printed (unless the run had failed already) and the map file removed.
bool drawmap(Companions& c, kestrel::Mapgather& map, int status, std::string& svg);

// Closes the report, writes the map drawn and closes it; a write that failed prints
// "can't write FILE\n". Returns the run's status, or 255 after such a failure.
int writecompanions(Companions& c, const std::string& svg, int status);

}  // namespace cli
