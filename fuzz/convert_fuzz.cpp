// Fuzz target: one whole conversion per input, in memory. Oracle: whatever the image
// bytes and the option set, a run neither crashes, hangs nor trips a sanitizer, ends with
// status 0 or 255, its report's counters are those of the summary it prints, and the JSON
// writer (streamed from the run's events) and the map (drawn from the report the events
// gave) turn whatever the image holds, comment bytes and all, into one valid JSON line and
// a whole SVG document.
//
// Input layout:
//   OFFSET SIZE MEANING
//   0      1    bits 0-1: option set (Optionsets); bit 2: fill a report; bit 3: write a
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

#include "frontend/run.h"
#include "kestrel/kestrel.h"
#include "report/json.h"

namespace {

// One run from memory to memory: the image handed out whole, the output, console and
// JSON line kept.
struct Memory {
  const uint8_t* image = nullptr;
  size_t size = 0;
  bool given = false;           // the image was handed out: the input has ended
  std::vector<uint8_t> output;  // the output's bytes
  std::string console;          // the console's bytes
  std::string json;             // the JSON line, streamed from the run's events

  static Memory* of(void* u) { return static_cast<Memory*>(u); }
  kestrel::Outcome run(const kestrel::Settings& s, const kestrel::Extras& x, bool report) {
    kestrel::Source src{this, [](void*, const char*) { return true; },
                        [](void* u, const uint8_t** block) {
                          if (of(u)->given) return size_t{0};
                          of(u)->given = true;
                          *block = of(u)->image;
                          return of(u)->size;
                        },
                        [](void*) {}};
    kestrel::Sink sink{this, [](void*, const char*) { return kestrel::Created::ok; },
                       [](void* u, const uint8_t* data, size_t n) {
                         of(u)->output.insert(of(u)->output.end(), data, data + n);
                       },
                       [](void*) { return true; }};
    kestrel::Console con{
        this, [](void* u, const char* data, size_t n) { of(u)->console.append(data, n); }};
    kestrel::Jsonreport json(
        {this, [](void* u, const char* data, size_t n) { of(u)->json.append(data, n); }});
    return kestrel::runwith(s, src, sink, con, x, report ? &json : nullptr);
  }
};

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
  if (control & 8) args.push_back("--format=img");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  kestrel::Parsed p = kestrel::parse(static_cast<int>(argv.size()), argv.data());
  if (!p.run) fault("option set refused", p.console);
  p.settings.Budget = Budget;
#ifdef KESTREL_FUZZ_NOCRC
  p.settings.Nocrc = true;
#endif

  kestrel::Report report;
  kestrel::Extras extras;
  if (control & 4) extras.report = &report;
  Memory m;
  m.image = size > 1 ? data + 1 : nullptr;
  m.size = size > 1 ? size - 1 : 0;
  kestrel::Outcome o = m.run(p.settings, extras, extras.report != nullptr);
  struct {
    int status;
    bool created;
    const std::vector<uint8_t>& qvr;
    const std::string& console;
  } r{o.status, o.created, m.output, m.console};
  if (r.status != 0 && r.status != 255) fault("status neither 0 nor 255", r.console);
  if (r.console.empty() && p.settings.Verbose) fault("nothing printed", r.console);
  if (extras.report) {
    if (report.status != r.status) fault("report status differs", r.console);
    if ((control & 8) && r.status == 0 && !report.has_raw) fault("no raw layout", r.console);
    if ((control & 8) && report.has_raw && r.created && report.raw.bytes != r.qvr.size())
      fault("raw image size differs from its geometry", r.console);
    unsigned tracks, sectors, removed;
    if (r.status == 0 && p.settings.Verbose) {
      if (!summary(r.console, tracks, sectors, removed)) fault("no summary", r.console);
      if (report.tracks_converted != tracks || report.sectors_converted != sectors ||
          report.sectors_removed != removed)
        fault("report counters differ from the summary", r.console);
    }
    const std::string& line = m.json;
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1 ||
        !nlohmann::json::accept(line))
      fault("the report is no JSON line", r.console);
    const std::string map = kestrel::svg(report);
    if (map.compare(0, 5, "<?xml") != 0 || map.size() < 7 ||
        map.compare(map.size() - 7, 7, "</svg>\n") != 0)
      fault("the map is no SVG document", r.console);
  }
  return 0;
}
