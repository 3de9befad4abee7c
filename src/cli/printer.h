// Batch mode's ordered printer: each image's console text as one block under its name, in
// the images' order, its report line, then the summary and the list of the images that
// failed.
#pragma once

#include <cstdio>
#include <string>

#include "console.h"
#include "pool.h"
#include "status.h"

namespace cli {

class Printer {
 public:
  // Prints on console; writes report lines to report unless it is null; shows every
  // image's block when verbose, else only the failed images' blocks.
  Printer(Rawconsole& console, FILE* report, bool verbose)
      : console(console), report(report), verbose(verbose) {}

  // Shows an image that ended: its block, its report line, and counts it. False when the
  // console is gone (a closed pipe).
  bool image(const std::string& name, const Job& job);

  // An image that was up to date (--update): counted, nothing shown.
  void skip() { ++uptodate; }

  // Prints the summary of a batch of `total` images (", N up to date" with update),
  // "(interrupted)" when it ended early, "(stopped: no space left on device)" when full,
  // then the list of failures; closes the report. False when a report line could not be
  // written ("can't write REPORT: REASON" is printed after the summary).
  bool summary(size_t total, bool interrupted, bool full, const std::string& reportname);

  unsigned failures() const { return failed; }

 private:
  bool putblock(const std::string& name, const Spool& text);

 public:
  Statusline* status = nullptr;  // the status line, erased before each block; or null
  bool update = false;           // --update: the summary counts the images up to date

 private:
  Rawconsole& console;
  FILE* report;            // the open report file, or null
  bool verbose;            // every block is shown, not only the failed images'
  unsigned converted = 0;  // images converted
  unsigned failed = 0;     // images failed
  std::string failedlist;  // the summary's list of failed images
  bool reportok = true;    // every report line went out
  int reporterror = 0;     // errno of the report's failed write
  unsigned uptodate = 0;   // images up to date
};

// An image's console text as its block: every line (split at "\n") led by the name and
// ": ", and a line end after the last line when the text has none.
std::string block(const std::string& name, const std::string& console);

}  // namespace cli
