// kestrel_report: a run's report, its JSON line written from the run's own events as they
// come and its SVG map drawn from what the map kept of them within its budget.
#include "api/report.h"

#include <new>
#include <string>

#include "api/options.h"

namespace {
void append(void* user, const char* data, size_t size) {
  static_cast<std::string*>(user)->append(data, size);
}
}  // namespace

kestrel_report::kestrel_report() : streamed(false), json({&line, append}) {
  events.add(&json);
  events.add(&map);
}

kestrel_report::kestrel_report(kestrel::Textsink writer) : streamed(true), json(writer) {
  events.add(&json);
  events.add(&map);
}

namespace kestrel {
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

kestrel_report* kestrel_report_create(void) {
  try {
    return new kestrel_report;
  } catch (...) {
    return nullptr;
  }
}

kestrel_report* kestrel_report_create_streamed(void (*write)(void* user, const char* data,
                                                             size_t size),
                                               void* user) {
  if (!write) return nullptr;
  try {
    return new kestrel_report(Textsink{user, write});
  } catch (...) {
    return nullptr;
  }
}

void kestrel_report_free(kestrel_report* report) { delete report; }

int kestrel_report_json(const kestrel_report* report, char** text, size_t* size) {
  if (report->streamed) {
    *text = nullptr;
    *size = 0;
    return KESTREL_FAILURE_OPTIONS;
  }
  return textof(report->line, text, size);
}

int kestrel_report_svg(const kestrel_report* report, char** text, size_t* size) {
  try {
    return textof(report->map.svg(), text, size);
  } catch (...) {
    *text = nullptr;
    *size = 0;
    return KESTREL_FAILURE_MEMORY;
  }
}

}  // extern "C"
