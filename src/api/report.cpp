// kestrel_report: a run's whole report, gathered from the run's own events while it goes,
// for the JSON line and the SVG map.
#include "api/report.h"

#include <new>
#include <string>

#include "api/options.h"

namespace kestrel {

Report* reportof(kestrel_report* report) { return report ? &report->report : nullptr; }

namespace {

int textof(const std::string& text, char** out, size_t* size) {
  *out = copytext(text);
  *size = *out ? text.size() : 0;
  return *out ? 0 : KESTREL_FAILURE_MEMORY;
}

}  // namespace

}  // namespace kestrel

using namespace kestrel;

extern "C" {

kestrel_report* kestrel_report_create(void) { return new (std::nothrow) kestrel_report; }

void kestrel_report_free(kestrel_report* report) { delete report; }

int kestrel_report_json(const kestrel_report* report, char** text, size_t* size) {
  try {
    return textof(json(report->report), text, size);
  } catch (...) {
    *text = nullptr;
    *size = 0;
    return KESTREL_FAILURE_MEMORY;
  }
}

int kestrel_report_svg(const kestrel_report* report, char** text, size_t* size) {
  try {
    return textof(svg(report->report), text, size);
  } catch (...) {
    *text = nullptr;
    *size = 0;
    return KESTREL_FAILURE_MEMORY;
  }
}

}  // extern "C"
