// The conversion run: from the settings to the summary and the status. It reads the
// image through td0, hands each track to qvr, and keeps the report.
#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "diag/diag.h"
#include "frontend/args.h"
#include "frontend/library.h"
#include "frontend/outname.h"
#include "qvr/qvr.h"
#include "td0/comment.h"
#include "td0/decode.h"
#include "td0/header.h"
#include "td0/input.h"
#include "td0/track.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

namespace {

// Everything one conversion holds, allocated once per run. Its constructor leaves the
// buffers as they come (make_unique would clear them first, some 400 KiB): every field
// that is read before it is written has its initializer.
struct Run {
  Run() {}
  const Settings* S = nullptr;                // the settings of the run
  const Source* source = nullptr;             // the input
  const std::atomic<bool>* cancel = nullptr;  // the caller's cancel flag, or null
  Report* rep = nullptr;                      // the report to fill, or null
  bool inopen = false;                        // source.open() succeeded, close() still to come
  bool created = false;                       // the output was created
  Diag diag;                                  // console, warnings, trace
  Counters count;                             // the summary's counters
  Input in;                                   // the input stream
  Decoder dec;                                // the decoder of a compressed image
  Track trk;                                  // the track being read
  Output out;                                 // the QVR output
  uint8_t Header[Hsize];                      // the image header as read
  char Desc[Desclen];                         // the description line
  std::string Ipath;                          // the composed input name
  std::string Opath;                          // the composed output name
};

// The comment goes into the QVR text header (a line feed as CR LF, lines ended by CR LF)
// and into the report.
struct Commenttext final : Commentout {
  Output& out;  // the QVR output
  Report* rep;  // the report, or null
  Commenttext(Output& o, Report* r) : out(o), rep(r) {}
  void date(const char* text) override {
    writetext(out, text);
    writebreak(out);
    if (rep) {
      rep->has_comment = true;
      rep->comment.date = text + 1;
    }
  }
  void linebreak() override {
    writebreak(out);
    if (rep) rep->comment.text += '\n';
  }
  void character(uint8_t c) override {
    writecommentchar(out, c);
    if (rep) rep->comment.text += static_cast<char>(c);
  }
};

void reportheader(Report& rep, const uint8_t* h) {
  rep.has_header = true;
  ReportHeader& r = rep.header;
  r.signature.assign(reinterpret_cast<const char*>(h), 2);
  r.sequence = h[Hseq];
  r.check = h[Hcseq];
  r.version = h[Hver];
  r.rate = h[Hden] & 0x7F;
  r.fm = (h[Hden] & 0x80) != 0;
  r.drive = h[Hdtyp];
  r.stepping = h[Htden] & 0x7F;
  r.has_comment = (h[Htden] & 0x80) != 0;
  r.dos = h[Hdos];
  r.sides = h[Hside];
}

// One track: its header's tests, its sector records, removal and the track record.
// True when the one-track stop is taken.
bool assemble_track(Run& r) {
  Track& t = r.trk;
  const Settings& s = *r.S;
  testtrackheader(r.diag, t, s.Nocrc);
  t.Mode = trackmode(r.Header[Hden] & 0x0Fu, (t.Thead[Tside] & 0x80) != 0,
                     (r.Header[Hden] & 0x80) != 0, s);
  t.Cylinder = t.Thead[Tcyl];
  t.Head = t.Thead[Tside] & 1;
  ++r.count.Tracks;
  t.Stop = 0;
  placetrack(r.out, t);
  r.diag.Wmask = r.diag.Warn;
  for (unsigned k = 0; k < t.Thead[Tcount]; ++k) process_sector(r.in, t, r.diag, r.count);
  checkentries(r.diag, t);

  ReportTrack* rt = nullptr;
  Removed why[256];
  if (r.rep) {
    rt = &r.rep->tracks.emplace_back();
    rt->cylinder = static_cast<uint8_t>(t.Cylinder);
    rt->head = static_cast<uint8_t>(t.Head & 1);
    rt->mode = static_cast<uint8_t>(t.Mode);
    rt->size = t.Stop ? t.Size : -1;
    rt->sectors.resize(t.Stop);
    for (unsigned k = 0; k < t.Stop; ++k) {
      ReportSector& rs = rt->sectors[k];
      rs.number = t.Nmap[k];
      rs.cylinder = t.Cmap[k];
      rs.head = t.Hmap[k];
      rs.size = t.Smap[k];
      rs.flags = t.Fmap[k];
      why[k] = Removed::none;
    }
  }
  remove_sectors(t, s, r.count, rt ? why : nullptr);
  if (rt)
    for (size_t k = 0; k < rt->sectors.size(); ++k) rt->sectors[k].removed = why[k];
  if (t.Stop == 0) return false;
  warnentries(r.diag, t);
  uint8_t types[256];
  writerecord(r.out, t, types);
  if (rt)
    for (unsigned k = 0; k < t.Stop; ++k) rt->sectors[t.Record[k]].type = types[k];
  return (r.diag.Debug & 0x01) != 0;
}

// Reads track headers until the end marker, the end of the input, or the one-track stop;
// the cancel flag is read before each.
void trackloop(Run& r) {
  for (;;) {
    if (r.cancel && r.cancel->load(std::memory_order_relaxed))
      error(r.diag, "Conversion cancelled\n");
    if (!readtrackheader(r.in, r.trk)) return;
    r.diag.Tcyl = r.trk.Thead[Tcyl];
    dump(r.diag, r.trk.Thead, Ttemplate, 0x40);
    if (r.trk.Thead[Tcount] == 0xFF) return;
    bool stop = assemble_track(r);
    if (r.in.progress) r.in.progress(r.in.progress_user, consumed(r.in));
    if (stop) return;
  }
}

// The output of a dry run: every write goes through and is forgotten.
void dropwrite(void*, const uint8_t*, size_t) {}
bool dropclose(void*) { return true; }
const Sink Dropped = {nullptr, nullptr, dropwrite, dropclose};

// The whole run; a fatal error leaves it by Fatal.
void sequence(Run& r, const Sink& sink) {
  const Settings& s = *r.S;
  std::string stem = s.Iname;
  filename(stem, ".TD0", true, r.Ipath);
  if (r.rep) r.rep->input = r.Ipath;
  if (!r.source->open(r.source->user, r.Ipath.c_str()))
    error(r.diag, "can't open %s\n", r.Ipath.c_str());
  r.inopen = true;

  readheader(r.in, r.Header);
  dump(r.diag, r.Header, Htemplate, 0x80);
  if (testheader(r.diag, r.Header, s.Nocrc)) init_decompress(r.dec, r.in);
  if (r.rep) reportheader(*r.rep, r.Header);
  describe(r.Header, r.in.Advcomp != 0, r.Desc);
  if (r.rep) {
    r.rep->has_description = true;
    r.rep->description = r.Desc;
  }
  if (s.Verbose) say(r.diag, r.Desc);

  // The output is created only now, so that a bad image leaves nothing behind. A dry
  // run creates none: its bytes go to a sink that takes them all and drops them.
  if (s.Ogiven) {
    std::string oname = s.Oname;
    filename(oname, ".QVR", false, r.Opath);
  } else {
    r.Opath = outputname(s.Iname);
  }
  if (s.Dryrun) {
    r.out.sink = &Dropped;
  } else {
    Created c = sink.create(sink.user, r.Opath.c_str());
    if (c == Created::same) error(r.diag, "can't create %s: same file as input\n", r.Opath.c_str());
    if (c != Created::ok) error(r.diag, "can't create %s\n", r.Opath.c_str());
    r.created = true;
  }
  r.out.open = true;

  writetext(r.out, "QVR ");
  writetext(r.out, r.Desc);
  if (r.Header[Htden] & 0x80) {
    Commenttext text(r.out, r.rep);
    show_comment(r.in, r.diag, text, s.Nocrc);
  }
  if (s.Verbose) sayc(r.diag, '\n');
  writetextend(r.out);
  if ((r.Header[Hden] & 0x7F) > 2) error(r.diag, "Unknown data rate");
  trackloop(r);

  // A write that failed anywhere in the run is reported here, after every warning.
  if (!closeoutput(r.out)) error(r.diag, "can't write %s\n", r.Opath.c_str());
  r.inopen = false;
  r.source->close(r.source->user);
  if (s.Verbose) {
    sayf(r.diag, "%u tracks, %u sectors converted", r.count.Tracks, r.count.Sectors);
    if (r.count.Sremove) sayf(r.diag, ", %u sectors removed", r.count.Sremove);
    say(r.diag, ".\n");
  }
}

// After a fatal error: the output first, then the input, as far as they are open.
void closeall(Run& r) {
  if (r.out.open) closeoutput(r.out);
  if (r.inopen) {
    r.inopen = false;
    r.source->close(r.source->user);
  }
}

constexpr char Nomemory[] = "Out of memory";

}  // namespace

Outcome run(const Settings& settings, const Source& source, const Sink& output,
            const Console& console, const Extras& extras) {
  Outcome o;
  Report* rep = extras.report;
  std::unique_ptr<Run> r;
  try {
    if (rep) *rep = Report{};
    r = std::make_unique<Run>();
  } catch (const std::bad_alloc&) {
    console.write(console.user, Nomemory, sizeof Nomemory - 1);
    o.status = 255;
    if (rep) {
      rep->status = 255;
      rep->failed = true;
      rep->error = Nomemory;
    }
    return o;
  }
  r->S = &settings;
  r->source = &source;
  r->cancel = extras.cancel;
  r->rep = rep;
  r->diag.console = &console;
  r->diag.report = rep;
  r->diag.Debug = settings.Debug;
  r->diag.Dlow = settings.Dlow;
  r->diag.Dhigh = settings.Dhigh;
  r->diag.Warn = settings.Warn;
  r->in.source = &source;
  r->in.diag = &r->diag;
  r->in.progress = extras.progress;
  r->in.progress_user = extras.progress_user;
  r->in.mark = extras.progress ? Progressstep : UINT64_MAX;
  r->trk.Budget = settings.Budget;
  r->trk.Stored = 0;
  r->out.sink = &output;

  try {
    sequence(*r, output);
    o.status = 0;
  } catch (const Fatal&) {
    closeall(*r);
    o.status = 255;
  } catch (const std::bad_alloc&) {
    say(r->diag, Nomemory);
    closeall(*r);
    if (rep) {
      rep->failed = true;
      rep->error = Nomemory;
    }
    o.status = 255;
  } catch (...) {
    // A callback of the caller's threw: the run ends as failed, with what it opened closed
    // (the closing callbacks of the C API's bridge do not throw).
    closeall(*r);
    if (rep) {
      rep->failed = true;
      rep->error.clear();
    }
    o.status = 255;
  }
  o.created = r->created;
  o.output = r->Opath;
  if (rep) {
    rep->status = o.status;
    rep->created = o.created;
    if (o.created) rep->output = o.output;
    rep->tracks_converted = r->count.Tracks;
    rep->sectors_converted = r->count.Sectors;
    rep->sectors_removed = r->count.Sremove;
  }
  return o;
}

}  // namespace kestrel
