// The C API: kestrel_run() and kestrel_convert() over the run, the caller's callbacks
// bridged to the run's sources and sinks, and the result's buffers.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/options.h"
#include "api/report.h"
#include "diag/diag.h"
#include "events/events.h"
#include "frontend/library.h"
#include "frontend/run.h"
#include "fs/fat.h"
#include "kestrel/kestrel.h"

// Runs a conversion with caller-supplied C callbacks and turns the outcome into a plain result
// struct. kestrel_run() passes its arguments to runbridged(), which checks them, wraps the
// callbacks in a Bridge on its stack and hands the run small adapter functions that all take that
// Bridge as their user pointer. The adapters record error numbers, byte counts and thrown
// exceptions there, while Bridgedevents translates the run's events and keeps what the end event
// said. When the run returns, runbridged() fills the result from both and makes the last progress
// and end calls. No exception of a callback may cross the C boundary, so each one is caught where
// the callback is called.
struct kestrel_cancel {
  std::atomic<bool> requested{false};  // kestrel_cancel_request() was called
};

namespace kestrel {

namespace {

// What the run's callbacks throw when the caller's callback threw: the run ends at its
// boundary, closing what it opened.
struct Thrown {};

// The caller's source, sink, console and events behind the run's own, and what they
// reported.
struct Bridge {
  const kestrel_source* source = nullptr;    // the caller's input
  const kestrel_sink* sink = nullptr;        // the caller's output
  const kestrel_console* console = nullptr;  // the caller's console, or null
  const kestrel_events* events = nullptr;    // the caller's events, or null
  int readerror = 0;                         // error number of the read that failed, or 0
  int outerror = 0;                          // error number of the first output failure
  bool writefailed = false;                  // a write failed: no more are made
  bool threw = false;                        // a callback threw: no more calls but closes
  uint64_t read = 0;                         // input bytes handed out by the source
};

// Calls a callback of the caller's; one that throws marks the bridge and ends the run.
template <typename F>
void guarded(Bridge& b, F call) {
  // Once one callback has thrown, no other is entered through here. The caller's own exception is
  // swallowed and replaced by Thrown, so the run has just one type to deal with.
  if (b.threw) throw Thrown{};
  try {
    call();
  } catch (...) {
    b.threw = true;
    throw Thrown{};
  }
}

bool sourceopen(void* user, const char* name) {
  Bridge& b = *static_cast<Bridge*>(user);
  int e = 0;
  guarded(b, [&] { e = b.source->open(b.source->user, name); });
  // The open error shares the field with read errors, so sourceerror() reports either one. A
  // successful open stores 0.
  b.readerror = e;
  return e == 0;
}

size_t sourceread(void* user, const uint8_t** block) {
  Bridge& b = *static_cast<Bridge*>(user);
  // After a failure the source is not asked again. Zero therefore means either the end of the
  // input or an error, and sourceerror() tells them apart.
  if (b.readerror) return 0;
  size_t n = 0;
  int e = 0;
  guarded(b, [&] { e = b.source->read(b.source->user, block, &n); });
  if (e) {
    b.readerror = e;
    return 0;
  }
  // Only successful reads are counted; the sum becomes result->consumed and the argument of the
  // last progress call.
  b.read += n;
  return n;
}

void sourceclose(void* user) {
  Bridge& b = *static_cast<Bridge*>(user);
  // Closing bypasses guarded(), which would throw before making the call once b.threw is set. The
  // source gets its close even after another callback threw, and a throw from close itself is only
  // recorded.
  try {
    b.source->close(b.source->user);
  } catch (...) {
    b.threw = true;
  }
}

int sourceerror(void* user) { return static_cast<Bridge*>(user)->readerror; }

void noted(Bridge& b, int e) {
  // The first error wins: if a write fails with 28 and the close then fails with 5, outerror stays
  // 28.
  if (e && !b.outerror) b.outerror = e;
}

Created sinkcreate(void* user, const char* name) {
  Bridge& b = *static_cast<Bridge*>(user);
  int e = 0;
  guarded(b, [&] { e = b.sink->create(b.sink->user, name); });
  // Tested before noted(), so this answer leaves outerror at 0 and reaches the run as its own
  // case, not as a failed create.
  if (e == KESTREL_SAME_FILE) return Created::same;
  noted(b, e);
  return e == 0 ? Created::ok : Created::failed;
}

void sinkwrite(void* user, const uint8_t* data, size_t size) {
  Bridge& b = *static_cast<Bridge*>(user);
  // Nothing is returned from here, so a failed write is remembered in writefailed and shows up
  // when sinkclose() returns false. Until then further writes are silently dropped.
  if (b.writefailed || b.threw) return;
  int e = 0;
  guarded(b, [&] { e = b.sink->write(b.sink->user, data, size); });
  if (e) {
    noted(b, e);
    b.writefailed = true;
  }
}

void sinkgather(void* user, const Piece* pieces, size_t count) {
  Bridge& b = *static_cast<Bridge*>(user);
  if (b.writefailed || b.threw) return;
  // The array is passed on by a cast without copying, so both structs must keep the same fields in
  // the same order; this checks only their size.
  static_assert(sizeof(Piece) == sizeof(kestrel_piece), "a piece is a kestrel_piece");
  int e = 0;
  guarded(b, [&] {
    e = b.sink->gather(b.sink->user, reinterpret_cast<const kestrel_piece*>(pieces), count);
  });
  if (e) {
    noted(b, e);
    b.writefailed = true;
  }
}

bool sinkclose(void* user) {
  Bridge& b = *static_cast<Bridge*>(user);
  int e = 0;
  // Called directly, like sourceclose(), so that the sink is closed even after a callback threw.
  try {
    e = b.sink->close(b.sink->user);
  } catch (...) {
    b.threw = true;
    return false;
  }
  // Noted after any write error, which thus keeps its place as the reported one. A close that
  // returns 0 still counts as failed if a write failed before it.
  noted(b, e);
  return e == 0 && !b.writefailed;
}

int sinkerror(void* user) { return static_cast<Bridge*>(user)->outerror; }

void sinkboundary(void* user, uint64_t offset) {
  Bridge& b = *static_cast<Bridge*>(user);
  if (b.writefailed || b.threw) return;
  // track_end needs no null test, because runbridged() installs this adapter only when the sink
  // has one.
  guarded(b, [&] { b.sink->track_end(b.sink->user, offset); });
}

void consolewrite(void* user, const char* data, size_t size) {
  Bridge& b = *static_cast<Bridge*>(user);
  // Testing the pointer is enough: runbridged() has already dropped a console without a write
  // callback.
  if (!b.console) return;
  guarded(b, [&] { b.console->write(b.console->user, data, size); });
}

void progressed(void* user, uint64_t consumed) {
  Bridge& b = *static_cast<Bridge*>(user);
  guarded(b, [&] { b.events->progress(b.events->user, consumed); });
}

enum kestrel_failure failureof(Failure f) {
  // Mapped name by name, so the internal and the public enum may be numbered differently. A new
  // Failure needs a case here, or it comes out as the sector failure below the switch.
  switch (f) {
    case Failure::none:
      return KESTREL_FAILURE_NONE;
    case Failure::open:
      return KESTREL_FAILURE_OPEN;
    case Failure::create:
      return KESTREL_FAILURE_CREATE;
    case Failure::same_file:
      return KESTREL_FAILURE_SAME_FILE;
    case Failure::write:
      return KESTREL_FAILURE_WRITE;
    case Failure::read:
      return KESTREL_FAILURE_READ;
    case Failure::header:
      return KESTREL_FAILURE_HEADER;
    case Failure::data_rate:
      return KESTREL_FAILURE_DATA_RATE;
    case Failure::comment:
      return KESTREL_FAILURE_COMMENT;
    case Failure::track:
      return KESTREL_FAILURE_TRACK;
    case Failure::sector:
      return KESTREL_FAILURE_SECTOR;
    case Failure::raw_layout:
      return KESTREL_FAILURE_RAW_LAYOUT;
    case Failure::mixed_sizes:
      return KESTREL_FAILURE_MIXED_SIZES;
    case Failure::budget:
      return KESTREL_FAILURE_BUDGET;
    case Failure::cancelled:
      return KESTREL_FAILURE_CANCELLED;
    case Failure::memory:
      return KESTREL_FAILURE_MEMORY;
    case Failure::callback:
      return KESTREL_FAILURE_CALLBACK;
  }
  return KESTREL_FAILURE_SECTOR;
}

// The KESTREL_WARN_ bit of a warning, by its unit.
unsigned warnkind(const char* text) {
  // The pointer comparison settles texts taken straight from a Warning; strcmp() catches equal
  // texts stored elsewhere. A text that matches none gives 0, and the caller still receives the
  // text itself.
  for (const Warning* w : {&Whead, &Wdup, &Wnoid, &Wnodata, &Wcrc})
    if (text == w->text || strcmp(text, w->text) == 0) return w->bit;
  return 0;
}

enum kestrel_removed removedof(Removed r) {
  switch (r) {
    case Removed::none:
      return KESTREL_KEPT;
    case Removed::flags:
      return KESTREL_REMOVED_FLAGS;
    case Removed::number:
      return KESTREL_REMOVED_NUMBER;
    case Removed::duplicate:
      return KESTREL_REMOVED_DUPLICATE;
  }
  return KESTREL_KEPT;
}

// The run's events handed to the caller's callbacks; the end kept for the result.
struct Bridgedevents final : Events {
  // Held by reference, so the Bridge must outlive this object; runbridged() declares it first.
  Bridge& b;                                      // the caller's callbacks
  std::vector<kestrel_sector> records;            // the records of the track being handed out
  bool ended = false;                             // the end event came
  Failure failure = Failure::none;                // from the end event
  std::string message, input, output;             // from the end event
  int error = 0;                                  // from the end event
  uint32_t tracks = 0, sectors = 0, removed = 0;  // from the end event
  explicit Bridgedevents(Bridge& bridge) : b(bridge) {}

  // Null when the caller gave no events, which is why the handlers test it before looking at a
  // callback.
  const kestrel_events* e() const { return b.events; }
  void header(const Headerevent& h) override {
    if (!e() || !e()->header) return;
    kestrel_header c{};
    c.signature[0] = h.signature[0];
    c.signature[1] = h.signature[1];
    c.sequence = h.sequence;
    c.check = h.check;
    c.version = h.version;
    c.rate = h.rate;
    c.fm = h.fm;
    c.drive = h.drive;
    c.stepping = h.stepping;
    c.has_comment = h.has_comment;
    c.dos = h.dos;
    c.sides = h.sides;
    guarded(b, [&] { e()->header(e()->user, &c); });
  }
  void description(const std::string& line) override {
    if (e() && e()->description) guarded(b, [&] { e()->description(e()->user, line.c_str()); });
  }
  void comment(const std::string& date, const std::string& text) override {
    if (e() && e()->comment)
      guarded(b, [&] { e()->comment(e()->user, date.c_str(), text.c_str(), text.size()); });
  }
  void handout(const Trackevent& t, bool whole) {
    if (!e() || !e()->track) return;
    // The vector is reused from track to track, so the sectors pointer given to the callback holds
    // only during that call; the next track overwrites it.
    records.resize(t.count);
    for (size_t k = 0; k < t.count; ++k) {
      const Recordevent& r = t.records[k];
      records[k] = {r.number, r.cylinder, r.head, r.size, r.flags, removedof(r.removed), r.type};
    }
    kestrel_track c{};
    c.cylinder = t.cylinder;
    c.head = t.head;
    // A negative mode becomes 0, since the cast alone would turn -1 into 255.
    c.mode = static_cast<uint8_t>(t.mode < 0 ? 0 : t.mode);
    // The track's size is that of its first record, even if later ones differ; a track without
    // records gets -1, with count 0.
    c.size = t.count ? t.records[0].size : -1;
    c.whole = whole;
    c.count = t.count;
    c.sectors = records.data();
    guarded(b, [&] { e()->track(e()->user, &c); });
  }
  void track(const Trackevent& t) override { handout(t, true); }
  void stopped(const Trackevent& t) override { handout(t, false); }
  void warning(const Warningevent& w) override {
    if (!e() || !e()->warning) return;
    kestrel_warning c{w.cylinder, w.head, warnkind(w.text), w.text};
    guarded(b, [&] { e()->warning(e()->user, &c); });
  }
  // The disk's files, one call each, their texts alive during the call.
  void filesystem(const Filesystemevent& x) override {
    // Leaves before any file is read when there is no file callback, no filesystem was found or
    // the disk is absent.
    if (!e() || !e()->file || !x.found || !x.disk) return;
    const fs::Filesystem& f = *x.found;
    for (size_t i = 0; i < f.entries.size(); i++) {
      const fs::Entry& n = f.entries[i];
      const int index = static_cast<int>(i);
      const std::string path = f.path(index), attributes = fs::attributetext(n);
      // Stays an empty string, not null, for an invalid date. A valid one reads like
      // 1991-03-09T14:05:07, which is 19 characters and the terminator.
      char date[32] = "";
      if (n.date.valid())
        snprintf(date, sizeof date, "%04u-%02u-%02uT%02u:%02u:%02u", n.date.year, n.date.month,
                 n.date.day, n.date.hour, n.date.minute, n.date.second);
      std::vector<kestrel_damage> damaged;
      for (const fs::Hit& h : n.damaged)
        damaged.push_back({h.at.cylinder, h.at.head, h.at.sector, fs::damagetext(h.why)});
      // These pointers borrow the strings in the entry, which belong to the filesystem and outlast
      // the call.
      std::vector<const char*> problems;
      for (const std::string& p : n.problems) problems.push_back(p.c_str());
      std::vector<uint8_t> data = fs::readfile(*x.disk, f, index);
      kestrel_file c{};
      c.path = path.c_str();
      c.folder = n.folder;
      c.size = n.size;
      c.date = date;
      c.attributes = attributes.c_str();
      c.damaged_count = damaged.size();
      c.damaged = damaged.data();
      c.problem_count = problems.size();
      c.problems = problems.data();
      c.data = n.folder ? nullptr : data.data();
      c.data_size = data.size();
      // Thrown stops here instead of reaching the run, so the remaining files are skipped. b.threw
      // stays set, and runbridged() uses it to turn a status of 0 into a callback failure.
      try {
        guarded(b, [&] { e()->file(e()->user, &c); });
      } catch (const Thrown&) {
        return;  // after the tracks: the run has nothing more to stop, only its end
      }
    }
  }
  void end(const Endevent& x) override {
    ended = true;
    failure = x.failure;
    // The texts are copied because the event only points to them, while runbridged() reads them
    // after the run has returned. One trailing newline is taken off the message.
    message = *x.message;
    if (!message.empty() && message.back() == '\n') message.pop_back();
    input = *x.input;
    output = *x.output;
    error = x.error;
    tracks = x.tracks;
    sectors = x.sectors;
    removed = x.removed;
  }
};

// The writer of a kestrel_format; false for one this library has no writer of.
bool writerof(int value, Format& format) {
  // On false the format is left unset, so the caller must not read it.
  switch (value) {
    case KESTREL_FORMAT_QVR:
      format = Format::qvr;
      return true;
    case KESTREL_FORMAT_IMG:
      format = Format::img;
      return true;
    default:
      return false;
  }
}

// These end in a newline for the console; refused() strips it from the copy in the result.
constexpr char Noinput[] = "No input name\n";
constexpr char Badoptions[] = "Bad options\n";
constexpr char Badformat[] = "Unknown output format\n";

void say(const kestrel_console* console, const char* text) {
  if (!console) return;
  try {
    console->write(console->user, text, strlen(text));
  } catch (...) {
    // the run is refused whatever the console does
  }
}

// The last progress call and the end of a run, each once whatever the callbacks do.
void ending(const kestrel_events* events, bool progress, uint64_t consumed,
            const kestrel_result* result) {
  if (!events) return;
  // Each callback has its own try block, so a progress call that throws does not cost the caller
  // the end call.
  if (progress && events->progress) {
    try {
      events->progress(events->user, consumed);
    } catch (...) {
      // the run is over: its result stands
    }
  }
  if (events->end) {
    try {
      events->end(events->user, result);
    } catch (...) {
      // the run is over: its result stands
    }
  }
}

// A result that no run filled: the failure before the run, which ends as every run does.
int refused(kestrel_result* result, const kestrel_console* console, const kestrel_events* events,
            enum kestrel_failure why, const char* message) {
  say(console, message);
  size_t n = strlen(message);
  result->status = 255;
  result->failure = why;
  // The console got the text with its newline, the result gets it without: "Bad options\n" has 12
  // characters and 11 are copied. Testing n first keeps an empty message from being indexed at -1.
  result->message = copytext(message, n && message[n - 1] == '\n' ? n - 1 : n);
  ending(events, true, 0, result);
  return 255;
}

void clear(kestrel_result* result) {
  // The size is the caller's and must survive the wipe. Buffer pointers are overwritten without
  // being freed, so a result that still owns buffers has to go through kestrel_result_free()
  // first.
  size_t size = result->size;
  memset(result, 0, sizeof *result);
  result->size = size;
}

}  // namespace

int runbridged(const kestrel_options* options, const kestrel_source* source,
               const kestrel_sink* sink, const kestrel_console* console,
               const kestrel_events* events, const kestrel_cancel* cancel, kestrel_result* result,
               Events* more, bool nocrc) {
  // Checked first because every later refusal is written into the result. Without a usable one,
  // 255 is the only answer and no callback is made.
  if (!sized(result)) return 255;
  clear(result);
  // An unusable console is dropped and the run goes on without it, unlike unusable events, which
  // refuse the run.
  if (console && (!sized(console) || !console->write)) console = nullptr;
  const kestrel_events* given = events;
  // Nulled so that refused() does not call through a struct of the wrong size; the comparison with
  // given below still turns it into bad options.
  if (events && !sized(events)) events = nullptr;
  if (!sized(options) || !sized(source) || !sized(sink) || (events != given) || !source->open ||
      !source->read || !source->close || !sink->create || !sink->write || !sink->close)
    return refused(result, console, events, KESTREL_FAILURE_OPTIONS, Badoptions);
  if (!options->input) return refused(result, console, events, KESTREL_FAILURE_NO_INPUT, Noinput);
  Format format;
  if (!writerof(enumvalue(options->format), format))
    return refused(result, console, events, KESTREL_FAILURE_FORMAT, Badformat);
  // Strings and the run itself may throw, and nothing may leave through the C functions, so
  // everything from here on is inside the try block.
  try {
    Settings s;
    if (!settingsof(*options, s))
      return refused(result, console, events, KESTREL_FAILURE_OPTIONS, Badoptions);
    s.Iname = options->input;
    s.Ogiven = options->output != nullptr;
    if (options->output) s.Oname = options->output;
    s.Oformat = format;
    s.Nocrc = nocrc;

    Bridge b;
    b.source = source;
    b.sink = sink;
    b.console = console;
    b.events = events;
    // The adapters all get &b, a local, so it is valid only until this function returns. The
    // optional gather and track_end are passed as null when the sink lacks them, which lets the
    // run see that they are absent.
    Source in{&b, sourceopen, sourceread, sourceclose, sourceerror};
    Sink out{&b,
             sinkcreate,
             sinkwrite,
             sinkclose,
             sink->gather ? sinkgather : nullptr,
             sinkerror,
             sink->track_end ? sinkboundary : nullptr};
    Console said{&b, consolewrite};
    Extras extras;
    // Set only when the callback exists, since progressed() calls it without a test.
    if (events && events->progress) {
      extras.progress = progressed;
      extras.progress_user = &b;
    }
    // The run reads the caller's flag in place, so the kestrel_cancel must not be freed before the
    // run returns.
    extras.cancel = cancel ? &cancel->requested : nullptr;
    Bridgedevents bridged(b);
    Fanout fanout;
    fanout.add(&bridged);
    fanout.add(more);
    Outcome o = runwith(s, in, out, said, extras, &fanout);

    result->status = o.status;
    result->created = o.created;
    result->failure = o.status ? failureof(bridged.failure) : KESTREL_FAILURE_NONE;
    // Covers a throw that the run did not turn into a failure, such as one from the file callback:
    // status 0 becomes 255. A run that already failed keeps its own reason.
    if (b.threw && o.status == 0) {
      result->status = 255;  // an event callback that threw after the run's last act
      result->failure = KESTREL_FAILURE_CALLBACK;
    }
    // Decided after the status is final, so a successful run reports 0 here.
    result->error_number = result->status ? bridged.error : 0;
    result->tracks = bridged.tracks;
    result->sectors = bridged.sectors;
    result->removed = bridged.removed;
    result->consumed = b.read;
    if (!bridged.input.empty()) result->input = copytext(bridged.input);
    if (!o.output.empty()) result->output = copytext(o.output);
    // The run may have ended without a message when the throw came late; this text fills the gap.
    // A message from the end event is kept.
    if (result->failure == KESTREL_FAILURE_CALLBACK && bridged.message.empty())
      bridged.message = "A callback threw an exception";
    if (result->status) result->message = copytext(bridged.message);
    // After a throw the progress call is left out, but the end call is still made. This must stay
    // the last step of the try block: ending() lets no exception out, so the handler below cannot
    // announce the end a second time.
    ending(events, !b.threw, b.read, result);
  } catch (...) {
    // Frees what was already copied before clear() wipes the pointers; the other order would leak
    // them.
    kestrel_result_free(result);
    clear(result);
    result->status = 255;
    result->failure = KESTREL_FAILURE_MEMORY;
    ending(events, false, 0, result);
  }
  return result->status;
}

}  // namespace kestrel

using namespace kestrel;

extern "C" {

const char* kestrel_version(void) { return KESTREL_VERSION_STRING; }

void kestrel_options_init(kestrel_options* o) {
  // Wiped first, since the fields set below would otherwise be lost. Those not named stay zero or
  // null, so a run is refused for lack of an input name until the caller sets one.
  memset(o, 0, sizeof *o);
  o->size = sizeof *o;
  o->format = KESTREL_FORMAT_QVR;
  o->duplicates = KESTREL_KEEP_ALL;
  o->highest_sector = KESTREL_NO_HIGHEST;
  o->trace_high = 255;
}

const char* kestrel_failure_name(enum kestrel_failure failure) {
  // Indexed by the value of the public enum, so the order here must follow that enum and new names
  // go where their values fall.
  static const char* const names[] = {
      "none",    "open",     "create",  "same_file", "write",       "read",      "header",
      "comment", "track",    "sector",  "data_rate", "mixed_sizes", "budget",    "cancelled",
      "memory",  "no_input", "options", "callback",  "format",      "raw_layout"};
  // The cast lets one comparison cover both ends: -1 becomes a huge number and, like 20 with these
  // 20 names, gives "unknown".
  unsigned k = static_cast<unsigned>(enumvalue(failure));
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
  // Clearing the pointers makes a second call harmless, as free() ignores null. The status,
  // failure and counts are left as they were.
  r->message = r->output = r->input = r->console = r->report = nullptr;
  r->image = nullptr;
  r->image_size = r->console_size = r->report_size = 0;
}

// Returns null when memory runs out. runbridged() takes a null cancel as none, so such a run goes
// ahead but cannot be cancelled.
kestrel_cancel* kestrel_cancel_create(void) { return new (std::nothrow) kestrel_cancel; }
void kestrel_cancel_request(kestrel_cancel* c) {
  // Meant to be called from another thread while the run works. Relaxed order suffices because the
  // flag publishes no other data.
  if (c) c->requested.store(true, std::memory_order_relaxed);
}
void kestrel_cancel_free(kestrel_cancel* c) { delete c; }

int kestrel_run(const kestrel_options* options, const kestrel_source* source,
                const kestrel_sink* sink, const kestrel_console* console,
                const kestrel_events* events, const kestrel_cancel* cancel,
                kestrel_result* result) {
  // The size is checked before the report field is read. Events of the wrong size give no report
  // here and are then refused by runbridged().
  Events* report = events && sized(events) && events->report ? &events->report->events : nullptr;
  return runbridged(options, source, sink, console, events, cancel, result, report);
}

}  // extern "C"
