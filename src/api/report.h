// The bridged run under kestrel_run() and kestrel_convert().
#pragma once

#include "frontend/library.h"
#include "kestrel/kestrel.h"

struct kestrel_report {
  kestrel::Report report;  // what the run found
};

namespace kestrel {

// The run's report inside a kestrel_report, or null.
Report* reportof(kestrel_report* report);

// kestrel_run(), with the run's whole report also gathered into report when it is given;
// with nocrc (the fuzz harness's switch, never public) the CRC tests pass whatever the
// records hold.
int runbridged(const kestrel_options* options, const kestrel_source* source,
               const kestrel_sink* sink, const kestrel_console* console,
               const kestrel_events* events, const kestrel_cancel* cancel, kestrel_result* result,
               Report* report, bool nocrc = false);

// kestrel_convert(), with nocrc as above.
int convertwith(const uint8_t* image, size_t size, const kestrel_options* options,
                kestrel_result* result, bool nocrc);

}  // namespace kestrel
