// kestrel_report: a run's events, as the C API hands them out, gathered for the JSON report
// and the SVG map. Its events are plain callbacks, so a caller may also call them from
// callbacks of its own.
#include "api/report.h"

#include <new>
#include <string>

#include "api/options.h"

struct kestrel_report {
  kestrel::Report report;  // what the run found
};

namespace kestrel {

namespace {

Report& of(void* user) { return static_cast<kestrel_report*>(user)->report; }

Removed removedof(enum kestrel_removed r) {
  switch (r) {
    case KESTREL_REMOVED_FLAGS:
      return Removed::flags;
    case KESTREL_REMOVED_NUMBER:
      return Removed::number;
    case KESTREL_REMOVED_DUPLICATE:
      return Removed::duplicate;
    default:
      return Removed::none;
  }
}

ReportTrack trackof(const kestrel_track& t) {
  ReportTrack r;
  r.cylinder = t.cylinder;
  r.head = t.head;
  r.mode = t.mode;
  r.size = t.size;
  r.sectors.resize(t.count);
  for (size_t k = 0; k < t.count; ++k) {
    const kestrel_sector& from = t.sectors[k];
    r.sectors[k] = {from.number, from.cylinder,           from.head, from.size,
                    from.flags,  removedof(from.removed), from.type};
  }
  return r;
}

// Each callback keeps what it is handed; one that runs out of memory leaves the report
// without it (the callbacks of the C API do not throw).
void onheader(void* user, const kestrel_header* h) {
  Report& r = of(user);
  r.has_header = true;
  ReportHeader& to = r.header;
  try {
    to.signature.assign(h->signature, 2);
  } catch (...) {
    return;
  }
  to.sequence = h->sequence;
  to.check = h->check;
  to.version = h->version;
  to.rate = h->rate;
  to.fm = h->fm;
  to.drive = h->drive;
  to.stepping = h->stepping;
  to.has_comment = h->has_comment;
  to.dos = h->dos;
  to.sides = h->sides;
}

void ondescription(void* user, const char* line) {
  Report& r = of(user);
  try {
    r.description = line;
    r.has_description = true;
  } catch (...) {
  }
}

void oncomment(void* user, const char* date, const char* text, size_t size) {
  Report& r = of(user);
  try {
    r.comment.date = date;
    r.comment.text.assign(text, size);
    r.has_comment = true;
  } catch (...) {
  }
}

void ontrack(void* user, const kestrel_track* t) {
  Report& r = of(user);
  try {
    if (t->whole) {
      r.tracks.push_back(trackof(*t));
    } else {
      r.stopped = trackof(*t);
      r.has_stopped = true;
    }
  } catch (...) {
  }
}

void onwarning(void* user, const kestrel_warning* w) {
  try {
    of(user).warnings.push_back({w->cylinder, w->head, w->text});
  } catch (...) {
  }
}

void onend(void* user, const kestrel_result* x) {
  Report& r = of(user);
  try {
    r.input = x->input ? x->input : "";
    r.status = x->status;
    r.failed = x->status != 0;
    r.error = x->message ? x->message : "";
    r.created = x->created;
    r.output = x->created && x->output ? x->output : "";
  } catch (...) {
  }
  r.tracks_converted = x->tracks;
  r.sectors_converted = x->sectors;
  r.sectors_removed = x->removed;
}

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

kestrel_events kestrel_report_events(kestrel_report* report) {
  kestrel_events e{};
  e.size = sizeof e;
  e.user = report;
  e.header = onheader;
  e.description = ondescription;
  e.comment = oncomment;
  e.track = ontrack;
  e.warning = onwarning;
  e.end = onend;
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
