// The SVG map of a run's report (kestrel::svg) and the drawing helpers it is built from.
//
// The helpers are exposed for the tests: the map must come out byte for byte the same
// from every build, the native program and the browser build alike, so nothing in it may
// depend on the maths library or the locale. Coordinates are computed with +, -, * and /
// alone (exactly rounded in IEEE double on every target) and written with two decimals.
#pragma once

#include <memory>
#include <string>

#include "events/events.h"
#include "frontend/library.h"
#include "report/gather.h"

namespace kestrel {
namespace map {

// Sine and cosine of an angle given in turns (1.0 is the full circle). A Taylor
// polynomial after reduction to an eighth of a turn; within 1e-15 of the true values.
double turnsin(double turns);
double turncos(double turns);

// Appends v rounded half away from zero to two decimals, without trailing zeros
// ("12.5", "3", "-0.25"); a value that rounds to zero is written "0".
void putnum(std::string& out, double v);

// Appends the bytes read as Latin-1, in UTF-8 and escaped for XML text and attribute
// values. Control bytes (0x00 to 0x1F but TAB, 0x7F to 0x9F) become U+FFFD, which XML
// can hold and a viewer shows as a marked gap.
void puttext(std::string& out, const std::string& bytes);

}  // namespace map

// The map of one run, gathered from its events within a budget: up to Budget sector
// records, tracks and warnings together it keeps them all and draws every record as svg()
// does (unless that picture would pass Maxbytes); past that it keeps per ring (a cylinder and head)
// the counts of its tracks, the first 32 of them one by one, and the kinds of its warnings, and
// draws each ring as one segment per track (or one for the ring when it holds more tracks),
// coloured by the worst status of their records. Its memory is bounded whatever the image holds.
class Mapgather final : public Events {
 public:
  static constexpr size_t Budget = 100000;
  static constexpr size_t Maxbytes = 32u << 20;  // the SVG's size at most

  Mapgather();
  ~Mapgather() override;
  Mapgather(const Mapgather&) = delete;
  Mapgather& operator=(const Mapgather&) = delete;

  // The run's report as far as the map keeps it: everything but, past the budget, its
  // tracks and warnings. A caller may mark it failed afterwards (failafter).
  Report& run() { return report; }
  // True once the budget was passed.
  bool summary() const;
  // The SVG map, at most Maxbytes: one that would be larger is drawn as past the budget.
  std::string svg();

  void begin(const std::string& input, const char* format) override;
  void header(const Headerevent& e) override;
  void description(const std::string& line) override;
  void comment(const std::string& date, const std::string& text) override;
  void track(const Trackevent& e) override;
  void warning(const Warningevent& e) override;
  void stopped(const Trackevent& e) override;
  void filesystem(const Filesystemevent& e) override;
  void end(const Endevent& e) override;

 private:
  struct Summary;
  void spill();
  void summariseall();
  void summarise(const ReportTrack& t, size_t warnings);
  void addwarning(const Warningevent& e);

  Report report;                 // what is kept of the run
  Gather gather;                 // fills report
  size_t units = 0;              // records (a track without records counts one) and warnings
  std::unique_ptr<Summary> sum;  // past the budget: the rings' summaries
};

}  // namespace kestrel
