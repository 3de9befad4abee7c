// The C API: kestrel_run() and kestrel_convert() over the run, the caller's callbacks
// bridged to the run's sources and sinks, and the result's buffers.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/options.h"
#include "api/report.h"
#include "frontend/library.h"
#include "kestrel/kestrel.h"

struct kestrel_cancel {
  std::atomic<bool> requested{false};  // kestrel_cancel_request() was called
};

namespace kestrel {

namespace {

// What the run's callbacks throw when the caller's callback threw: the run ends at its
// boundary, closing what it opened.
struct Thrown {};

// The caller's source, sink and console behind the run's own, and what they reported.
struct Bridge {
  const kestrel_source* source = nullptr;    // the caller's input
  const kestrel_sink* sink = nullptr;        // the caller's output
  const kestrel_console* console = nullptr;  // the caller's console, or null
  int error = 0;                             // error number of the first callback that failed, or 0
  bool readfailed = false;   // a read failed (the run saw the end of its input there)
  bool writefailed = false;  // a write failed: no more are made
  bool threw = false;        // a callback threw
  uint64_t read = 0;         // input bytes handed out by the source
};

void noted(Bridge& b, int e) {
  if (e && !b.error) b.error = e;
}

bool sourceopen(void* user, const char* name) {
  Bridge& b = *static_cast<Bridge*>(user);
  if (b.threw) throw Thrown{};
  int e;
  try {
    e = b.source->open(b.source->user, name);
  } catch (...) {
    b.threw = true;
    throw Thrown{};
  }
  noted(b, e);
  return e == 0;
}

size_t sourceread(void* user, const uint8_t** block) {
  Bridge& b = *static_cast<Bridge*>(user);
  if (b.readfailed || b.threw) return 0;
  size_t n = 0;
  int e;
  try {
    e = b.source->read(b.source->user, block, &n);
  } catch (...) {
    b.threw = true;
    throw Thrown{};
  }
  if (e) {
    noted(b, e);
    b.readfailed = true;
    return 0;
  }
  b.read += n;
  return n;
}

void sourceclose(void* user) {
  Bridge& b = *static_cast<Bridge*>(user);
  try {
    b.source->close(b.source->user);
  } catch (...) {
    b.threw = true;
  }
}

Created sinkcreate(void* user, const char* name) {
  Bridge& b = *static_cast<Bridge*>(user);
  if (b.threw) throw Thrown{};
  int e;
  try {
    e = b.sink->create(b.sink->user, name);
  } catch (...) {
    b.threw = true;
    throw Thrown{};
  }
  if (e == KESTREL_SAME_FILE) return Created::same;
  noted(b, e);
  return e == 0 ? Created::ok : Created::failed;
}

void sinkwrite(void* user, const uint8_t* data, size_t size) {
  Bridge& b = *static_cast<Bridge*>(user);
  if (b.writefailed || b.threw) return;
  int e;
  try {
    e = b.sink->write(b.sink->user, data, size);
  } catch (...) {
    b.threw = true;
    throw Thrown{};
  }
  if (e) {
    noted(b, e);
    b.writefailed = true;
  }
}

void sinkgather(void* user, const Piece* pieces, size_t count) {
  Bridge& b = *static_cast<Bridge*>(user);
  if (b.writefailed || b.threw) return;
  static_assert(sizeof(Piece) == sizeof(kestrel_piece), "a piece is a kestrel_piece");
  int e;
  try {
    e = b.sink->gather(b.sink->user, reinterpret_cast<const kestrel_piece*>(pieces), count);
  } catch (...) {
    b.threw = true;
    throw Thrown{};
  }
  if (e) {
    noted(b, e);
    b.writefailed = true;
  }
}

bool sinkclose(void* user) {
  Bridge& b = *static_cast<Bridge*>(user);
  int e = 0;
  try {
    e = b.sink->close(b.sink->user);
  } catch (...) {
    b.threw = true;
    return false;
  }
  noted(b, e);
  return e == 0 && !b.writefailed;
}

void consolewrite(void* user, const char* data, size_t size) {
  Bridge& b = *static_cast<Bridge*>(user);
  if (!b.console || b.threw) return;
  try {
    b.console->write(b.console->user, data, size);
  } catch (...) {
    b.threw = true;
    throw Thrown{};
  }
}

// The failure kind of a fatal message, by the message's fixed text.
enum kestrel_failure failureof(const std::string& m) {
  auto starts = [&m](const char* text) { return m.compare(0, strlen(text), text) == 0; };
  if (m.empty()) return KESTREL_FAILURE_NONE;
  if (starts("can't open ")) return KESTREL_FAILURE_OPEN;
  if (starts("can't create ") && m.find(": same file as input") != std::string::npos)
    return KESTREL_FAILURE_SAME_FILE;
  if (starts("can't create ")) return KESTREL_FAILURE_CREATE;
  if (starts("can't write ")) return KESTREL_FAILURE_WRITE;
  if (starts("Header CRC failure") || starts("No TD signature")) return KESTREL_FAILURE_HEADER;
  if (starts("Unknown data rate")) return KESTREL_FAILURE_DATA_RATE;
  if (starts("\nComment CRC error") || starts("EOF reading comment"))
    return KESTREL_FAILURE_COMMENT;
  if (starts("Track header CRC error") || starts("Unknown track-side indicator") ||
      starts("Track data too large"))
    return KESTREL_FAILURE_TRACK;
  if (starts("Cannot do mixed sector size")) return KESTREL_FAILURE_MIXED_SIZES;
  if (starts("Conversion cancelled")) return KESTREL_FAILURE_CANCELLED;
  if (starts("Data budget exceeded")) return KESTREL_FAILURE_BUDGET;
  if (starts("Out of memory")) return KESTREL_FAILURE_MEMORY;
  return KESTREL_FAILURE_SECTOR;
}

constexpr char Noinput[] = "No input name\n";
constexpr char Badoptions[] = "Bad options\n";
constexpr char Badformat[] = "Unknown output format\n";
constexpr char Callbackthrew[] = "A callback threw an exception";

void say(const kestrel_console* console, const char* text) {
  if (!console) return;
  try {
    console->write(console->user, text, strlen(text));
  } catch (...) {
  }
}

// A result that no run filled: the failure before the run.
int refused(kestrel_result* result, const kestrel_console* console, enum kestrel_failure why,
            const char* message) {
  say(console, message);
  size_t n = strlen(message);
  result->status = 255;
  result->failure = why;
  result->message = copytext(message, n && message[n - 1] == '\n' ? n - 1 : n);
  return 255;
}

void clear(kestrel_result* result) {
  size_t size = result->size;
  memset(result, 0, sizeof *result);
  result->size = size;
}

}  // namespace

// The run under the C API: the options checked, the callbacks bridged, the result filled
// from the report. Nothing leaves it by an exception.
int runbridged(const kestrel_options* options, const kestrel_source* source,
               const kestrel_sink* sink, const kestrel_console* console,
               const kestrel_events* events, const kestrel_cancel* cancel, kestrel_result* result,
               Report* report) {
  if (!sized(result)) return 255;
  clear(result);
  if (console && !sized(console)) console = nullptr;
  if (!sized(options) || !sized(source) || !sized(sink) || (events && !sized(events)) ||
      !source->open || !source->read || !source->close || !sink->create || !sink->write ||
      !sink->close)
    return refused(result, console, KESTREL_FAILURE_OPTIONS, Badoptions);
  if (!options->input) return refused(result, console, KESTREL_FAILURE_NO_INPUT, Noinput);
  if (options->format != KESTREL_FORMAT_QVR)
    return refused(result, console, KESTREL_FAILURE_FORMAT, Badformat);
  try {
    Settings s;
    if (!settingsof(*options, s))
      return refused(result, console, KESTREL_FAILURE_OPTIONS, Badoptions);
    s.Iname = options->input;
    s.Ogiven = options->output != nullptr;
    if (options->output) s.Oname = options->output;

    Bridge b;
    b.source = source;
    b.sink = sink;
    b.console = console;
    Source in{&b, sourceopen, sourceread, sourceclose};
    Sink out{&b, sinkcreate, sinkwrite, sinkclose, sink->gather ? sinkgather : nullptr};
    Console said{&b, consolewrite};
    Report own;
    Report& rep = report ? *report : own;
    Extras extras;
    extras.report = &rep;
    if (events && events->progress) {
      extras.progress = events->progress;
      extras.progress_user = events->user;
    }
    extras.cancel = cancel ? &cancel->requested : nullptr;
    Outcome o = run(s, in, out, said, extras);

    result->status = o.status;
    result->created = o.created;
    result->tracks = rep.tracks_converted;
    result->sectors = rep.sectors_converted;
    result->removed = rep.sectors_removed;
    result->consumed = b.read;
    result->error_number = o.status ? b.error : 0;
    if (!rep.input.empty() || options->input) result->input = copytext(rep.input);
    if (!o.output.empty()) result->output = copytext(o.output);
    if (b.threw) {
      rep.failed = true;
      rep.error = Callbackthrew;
      result->status = rep.status = 255;
      result->failure = KESTREL_FAILURE_CALLBACK;
    } else if (o.status) {
      result->failure = failureof(rep.error);
    }
    if (result->status) result->message = copytext(rep.error);
    if (events && events->progress && !b.threw) {
      try {
        events->progress(events->user, b.read);
      } catch (...) {
      }
    }
    if (events && events->end) {
      try {
        events->end(events->user, result);
      } catch (...) {
      }
    }
  } catch (...) {
    kestrel_result_free(result);
    clear(result);
    result->status = 255;
    result->failure = KESTREL_FAILURE_MEMORY;
  }
  return result->status;
}

}  // namespace kestrel

using namespace kestrel;

extern "C" {

const char* kestrel_version(void) { return KESTREL_VERSION_STRING; }

void kestrel_options_init(kestrel_options* o) {
  memset(o, 0, sizeof *o);
  o->size = sizeof *o;
  o->format = KESTREL_FORMAT_QVR;
  o->duplicates = KESTREL_KEEP_ALL;
  o->highest_sector = KESTREL_NO_HIGHEST;
  o->trace_high = 255;
}

const char* kestrel_failure_name(enum kestrel_failure failure) {
  static const char* const names[] = {"none",      "open",        "create",   "same_file", "write",
                                      "read",      "header",      "comment",  "track",     "sector",
                                      "data_rate", "mixed_sizes", "budget",   "cancelled", "memory",
                                      "no_input",  "options",     "callback", "format"};
  unsigned k = static_cast<unsigned>(failure);
  return k < sizeof names / sizeof names[0] ? names[k] : "unknown";
}

void kestrel_free(void* buffer) { free(buffer); }

void kestrel_result_free(kestrel_result* r) {
  if (!r) return;
  free(r->message);
  free(r->output);
  free(r->input);
  free(r->image);
  free(r->console);
  free(r->report);
  r->message = r->output = r->input = r->console = r->report = nullptr;
  r->image = nullptr;
  r->image_size = r->console_size = r->report_size = 0;
}

kestrel_cancel* kestrel_cancel_create(void) { return new (std::nothrow) kestrel_cancel; }
void kestrel_cancel_request(kestrel_cancel* c) {
  if (c) c->requested.store(true, std::memory_order_relaxed);
}
void kestrel_cancel_free(kestrel_cancel* c) { delete c; }

int kestrel_run(const kestrel_options* options, const kestrel_source* source,
                const kestrel_sink* sink, const kestrel_console* console,
                const kestrel_events* events, const kestrel_cancel* cancel,
                kestrel_result* result) {
  Report* report = events ? reportof(*events) : nullptr;
  return runbridged(options, source, sink, console, events, cancel, result, report);
}

}  // extern "C"
