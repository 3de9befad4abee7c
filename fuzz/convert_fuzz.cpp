// Fuzz target: one whole conversion per input, in memory. Oracle: whatever the image
// bytes and the option set, a run through the C API neither crashes, hangs nor trips a
// sanitizer, ends with status 0 (no failure) or 255 (a failure kind), its result's
// counters are those of the summary it prints, and the JSON writer and the map, each fed
// the run's events, turn whatever the image holds, comment bytes and all, into one valid
// JSON line and a whole SVG document; within its budget the map the events drew is the
// map of the report they gave.
//
// Input layout:
//   OFFSET SIZE MEANING
//   0      1    bits 0-1: option set (Optionsets); bit 2: check the report; bit 3: write a
//                raw image (--format=img); an empty input uses set 0, QVR, without a report
//   1      rest the TD0 image
//
// KESTREL_FUZZ_NOCRC set: the CRC tests of image header, comment and track header pass
// whatever the records hold, so that the fuzzer reaches past them.
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/options.h"
#include "api/report.h"
#include "frontend/run.h"
#include "kestrel/cmdline.h"
#include "kestrel/kestrel.h"
#include "report/map.h"

namespace {

constexpr int Nsets = 4;  // option sets chosen by the first input byte
const std::vector<std::string> Optionsets[Nsets] = {
    {},
    {"/RL", "F=C", "M=9", "W=HD"},
    {"/DE2"},
    {"/Q"},
};

// Bytes a run may store into its data area: past it the run ends at once, so that the
// fuzzer's timeout catches only real hangs, not images that decode for long.
constexpr uint64_t Budget = uint64_t{64} << 20;

[[noreturn]] void fault(const char* what, const std::string& console) {
  fprintf(stderr, "convert_fuzz: %s\nconsole: %s\n", what, console.c_str());
  abort();
}

// The counters of a summary line at the end of the console, if there is one.
bool summary(const std::string& console, unsigned& tracks, unsigned& sectors, unsigned& removed) {
  size_t at = console.rfind('\n', console.size() >= 2 ? console.size() - 2 : 0);
  std::string line = console.substr(at == std::string::npos ? 0 : at + 1);
  removed = 0;
  int used = 0;
  if (sscanf(line.c_str(), "%u tracks, %u sectors converted%n", &tracks, &sectors, &used) != 2)
    return false;
  std::string rest = line.substr(static_cast<size_t>(used));
  if (rest == ".\n") return true;
  int more = 0;
  return sscanf(rest.c_str(), ", %u sectors removed%n", &removed, &more) == 1 &&
         rest.substr(static_cast<size_t>(more)) == ".\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t control = size ? data[0] : 0;
  std::vector<std::string> args = {"kestrel", "image.td0"};
  const std::vector<std::string>& options = Optionsets[control % Nsets];
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("O=null.QVR");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  kestrel_options o;
  kestrel_command_line line;
  line.size = sizeof line;
  if (!kestrel_parse_command_line(static_cast<int>(argv.size()), argv.data(), &o, nullptr, &line))
    fault("option set refused", line.console);
  o.data_budget = Budget;
#ifdef KESTREL_FUZZ_NOCRC
  const bool nocrc = true;
#else
  const bool nocrc = false;
#endif

  if (control & 8) o.format = KESTREL_FORMAT_IMG;
  kestrel_result r;
  r.size = sizeof r;
  kestrel::convertwith(size > 1 ? data + 1 : nullptr, size > 1 ? size - 1 : 0, &o, &r, nocrc);
  const std::string console(r.console ? r.console : "", r.console_size);
  if (r.status != 0 && r.status != 255) fault("status neither 0 nor 255", console);
  if ((r.status == 0) != (r.failure == KESTREL_FAILURE_NONE))
    fault("status and failure differ", console);
  if (console.empty() && !o.quiet) fault("nothing printed", console);
  // A raw image holds whole sectors of 128 bytes and more.
  if ((control & 8) && r.status == 0 && (r.image_size == 0 || r.image_size % 128 != 0))
    fault("raw image not whole sectors", console);
  if (control & 4) {
    // The report and the map take the image's comment bytes: both must come out whole.
    const std::string report(r.report ? r.report : "", r.report_size);
    if (report.empty() || report.front() != '{' || report.back() != '\n' ||
        report.find('\n') != report.size() - 1 || !nlohmann::json::accept(report))
      fault("report not one JSON line", console);
    // The map of the same run, drawn from its events as the program draws it, and the
    // report gathered from them.
    kestrel::Settings s;
    if (!kestrel::settingsof(o, s)) fault("options refused", console);
    s.Iname = "image.td0";
    s.Ogiven = true;
    s.Oname = "null.QVR";
    s.Nocrc = nocrc;
    kestrel::Report gathered;
    kestrel::Extras x;
    x.report = &gathered;
    kestrel::Mapgather drawn;
    kestrel::convertwith(size > 1 ? data + 1 : nullptr, size > 1 ? size - 1 : 0, s, x, &drawn);
    const std::string map = drawn.svg();
    if (map.compare(0, 5, "<?xml") != 0 || map.size() < 7 ||
        map.compare(map.size() - 7, 7, "</svg>\n") != 0)
      fault("the map is no SVG document", console);
    if (!drawn.summary() && map != kestrel::svg(gathered))
      fault("the map of the events is not the map of their report", console);
    unsigned tracks, sectors, removed;
    if (r.status == 0 && !o.quiet) {
      if (!summary(console, tracks, sectors, removed)) fault("no summary", console);
      if (r.tracks != tracks || r.sectors != sectors || r.removed != removed)
        fault("result counters differ from the summary", console);
    }
  }
  kestrel_result_free(&r);
  return 0;
}
