// KESTREL's library in C++: a header-only layer over the C API of kestrel.h, with owned
// results, std::string and std::vector, and a whole report gathered from the events for
// those who want it at once. Everything here is inline: a program links only the C API.
//
//   kestrel::Options o;
//   o.input = "disk.td0";
//   kestrel::Converted c = kestrel::convert(bytes, o);   // c.image, c.console, c.report
//   if (c.failure == KESTREL_FAILURE_HEADER) ...
#ifndef KESTREL_KESTREL_HPP
#define KESTREL_KESTREL_HPP

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrel/kestrel.h"

namespace kestrel {
// The layer's names have a namespace of their own inside kestrel (kestrel::Options is
// kestrel::v1::Options), so that a program that links the static library, whose own
// insides are C++ too, gets no two things of one name.
inline namespace v1 {

// The options of one run; names are std::string (output empty and !has_output: none).
struct Options {
  std::string input;                                      // the input name as typed
  bool has_output = false;                                // O= was given
  std::string output;                                     // the text after O=
  enum kestrel_format format = KESTREL_FORMAT_QVR;        // the output image's format
  bool dry_run = false;                                   // create no output
  bool quiet = false;                                     // /Q
  bool keep_rate = false;                                 // /L
  bool fm_per_track = false;                              // /F
  enum kestrel_duplicates duplicates = KESTREL_KEEP_ALL;  // /RF, /RL
  unsigned remove_flags = 0;                              // F=: KESTREL_FLAG_ bits
  long highest_sector = KESTREL_NO_HIGHEST;               // M=
  unsigned quiet_warnings = 0;                            // W=: KESTREL_WARN_ bits
  unsigned trace = 0;                                     // /D bits
  unsigned trace_low = 0, trace_high = 255;               // /D window
  uint64_t data_budget = 0;                               // 0: no limit
  bool list = false;   // --list: the disk's files after the console and in the report
  bool files = false;  // the disk's files read for Findings::files alone

  // The C options; valid while this object lives unchanged.
  kestrel_options c() const {
    kestrel_options o;
    kestrel_options_init(&o);
    o.input = input.c_str();
    o.output = has_output ? output.c_str() : nullptr;
    o.format = format;
    o.dry_run = dry_run;
    o.quiet = quiet;
    o.keep_rate = keep_rate;
    o.fm_per_track = fm_per_track;
    o.duplicates = duplicates;
    o.remove_flags = remove_flags;
    o.highest_sector = highest_sector;
    o.quiet_warnings = quiet_warnings;
    o.trace = trace;
    o.trace_low = trace_low;
    o.trace_high = trace_high;
    o.data_budget = data_budget;
    o.list = list;
    o.files = files;
    return o;
  }
};

// What a run did.
struct Outcome {
  int status = 0;                                       // 0 or 255
  enum kestrel_failure failure = KESTREL_FAILURE_NONE;  // what ended it
  std::string message;                                  // its message as printed
  int error_number = 0;                                 // the system's error number, or 0
  bool created = false;                                 // an output was created
  std::string input, output;                            // the composed names
  uint32_t tracks = 0, sectors = 0, removed = 0;        // the summary's counters
  uint64_t consumed = 0;                                // input bytes read
};

// A track as the events handed it out.
struct Track {
  uint8_t cylinder = 0, head = 0, mode = 0;  // of the track header; the QVR mode
  int size = -1;                             // size code of its sectors; -1: none
  bool whole = true;                         // false: the run stopped inside it
  std::vector<kestrel_sector> sectors;       // every record, in recorded order
};

// A warning as printed, without its prefix and line end.
struct Warning {
  unsigned cylinder = 0, head = 0;  // the track's
  unsigned kind = 0;                // its KESTREL_WARN_ bit
  std::string text;                 // "CRC error (bad sector)", ...
};

// A damaged sector of a file or folder.
struct Damage {
  unsigned cylinder = 0, head = 0, sector = 0;  // where it stands
  std::string why;                              // "crc-error", "missing", ...
};

// A file or folder of the disk, as the events handed it out.
struct File {
  std::string path;                   // UTF-8, from the root, names joined by "/"
  bool folder = false;                // a folder
  uint32_t size = 0;                  // bytes, as its entry says
  std::string date;                   // "YYYY-MM-DDTHH:MM:SS"; empty: no real date
  std::string attributes;             // letters R H S A, and D for a folder
  std::vector<Damage> damaged;        // damaged sectors of its chain, within its size
  std::vector<std::string> problems;  // what is wrong with the entry or its chain
  std::vector<uint8_t> data;          // a file's bytes as the image holds them
};

// Everything a run's events said, gathered whole.
struct Findings {
  bool has_header = false;        // the image header passed its tests
  kestrel_header header{};        // its fields, when has_header
  std::string description;        // the description line (empty: none was built)
  bool has_comment = false;       // a comment was shown
  std::string date, comment;      // its date and its text, lines joined by "\n"
  std::vector<Track> tracks;      // every track, the one a run stopped inside last
  std::vector<Warning> warnings;  // every warning, in order
  std::vector<File> files;        // with list or files: the disk's, in path order
};

// What convert() gives back.
struct Converted : Outcome {
  std::vector<uint8_t> image;  // the output image's bytes
  std::string console;         // the console bytes
  std::string report;          // the JSON report line
  Findings findings;           // what the events said
};

namespace detail {
inline std::string text(const char* p) { return p ? std::string(p) : std::string(); }
inline void outcomeof(const kestrel_result& r, Outcome& o) {
  o.status = r.status;
  o.failure = r.failure;
  o.message = text(r.message);
  o.error_number = r.error_number;
  o.created = r.created;
  o.input = text(r.input);
  o.output = text(r.output);
  o.tracks = r.tracks;
  o.sectors = r.sectors;
  o.removed = r.removed;
  o.consumed = r.consumed;
}
// A result whose buffers go when it does.
struct Result {
  kestrel_result r{};
  Result() { r.size = sizeof r; }
  ~Result() { kestrel_result_free(&r); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
};

// The memory and the callbacks of convert(): the image handed out whole, the output and
// the console appended to, the events gathered and passed on to a report.
struct Memory {
  const uint8_t* image;  // the image's bytes
  size_t size;           // their number
  bool given = false;    // handed out: the input has ended
  Converted* c;          // receives everything

  static Memory& of(void* u) { return *static_cast<Memory*>(u); }
  static int open(void*, const char*) { return 0; }
  static int read(void* u, const uint8_t** block, size_t* size) {
    Memory& m = of(u);
    *block = m.image;
    *size = m.given ? 0 : m.size;
    m.given = true;
    return 0;
  }
  static void close(void*) {}
  static int create(void*, const char*) { return 0; }
  static int write(void* u, const uint8_t* data, size_t size) {
    std::vector<uint8_t>& out = of(u).c->image;
    out.insert(out.end(), data, data + size);
    return 0;
  }
  static int done(void*) { return 0; }
  static void say(void* u, const char* data, size_t size) { of(u).c->console.append(data, size); }
  static void header(void* u, const kestrel_header* h) {
    Memory& m = of(u);
    m.c->findings.has_header = true;
    m.c->findings.header = *h;
  }
  static void description(void* u, const char* line) {
    Memory& m = of(u);
    m.c->findings.description = line;
  }
  static void comment(void* u, const char* date, const char* text, size_t size) {
    Memory& m = of(u);
    m.c->findings.has_comment = true;
    m.c->findings.date = date;
    m.c->findings.comment.assign(text, size);
  }
  static void track(void* u, const kestrel_track* t) {
    Memory& m = of(u);
    Track k;
    k.cylinder = t->cylinder;
    k.head = t->head;
    k.mode = t->mode;
    k.size = t->size;
    k.whole = t->whole;
    k.sectors.assign(t->sectors, t->sectors + t->count);
    m.c->findings.tracks.push_back(std::move(k));
  }
  static void warning(void* u, const kestrel_warning* w) {
    Memory& m = of(u);
    m.c->findings.warnings.push_back({w->cylinder, w->head, w->kind, w->text});
  }
  static void file(void* u, const kestrel_file* f) {
    Memory& m = of(u);
    File k;
    k.path = f->path;
    k.folder = f->folder;
    k.size = f->size;
    k.date = f->date;
    k.attributes = f->attributes;
    for (size_t i = 0; i < f->damaged_count; ++i) {
      const kestrel_damage& d = f->damaged[i];
      k.damaged.push_back({d.cylinder, d.head, d.sector, d.why});
    }
    k.problems.assign(f->problems, f->problems + f->problem_count);
    if (f->data) k.data.assign(f->data, f->data + f->data_size);
    m.c->findings.files.push_back(std::move(k));
  }
};
}  // namespace detail

// A run's events gathered whole: the JSON report and the SVG map of it.
class Report {
 public:
  Report() : r_(kestrel_report_create()) {
    if (!r_) throw std::bad_alloc();
  }
  // For kestrel_events.report: the report is filled as the run goes.
  kestrel_report* get() { return r_.get(); }
  std::string json() const { return take(kestrel_report_json); }
  std::string svg() const { return take(kestrel_report_svg); }

 private:
  struct Free {
    void operator()(kestrel_report* r) const { kestrel_report_free(r); }
  };
  std::string take(int (*make)(const kestrel_report*, char**, size_t*)) const {
    char* text = nullptr;
    size_t size = 0;
    if (make(r_.get(), &text, &size) != 0) throw std::bad_alloc();
    std::string s(text, size);
    kestrel_free(text);
    return s;
  }
  std::unique_ptr<kestrel_report, Free> r_;
};

// One conversion of an image held in memory: the output's bytes, the console's, the JSON
// report and everything the events said. (The callbacks append to containers: memory that
// runs out there ends the run as KESTREL_FAILURE_CALLBACK.)
inline Converted convert(const uint8_t* image, size_t size, const Options& options) {
  Converted c;
  Report report;
  detail::Memory m{image, size, false, &c};
  kestrel_source source{sizeof source, &m, detail::Memory::open, detail::Memory::read,
                        detail::Memory::close};
  kestrel_sink sink{
      sizeof sink, &m,     detail::Memory::create, detail::Memory::write, detail::Memory::done,
      nullptr,     nullptr};
  kestrel_console console{sizeof console, &m, detail::Memory::say};
  kestrel_events events{};
  events.size = sizeof events;
  events.user = &m;
  events.header = detail::Memory::header;
  events.description = detail::Memory::description;
  events.comment = detail::Memory::comment;
  events.track = detail::Memory::track;
  events.warning = detail::Memory::warning;
  events.file = detail::Memory::file;
  events.report = report.get();
  kestrel_options o = options.c();
  detail::Result res;
  kestrel_run(&o, &source, &sink, &console, &events, nullptr, &res.r);
  detail::outcomeof(res.r, c);
  c.report = report.json();
  return c;
}
inline Converted convert(const std::vector<uint8_t>& image, const Options& options) {
  return convert(image.data(), image.size(), options);
}

// A flag that cancels runs between two tracks; request() from any thread.
class Cancel {
 public:
  Cancel() : c_(kestrel_cancel_create()) {
    if (!c_) throw std::bad_alloc();
  }
  void request() { kestrel_cancel_request(c_.get()); }
  const kestrel_cancel* get() const { return c_.get(); }

 private:
  struct Free {
    void operator()(kestrel_cancel* c) const { kestrel_cancel_free(c); }
  };
  std::unique_ptr<kestrel_cancel, Free> c_;
};

// One conversion from source to sink (the C structs), with optional console, events and
// cancel flag.
inline Outcome run(const Options& options, const kestrel_source& source, const kestrel_sink& sink,
                   const kestrel_console* console = nullptr, const kestrel_events* events = nullptr,
                   const Cancel* cancel = nullptr) {
  kestrel_options o = options.c();
  detail::Result res;
  kestrel_run(&o, &source, &sink, console, events, cancel ? cancel->get() : nullptr, &res.r);
  Outcome out;
  detail::outcomeof(res.r, out);
  return out;
}

// The library's version string.
inline std::string version() { return kestrel_version(); }

}  // namespace v1
}  // namespace kestrel

#endif  // KESTREL_KESTREL_HPP
