// Batch mode's conversions: one image's run into its Job, and the workers that take the
// images in order.
#include "pool.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "capture.h"
#include "companion.h"
#include "diag/shown.h"
#include "events/events.h"
#include "extract.h"
#include "frontend/run.h"
#include "outfile.h"
#include "report/gather.h"
#include "report/json.h"
#include "writer/writer.h"

namespace cli {

namespace {

constexpr size_t Ahead = 4;      // the window: this many images per thread ...
constexpr size_t Aheadmin = 16;  // ... and at least this many

// A message of the batch's own that names files: as it stands, for the report, and as the
// console shows it, its names quoted.
struct Message {
  std::string text;   // as it stands
  std::string shown;  // as shown
  Message& operator<<(const char* s) {
    text += s;
    shown += s;
    return *this;
  }
  Message& name(const std::string& n) {
    text += n;
    shown += kestrel::quotename(n);
    return *this;
  }
  // ": " and the system's reason, when there is one.
  Message& because(int reason) {
    if (reason) *this << ": " << strerror(reason);
    return *this;
  }
};

Message cantopen(const std::string& name, int reason) {
  return (Message() << "can't open ").name(name).because(reason);
}

// "can't create NAME: " and why it cannot be: the system's reason, or the file of the
// batch it would be.
Message cantcreate(const std::string& name, const Conflict& c) {
  Message m;
  (m << "can't create ").name(name);
  if (c.reason) return m.because(c.reason);
  return (m << (c.image ? ": it is the image " : ": also the output of ")).name(c.owner);
}

// Why a partial output was not kept.
Message notkept(const std::string& name, const Conflict& c) {
  Message m;
  (m << "partial not kept: ").name(name);
  if (c.reason) return m.because(c.reason);
  return (m << (c.image ? " is the image " : " is also the output of ")).name(c.owner);
}

// Adds a line of the batch's own to an image's block, on a line of its own.
void addline(Job& job, const Message& m) {
  if (!job.console.empty() && job.console.back() != '\n') job.console.append("\n", 1);
  job.console.append(m.shown + "\n");
}

void spoolwrite(void* user, const char* data, size_t size) {
  static_cast<Spool*>(user)->append(data, size);
}

// An Outfile of the image for the final name.
void prepare(Pool& p, const Image& im, const Infile& in, const std::string& final, Outfile& out) {
  out.final = final;
  out.mkdirs = p.outdir;
  out.input = &in;
  out.count = &p.temps;
  out.ledger = &p.ledger;
  out.image = im.name;
}

// An image that fails before its run: the message as its console text, and its report
// line and map those of a run that ended so.
Job::State fail(Pool& p, Job& job, const std::string& name, kestrel::Failure why, const Message& m,
                int reason = 0) {
  job.console.clear();
  job.console.append(m.shown + "\n");
  job.message = m.shown;
  const std::string none;
  const char* format = kestrel::formatof(p.base.Oformat).name;
  const kestrel::Endevent end{255, why, &m.text, reason, false, &none, &name, 0, 0, 0};
  if (p.reporting) {
    kestrel::Jsonreport json({&job.line, spoolwrite});
    json.begin(name, format);
    json.end(end);
  }
  if (job.map) {
    job.map->begin(name, format);
    job.map->end(end);
  }
  job.failed = true;
  return Job::done;
}

// An image that ran fails after all: the message ends its console text, on a line of its
// own, and is its error. An image that had failed already keeps its first error (why its
// conversion failed) in the failure list and the report; the later one is only shown.
void failafter(Job& job, kestrel::Reportend& end, const Message& m, int reason = 0) {
  if (!job.console.empty() && job.console.back() != '\n') job.console.append("\n", 1);
  job.console.append(m.shown + "\n");
  if (job.failed) return;
  job.message = m.shown;
  end.status = 255;
  end.failed = true;
  end.error = m.text;
  end.errnum = reason;
  if (job.map) kestrel::failafter(job.map->run(), m.text);
  job.failed = true;
}

// A run that failed to create or write its output: its message gets the system's reason
// (the output's errno), on the console, in the failure list and in the report.
void addreason(Job& job, kestrel::Reportend& end, int reason) {
  const std::string& m = job.message;
  if (!reason || (m.rfind("can't create ", 0) != 0 && m.rfind("can't write ", 0) != 0)) return;
  if (m.find(": same file as input") != std::string::npos) return;
  const std::string why = std::string(": ") + strerror(reason);
  job.console.insertbeforeend(why);
  size_t at = job.message.size();
  while (at > 0 && job.message[at - 1] == '\n') --at;
  job.message.insert(at, why);
  if (!end.error.empty()) end.error += why;
  end.errnum = reason;
  if (job.map) job.map->run().error += why;
}

// A write that failed for want of space: no image after it starts.
bool nospace(int error) { return error == ENOSPC || error == EDQUOT; }

// The map of an image's run, "<stem>.svg" beside its output, drawn from what the run
// found as the batch left it and written as the output is: a temporary file renamed into
// place.
void writemap(Pool& p, const Image& im, const Infile& in, Job& job, kestrel::Reportend& end) {
  Outfile map;
  prepare(p, im, in, im.map, map);
  kestrel::Sink sink = map.sink();
  if (sink.create(sink.user, map.final.c_str()) != kestrel::Created::ok)
    return failafter(job, end, (Message() << "can't create ").name(map.final).because(map.error),
                     map.error);
  std::string svg;
  try {
    svg = job.map->svg();
  } catch (const std::bad_alloc&) {
    job.map.reset();  // the memory the message needs; the temporary goes with `map`
    return failafter(job, end, Message() << "Out of memory");
  }
  sink.write(sink.user, reinterpret_cast<const uint8_t*>(svg.data()), svg.size());
  if (!sink.close(sink.user)) {
    if (nospace(map.error)) p.full = true;
    return failafter(job, end, (Message() << "can't write ").name(map.final).because(map.error),
                     map.error);
  }
  Conflict no = map.keep();
  if (no.any()) failafter(job, end, cantcreate(map.final, no), no.reason);
}

// What one image's run has read so far, counted into the pool's bytes as it goes.
struct Reading {
  Pool* pool;         // the batch
  uint64_t seen = 0;  // bytes counted so far
};

void reading(void* user, uint64_t consumed) {
  auto* r = static_cast<Reading*>(user);
  if (consumed > r->seen) r->pool->consumed += consumed - r->seen;
  r->seen = consumed;
}

Job::State convertone(Pool& p, size_t i, Reading& progress) {
  const Image& im = p.images[i];
  Job& job = p.jobs[i];
  using kestrel::Failure;
  if (im.uptodate) return Job::uptodate;
  if (p.base.Map) job.map = std::make_unique<kestrel::Mapgather>();
  if (im.unreadable)
    return fail(p, job, im.name, Failure::open, cantopen(im.name, im.reason), im.reason);
  if (im.clash.any())
    return fail(p, job, im.name, Failure::create, cantcreate(im.clashed, im.clash),
                im.clash.reason);
  Infile in;
  if (!in.open(im.name))
    return fail(p, job, im.name, Failure::open, cantopen(im.name, in.reason), in.reason);

  kestrel::Settings s = p.base;
  s.Iname = im.name;
  s.Ogiven = true;
  s.Oname = im.output;
  Outfile out;
  prepare(p, im, in, im.output, out);
  kestrel::Extras extras;
  extras.cancel = &p.cancel;
  if (!p.sizes.empty()) {
    extras.progress = reading;
    extras.progress_user = &progress;
  }
  // --extract: the folder of the disk's files must be new or empty; the names replaced on
  // the way are noted after the run's console.
  std::string notes;
  std::unique_ptr<Extractor> extractor;
  if (p.base.Extract) {
    std::string why = extractproblem(im.files);
    if (!why.empty())
      return fail(p, job, im.name, Failure::create,
                  (Message() << "can't extract into ").name(im.files) << (": " + why).c_str());
    extractor = std::make_unique<Extractor>(im.files, [&](const std::string& t) { notes += t; });
  }
  // The report line is written as the run goes, its end held until the batch knows which
  // file the image left; the map gathers within its budget.
  kestrel::Jsonreport json({&job.line, spoolwrite});
  json.holdend();
  Keptcounts counts(out.whole);
  kestrel::Fanout events;
  if (p.reporting) events.add(&json);
  events.add(job.map.get());
  events.add(extractor.get());
  events.add(&counts);
  Capture capture;
  capture.terminal = p.terminal;
  kestrel::Outcome o =
      kestrel::runwith(s, in.source(), out.sink(), capture.console(), extras, &events);
  job.console = std::move(capture.text);
  job.console.append(notes);
  job.message = std::move(capture.message);

  // The report names the file the run left, if any.
  kestrel::Reportend end = json.heldend();
  const bool ranout = end.failure == kestrel::Failure::memory;
  end.output.clear();
  kestrel::Report* found = job.map ? &job.map->run() : nullptr;
  auto left = [&](const std::string& name) {
    job.left = name;
    end.output = name;
    if (found) {
      found->created = true;
      found->output = name;
    }
  };
  if (found) {
    found->input = im.name;
    found->created = false;
    found->output.clear();
  }
  if (o.status != 0 && p.cancel) return Job::cancelled;  // the Outfile removes its file
  if (nospace(out.error)) p.full = true;
  if (o.status != 0) {
    job.failed = true;
    addreason(job, end, out.error);
    // A partial output holds whole track records only; one without any is not kept.
    bool kept = false;
    if (out.created() && !im.partial.empty()) {
      Conflict no = im.partialclash;
      if (!no.any() && out.whole.tracks() > 0) no = out.keepas(im.partial);
      if (out.whole.tracks() == 0) {
        out.discard();
      } else if (no.any()) {
        out.discard();
        addline(job, notkept(im.partial, no));
      } else {
        kept = true;
        job.kept = im.partial;
        left(im.partial);
      }
    }
    // The counters say what the partial output holds (nothing when none was kept).
    if (kept)
      counts.keep(end);
    else
      end.tracks = end.sectors = end.removed = 0;
  } else if (out.created()) {
    Conflict no = out.keep();
    if (!no.any())
      left(im.output);
    else
      failafter(job, end, cantcreate(im.output, no), no.reason);
  }
  job.lefttracks = end.tracks;
  job.leftsectors = end.sectors;
  job.leftremoved = end.removed;
  if (job.map) writemap(p, im, in, job, end);
  job.map.reset();
  if (extractor && extractor->failed())
    failafter(job, end,
              (Message() << "can't extract into ").name(im.files)
                  << (": " + extractor->reason()).c_str(),
              extractor->errnum());
  if (p.reporting && ranout) {
    // Memory that ran out inside the run may have cut its line anywhere: the line is
    // written anew from its end, without the tracks.
    job.line.clear();
    kestrel::Jsonreport anew({&job.line, spoolwrite});
    anew.begin(im.name, kestrel::formatof(p.base.Oformat).name);
    anew.finish(end);
  } else if (p.reporting) {
    json.finish(end);
  }
  return Job::done;
}

// An image whose conversion ran out of memory outside its run (its lists): it fails with
// "Out of memory" and a report line that says so, naming the file it left in place if it
// had come so far; its temporaries were removed on the way out.
Job::State outofmemory(Pool& p, size_t i) {
  Job& job = p.jobs[i];
  job.map.reset();
  job.line.clear();
  job.console.clear();
  job.failed = true;
  try {
    job.message = "Out of memory";
    job.console.append("Out of memory\n");
    if (p.reporting) {
      const std::string message = job.message, &name = p.images[i].name;
      kestrel::Jsonreport json({&job.line, spoolwrite});
      json.begin(name, kestrel::formatof(p.base.Oformat).name);
      json.end({255, kestrel::Failure::memory, &message, 0, !job.left.empty(), &job.left, &name,
                job.lefttracks, job.leftsectors, job.leftremoved});
    }
  } catch (const std::bad_alloc&) {
    job.line.clear();  // the failure list still names it
  }
  return Job::done;
}

void work(Pool& p) {
  std::unique_lock<std::mutex> hold(p.lock);
  for (;;) {
    p.changed.wait(hold, [&] {
      return p.cancel || p.full || p.next >= p.images.size() || p.next < p.printed + p.window;
    });
    if (p.cancel || p.full || p.next >= p.images.size()) return;
    size_t i = p.next++;
    hold.unlock();
    Reading progress{&p};
    Job::State state;
    try {
      state = convertone(p, i, progress);
    } catch (const std::bad_alloc&) {
      state = outofmemory(p, i);
    }
    if (!p.sizes.empty()) {
      if (p.sizes[i] > progress.seen) p.skipped += p.sizes[i] - progress.seen;
      p.failures += p.jobs[i].failed ? 1 : 0;
      ++p.ended;
    }
    hold.lock();
    p.jobs[i].state = state;
    p.changed.notify_all();
  }
}

}  // namespace

void Pool::start(unsigned threads) {
  jobs.resize(images.size());
  if (threads == 0) threads = 1;
  if (threads > images.size()) threads = static_cast<unsigned>(images.size());
  window = std::max(Aheadmin, Ahead * threads);
  try {
    for (unsigned k = 0; k < threads; ++k) workers.emplace_back(work, std::ref(*this));
  } catch (const std::system_error&) {
    // Fewer threads than asked for; with none at all the images are converted here.
  }
  if (workers.empty()) {
    window = images.size();
    work(*this);
  }
}

Job::State Pool::waitfor(size_t i) {
  std::unique_lock<std::mutex> hold(lock);
  changed.wait(hold,
               [&] { return jobs[i].state != Job::waiting || ((cancel || full) && i >= next); });
  return jobs[i].state;
}

bool Pool::waitfor(size_t i, std::chrono::milliseconds limit, Job::State& state) {
  std::unique_lock<std::mutex> hold(lock);
  if (!changed.wait_for(hold, limit, [&] {
        return jobs[i].state != Job::waiting || ((cancel || full) && i >= next);
      }))
    return false;
  state = jobs[i].state;
  return true;
}

void Pool::release(size_t i) {
  jobs[i] = Job{};
  std::lock_guard<std::mutex> hold(lock);
  printed = i + 1;
  changed.notify_all();
}

void Pool::notstarted(size_t i) {
  Message m;
  m << "not converted: no space left on device";
  fail(*this, jobs[i], images[i].name, kestrel::Failure::write, m, ENOSPC);
}

void Pool::finish() {
  for (std::thread& t : workers) t.join();
  workers.clear();
}

void Pool::stop() {
  cancel = true;
  std::lock_guard<std::mutex> hold(lock);
  changed.notify_all();
}

}  // namespace cli
