// kestrel_report: a run's findings gathered for the JSON report and the SVG map.
#include "api/report.h"

#include <new>
#include <string>

#include "api/options.h"

struct kestrel_report {
  kestrel::Report report;  // what the run found
};

namespace kestrel {

namespace {

void reportend(void*, const kestrel_result*) {}

int textof(const std::string& text, char** out, size_t* size) {
  *out = copytext(text);
  *size = *out ? text.size() : 0;
  return *out ? 0 : KESTREL_FAILURE_MEMORY;
}

}  // namespace

Report* reportof(const kestrel_events& events) {
  return events.end == reportend ? &static_cast<kestrel_report*>(events.user)->report : nullptr;
}

}  // namespace kestrel

using namespace kestrel;

extern "C" {

kestrel_report* kestrel_report_create(void) { return new (std::nothrow) kestrel_report; }

void kestrel_report_free(kestrel_report* report) { delete report; }

kestrel_events kestrel_report_events(kestrel_report* report) {
  kestrel_events e{};
  e.size = sizeof e;
  e.user = report;
  e.end = reportend;
  return e;
}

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
