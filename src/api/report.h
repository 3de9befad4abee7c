// The bridged run under kestrel_run() and kestrel_convert().
#pragma once

#include "frontend/library.h"
#include "kestrel/kestrel.h"

namespace kestrel {

// kestrel_run(), with the run's whole report also gathered into report when it is given.
int runbridged(const kestrel_options* options, const kestrel_source* source,
               const kestrel_sink* sink, const kestrel_console* console,
               const kestrel_events* events, const kestrel_cancel* cancel, kestrel_result* result,
               Report* report);

}  // namespace kestrel
