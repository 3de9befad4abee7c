// The whole report of a run, gathered from its events (events/events.h).
#pragma once

#include <string>

#include "events/events.h"
#include "frontend/library.h"

namespace kestrel {

// Fills a Report from the events of one run; the report starts empty.
class Gather final : public Events {
 public:
  explicit Gather(Report& report);
  void begin(const std::string& input, const char* format) override;
  void header(const Headerevent& e) override;
  void description(const std::string& line) override;
  void comment(const std::string& date, const std::string& text) override;
  void track(const Trackevent& e) override;
  void warning(const Warningevent& e) override;
  void stopped(const Trackevent& e) override;
  void raw(const Rawevent& e) override;
  void filesystem(const Filesystemevent& e) override;
  void end(const Endevent& e) override;

 private:
  Report& r;  // the report being filled
};

// A track event as the report holds a track.
ReportTrack reporttrack(const Trackevent& e);

// The report's account of a file system found on the disk.
ReportFilesystem reportfilesystem(const fs::Filesystem& f);

// A failure that the caller of a finished run found (batch mode: the map or the output's
// final name): the run's report becomes that of a failed run with this message.
void failafter(Report& report, const std::string& message);

}  // namespace kestrel
