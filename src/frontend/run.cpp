// The conversion run: from the settings to the summary and the status. It reads the
// image through td0 into the track model, hands each track to the writer of the output's
// format, and raises what it finds as events (events/events.h), the one place they come from.
#include "frontend/run.h"

#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "diag/diag.h"
#include "events/events.h"
#include "frontend/library.h"
#include "fs/fat.h"
#include "fs/rawdisk.h"
#include "names/names.h"
#include "raw/layout.h"
#include "report/gather.h"
#include "td0/comment.h"
#include "td0/decode.h"
#include "td0/header.h"
#include "td0/input.h"
#include "td0/sector.h"
#include "track/track.h"
#include "writer/writer.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

namespace {

// Everything one conversion holds, allocated once per run. Its constructor leaves the
// buffers as they come (make_unique would clear them first, some 400 KiB): every field
// that is read before it is written has its initializer.
struct Run {
  Run() {}
  const Settings* settings = nullptr;         // the settings of the run
  const Source* source = nullptr;             // the input
  const std::atomic<bool>* cancel = nullptr;  // the caller's cancel flag, or null
  Events* events = nullptr;                   // the consumers of the run's events, or null
  bool inopen = false;                        // source.open() succeeded, close() still to come
  bool created = false;                       // the output was created
  Diag diag;                                  // console, warnings, trace
  Counters count;                             // the summary's counters
  Counters whole;                             // the counters after the last track handed on
  Input in;                                   // the input stream
  Decoder dec;                                // the decoder of a compressed image
  Records rec;                                // the TD0 records last read
  Track trk;                                  // the track being read
  std::unique_ptr<Writer> writer;             // the output's writer, once it is created
  std::unique_ptr<Layout> disk;               // --list, --extract: the tracks as sectors,
                                              // unless the writer gathers them (raw images)
  bool outopen = false;                       // the writer's end() is still to come
  Commentinfo comment;                        // the comment as shown so far
  bool commenting = false;                    // the comment is being shown
  bool intrack = false;                       // a track header was read, its track not yet
  unsigned tracks = 0;                        // tracks raised as events so far
  int errnum = 0;                             // the system's error number of the failure
  Recordevent records[256];                   // the records of the track event
  uint8_t Header[Hsize];                      // the image header as read
  char description[Desclen];                  // the description line
  std::string input;                          // the composed input name
  std::string output;                         // the composed output name
};

// The comment as it is shown, for the writer and the events.
struct Commenttext final : Commentout {
  Commentinfo& c;  // receives the date and text
  explicit Commenttext(Commentinfo& to) : c(to) {}
  void date(const char* text) override { c.date = text + 1; }
  void linebreak() override { c.text += '\n'; }
  void character(uint8_t ch) override { c.text += static_cast<char>(ch); }
};

// The comment as far as it was shown goes to the writer and the events: at its end, or at
// a failure inside it.
void endcomment(Run& r) {
  if (!r.commenting) return;
  r.commenting = false;
  if (r.comment.date.empty()) return;  // the run failed before its date was shown
  if (r.outopen) r.writer->comment(r.comment);
  if (r.events) r.events->comment(r.comment.date, r.comment.text);
}

void raiseheader(Events& e, const uint8_t* h) {
  Headerevent x;
  x.signature[0] = static_cast<char>(h[0]);
  x.signature[1] = static_cast<char>(h[1]);
  x.sequence = h[Hseq];
  x.check = h[Hcseq];
  x.version = h[Hver];
  x.rate = h[Hden] & 0x7F;
  x.fm = (h[Hden] & 0x80) != 0;
  x.drive = h[Hdtyp];
  x.stepping = h[Htden] & 0x7F;
  x.has_comment = (h[Htden] & 0x80) != 0;
  x.dos = h[Hdos];
  x.sides = h[Hside];
  e.header(x);
}

// The first count entries of the track, as read, into the track event's records.
void takerecords(Run& r, unsigned count) {
  const Track& t = r.trk;
  for (unsigned k = 0; k < count; ++k) {
    Recordevent& x = r.records[k];
    x.number = t.number[k];
    x.cylinder = t.idcylinder[k];
    x.head = t.idhead[k];
    x.size = t.size[k];
    x.flags = t.flags[k];
    x.removed = Removed::none;
    x.type = -1;
  }
}

Trackevent trackevent(Run& r, int mode, unsigned count) {
  return {r.tracks, r.trk.cylinder, r.trk.head, mode, count, r.records};
}

// The records removal kept, into the layout the disk's files are read through.
void adddisk(Layout& l, const Track& t) {
  LayoutRecord recs[256];
  for (unsigned k = 0; k < t.count; ++k)
    recs[k] = {t.number[k], t.size[k], t.flags[k], t.origin[k],
               (t.flags[k] & Fnodata) ? nullptr : t.data + t.offset[k]};
  l.add(t.cylinder, t.head & 1, recs, t.count);
}

// After the run, also a failed one: the file system of the tracks read, listed on the
// console under --list (under --extract only when there is none) and raised as an event.
// What it prints, and the extraction's lines after it, start a line of their own. The
// disk goes on past the last cylinder read (an image cut short, a failed run): those
// sectors are "no-track".
void readfiles(Run& r) {
  std::optional<fs::Filesystem> found;
  std::unique_ptr<fs::Rawdisk> disk;
  Layout* tracks = r.disk ? r.disk.get() : r.writer ? r.writer->gathering() : nullptr;
  if (tracks && tracks->decide()) {
    disk = std::make_unique<fs::Rawdisk>(*tracks, true);
    found = fs::readfs(*disk);
  }
  const Settings& s = *r.settings;
  if (s.List || s.Extract) freshline(r.diag);
  if (s.List && found) say(r.diag, fs::listing(*found).c_str());
  if ((s.List || s.Extract) && !found) say(r.diag, "no DOS file system found\n");
  if (r.events)
    r.events->filesystem({found ? &*found : nullptr, disk.get(), &r.output, s.List || s.Extract});
}

// One track: its header's tests, its sector records, removal and the writer's record.
// True when the one-track stop is taken.
bool assemble_track(Run& r) {
  Track& t = r.trk;
  const Settings& s = *r.settings;
  r.writer->place(t);
  begintrack(r.rec, t);
  testtrackheader(r.diag, r.rec, s.Nocrc);
  ++r.count.tracks;
  r.diag.Wmask = r.diag.Warn;
  for (unsigned k = 0; k < r.rec.Thead[Tcount]; ++k)
    process_sector(r.in, r.rec, t, r.diag, r.count);
  Written written;
  r.writer->check(r.diag, t, written);

  Removed why[256];
  const unsigned records = t.count;
  if (r.events) {
    takerecords(r, records);
    for (unsigned k = 0; k < records; ++k) why[k] = Removed::none;
  }
  removesectors(t, s, r.count, r.events ? why : nullptr);
  if (r.disk) adddisk(*r.disk, t);
  bool stop = false;
  if (t.count) {
    warnrecords(r.diag, t);
    r.writer->write(t, written);
    stop = (r.diag.Debug & 0x01) != 0;
  }
  r.intrack = false;
  if (r.events) {
    for (unsigned k = 0; k < records; ++k) r.records[k].removed = why[k];
    for (unsigned k = 0; k < t.count; ++k) r.records[t.origin[k]].type = written.type[k];
    r.events->track(trackevent(r, written.mode, records));
  }
  ++r.tracks;
  r.whole = r.count;
  return stop;
}

// Reads track headers until the end marker, the end of the input, or the one-track stop;
// the cancel flag is read before each.
void trackloop(Run& r) {
  for (;;) {
    if (r.cancel && r.cancel->load(std::memory_order_relaxed))
      error(r.diag, Failure::cancelled, "Conversion cancelled\n");
    if (!readtrackheader(r.in, r.rec)) return;
    r.diag.Tcyl = r.rec.Thead[Tcyl];
    dump(r.diag, r.rec.Thead, Ttemplate, 0x40);
    if (r.rec.Thead[Tcount] == 0xFF) return;
    r.intrack = true;
    bool stop = assemble_track(r);
    if (r.in.progress) r.in.progress(r.in.progress_user, consumed(r.in));
    if (stop) return;
  }
}

// The output of a dry run: every write goes through and is forgotten.
void dropwrite(void*, const uint8_t*, size_t) {}
bool dropclose(void*) { return true; }
const Sink Dropped = {nullptr, nullptr, dropwrite, dropclose};

// Creates the output under its composed name.
void createoutput(Run& r, const Sink& sink) {
  Created c = sink.create(sink.user, r.output.c_str());
  if (c == Created::same)
    failname(r.diag, Failure::same_file, "can't create ", r.output, ": same file as input\n");
  if (c != Created::ok) {
    r.errnum = sink.error ? sink.error(sink.user) : 0;
    failname(r.diag, Failure::create, "can't create ", r.output, "\n");
  }
  r.created = true;
}

// The whole run; a fatal error leaves it by Fatal.
void sequence(Run& r, const Sink& sink) {
  const Settings& s = *r.settings;
  if (s.List || s.Extract || s.Files) r.disk = std::make_unique<Layout>();
  r.input = inputname(s.Iname);
  const Formatinfo& format = formatof(s.Oformat);
  if (r.events) r.events->begin(r.input, format.name);
  if (!r.source->open(r.source->user, r.input.c_str())) {
    r.errnum = r.source->error ? r.source->error(r.source->user) : 0;
    failname(r.diag, Failure::open, "can't open ", r.input, "\n");
  }
  r.inopen = true;

  readheader(r.in, r.Header);
  dump(r.diag, r.Header, Htemplate, 0x80);
  if (testheader(r.diag, r.Header, s.Nocrc)) init_decompress(r.dec, r.in);
  if (r.events) raiseheader(*r.events, r.Header);
  describe(r.Header, r.in.compressed, r.description);
  if (r.events) r.events->description(r.description);
  if (s.Verbose) say(r.diag, r.description);

  // The output is created only now, so that a bad image leaves nothing behind; that of a
  // late format only after the last track. A dry run creates none: its bytes go to a sink
  // that takes them all and drops them.
  r.output = outputname(s);
  if (!s.Dryrun && !format.late) createoutput(r, sink);
  r.writer = format.make(s, s.Dryrun ? Dropped : sink);
  r.outopen = true;
  if (r.disk && r.writer->gathering()) r.disk.reset();  // one copy of the tracks is enough

  Imageinfo image;
  image.rate = r.Header[Hden] & 0x0Fu;
  image.fm = (r.Header[Hden] & 0x80) != 0;
  image.description = r.description;
  r.writer->begin(image);
  if (r.Header[Htden] & 0x80) {
    Commenttext text(r.comment);
    r.commenting = true;
    show_comment(r.in, r.diag, text, s.Nocrc);
    endcomment(r);
  }
  if (s.Verbose) sayc(r.diag, '\n');
  r.writer->headerend();
  if ((r.Header[Hden] & 0x7F) > 2) error(r.diag, Failure::data_rate, "Unknown data rate");
  trackloop(r);
  // A read that failed ends the input as its end would; where that falls between two
  // tracks the run must still fail.
  if (r.in.readerror) {
    r.errnum = r.in.readerror;
    failname(r.diag, Failure::read, "can't read ", r.input, "\n");
  }
  r.writer->last(r.diag);
  if (r.events && r.writer->layout()) {
    const Layout& l = *r.writer->layout();
    r.events->raw({&l.geometry(), &l.filled(), &l.leftout()});
  }
  if (!s.Dryrun && format.late) {
    createoutput(r, sink);
    r.writer->opened();
  }

  // A write that failed anywhere in the run is reported here, after every warning.
  r.outopen = false;
  if (!r.writer->end()) {
    r.errnum = sink.error ? sink.error(sink.user) : 0;
    failname(r.diag, Failure::write, "can't write ", r.output, "\n");
  }
  r.inopen = false;
  r.source->close(r.source->user);
  if (s.Verbose) {
    sayf(r.diag, "%u tracks, %u sectors converted", r.count.tracks, r.count.sectors);
    if (r.count.removed) sayf(r.diag, ", %u sectors removed", r.count.removed);
    say(r.diag, ".\n");
  }
}

// After a fatal error: what the run had begun goes out as events, then the output is
// closed, then the input, as far as they are open.
void closeall(Run& r) {
  try {
    endcomment(r);
    if (r.events && r.intrack) {
      takerecords(r, r.trk.count);
      r.events->stopped(trackevent(r, -1, r.trk.count));
    }
  } catch (...) {
    // the events of a run out of memory, or whose event callback threw, may lack what was
    // begun
  }
  if (r.outopen) {
    r.outopen = false;
    r.writer->end();
  }
  if (r.inopen) {
    r.inopen = false;
    r.source->close(r.source->user);
  }
}

constexpr char Nomemory[] = "Out of memory";

// The end event: what the run did and, after a failure, why. A failed run counts the
// tracks it handed on whole, not the one it stopped in.
void raiseend(Run& r, Events& e, int status, const std::string& message) {
  Endevent x;
  x.status = status;
  x.failure = status ? r.diag.failure : Failure::none;
  x.message = &message;
  x.error = status ? r.errnum : 0;
  if (status && !x.error && r.in.readerror) x.error = r.in.readerror;
  x.created = r.created;
  x.output = &r.output;
  x.input = &r.input;
  const Counters& n = status ? r.whole : r.count;
  x.tracks = n.tracks;
  x.sectors = n.sectors;
  x.removed = n.removed;
  e.end(x);
}

}  // namespace

Outcome runwith(const Settings& settings, const Source& source, const Sink& output,
                const Console& console, const Extras& extras, Events* events) {
  Outcome o;
  std::unique_ptr<Gather> gather;
  std::unique_ptr<Run> r;
  Fanout fanout;
  fanout.add(events);
  try {
    if (extras.report) gather = std::make_unique<Gather>(*extras.report);
    fanout.add(gather.get());
    r = std::make_unique<Run>();
  } catch (const std::bad_alloc&) {
    if (console.piece)
      console.piece(console.user, Text::message, Nomemory, sizeof Nomemory - 1);
    else
      console.write(console.user, Nomemory, sizeof Nomemory - 1);
    o.status = 255;
    if (extras.report && !gather) {  // no gatherer: the report says what it can
      *extras.report = Report{};
      extras.report->status = 255;
      extras.report->failed = true;
      extras.report->error = Nomemory;
    }
    const std::string message = Nomemory, none;
    Endevent x{255, Failure::memory, &message, 0, false, &none, &none, 0, 0, 0};
    try {
      fanout.end(x);
    } catch (const std::bad_alloc&) {
      // a report that cannot take the end stays as it was
    }
    return o;
  }
  r->settings = &settings;
  r->source = &source;
  r->cancel = extras.cancel;
  r->events = fanout.count ? &fanout : nullptr;
  r->diag.console = &console;
  r->diag.events = r->events;
  r->diag.Debug = settings.Debug;
  r->diag.Dlow = settings.Dlow;
  r->diag.Dhigh = settings.Dhigh;
  r->diag.Warn = settings.Warn;
  r->in.source = &source;
  r->in.diag = &r->diag;
  r->in.progress = extras.progress;
  r->in.progress_user = extras.progress_user;
  r->in.mark = extras.progress ? Progressstep : UINT64_MAX;
  r->trk.budget = settings.Budget;

  try {
    sequence(*r, output);
    o.status = 0;
  } catch (const Fatal&) {
    closeall(*r);
    o.status = 255;
  } catch (const std::bad_alloc&) {
    say(r->diag, Text::message, Nomemory, sizeof Nomemory - 1);
    r->diag.failure = Failure::memory;
    try {
      r->diag.message = Nomemory;
    } catch (const std::bad_alloc&) {
      r->diag.message.clear();
    }
    closeall(*r);
    o.status = 255;
  } catch (...) {
    // A callback of the caller's threw: the run ends as failed, with what it opened closed
    // (the closing callbacks of the C API's bridge do not throw).
    r->diag.failure = Failure::callback;
    r->diag.message.clear();
    closeall(*r);
    o.status = 255;
  }
  if (settings.List || settings.Extract || settings.Files) {
    try {
      readfiles(*r);
    } catch (const std::bad_alloc&) {
      if (settings.List) {
        freshline(r->diag);
        say(r->diag, "no DOS file system read: out of memory\n");
      }
    }
  }
  o.created = r->created;
  o.output = r->output;
  if (r->events) {
    try {
      raiseend(*r, *r->events, o.status, r->diag.message);
    } catch (...) {
      // a report that cannot take the end stays as it was
    }
  }
  return o;
}

Outcome run(const Settings& settings, const Source& source, const Sink& output,
            const Console& console, const Extras& extras) {
  return runwith(settings, source, output, console, extras, nullptr);
}

}  // namespace kestrel
