// The run's internal entry: a conversion whose findings go to a consumer of events.
#pragma once

#include "events/events.h"
#include "frontend/library.h"

namespace kestrel {

// run() with events: every event of the run goes to events (when not null), besides the
// report of extras (when given).
Outcome runwith(const Settings& settings, const Source& source, const Sink& output,
                const Console& console, const Extras& extras, Events* events);

}  // namespace kestrel
