// The report and map of the C API, and the bridged run they are filled by.
#pragma once

#include "frontend/library.h"
#include "kestrel/kestrel.h"

namespace kestrel {

// The run's report that events lead to, when they are a kestrel_report's; else null.
Report* reportof(const kestrel_events& events);

// kestrel_run() with the run's report filled into report (or a report of its own).
int runbridged(const kestrel_options* options, const kestrel_source* source,
               const kestrel_sink* sink, const kestrel_console* console,
               const kestrel_events* events, const kestrel_cancel* cancel, kestrel_result* result,
               Report* report);

}  // namespace kestrel
