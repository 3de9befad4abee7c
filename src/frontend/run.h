// The run's internal entry: a conversion whose findings go to a consumer of events.
#pragma once

#include "events/events.h"
#include "frontend/library.h"

namespace kestrel {

// run() with events: every event of the run goes to events (when not null), besides the
// report of extras (when given).
Outcome runwith(const Settings& settings, const Source& source, const Sink& output,
                const Console& console, const Extras& extras, Events* events);

// convert() whose every event goes to events (when not null): the file system's among them
// with settings.List, Extract or Files.
Result convertwith(const uint8_t* image, size_t size, const Settings& settings,
                   const Extras& extras, Events* events);

}  // namespace kestrel
