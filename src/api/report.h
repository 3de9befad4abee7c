// The bridged run under kestrel_run() and kestrel_convert(), and the report a run may
// carry along.
#pragma once

#include <string>

#include "events/events.h"
#include "frontend/library.h"
#include "kestrel/kestrel.h"
#include "report/json.h"
#include "report/map.h"

// One run's report: its JSON line written as the run goes, and what the map keeps of the
// run within its budget, as the program draws it. The line is kept in `line`, or, for a
// streamed report, handed to the caller's writer in pieces and never kept.
struct kestrel_report {
  kestrel_report();
  explicit kestrel_report(kestrel::Textsink writer);  // streamed
  const bool streamed;                                // the line goes to the caller's writer
  std::string line;                // the JSON line so far; whole once the run has ended
  kestrel::Jsonreport json;        // writes line, or to the writer
  mutable kestrel::Mapgather map;  // the map's share of the run (drawing it may summarise)
  kestrel::Fanout events;          // both, as one consumer of the run's events
};

namespace kestrel {

// kestrel_run(), with more (when not null) also given every event of the run; with nocrc
// (the fuzz harness's switch, never public) the CRC tests pass whatever the records hold.
int runbridged(const kestrel_options* options, const kestrel_source* source,
               const kestrel_sink* sink, const kestrel_console* console,
               const kestrel_events* events, const kestrel_cancel* cancel, kestrel_result* result,
               Events* more, bool nocrc = false);

// kestrel_convert(), with nocrc as above.
int convertwith(const uint8_t* image, size_t size, const kestrel_options* options,
                kestrel_result* result, bool nocrc);

}  // namespace kestrel
