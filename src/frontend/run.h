// The run's internal entry: a conversion whose findings go to a consumer of events.
#pragma once

#include "events/events.h"
#include "frontend/library.h"

namespace kestrel {

// run() with events: every event of the run goes to events (when not null), besides the
// report of extras (when given).
Outcome runwith(const Settings& settings, const Source& source, const Sink& output,
                const Console& console, const Extras& extras, Events* events);

// convert() whose file-system event (settings.List, Extract or Files) goes to files.
Result convertwith(const uint8_t* image, size_t size, const Settings& settings,
                   const Extras& extras, Events* files);

}  // namespace kestrel
