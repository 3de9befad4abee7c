// Batch mode's conversions: one image's run into its Job, and the workers that take the
// images in order.
#include "pool.h"

#include <cstring>

#include "capture.h"
#include "diag/shown.h"
#include "events/events.h"
#include "outfile.h"
#include "report/gather.h"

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
  if (!job.console.empty() && job.console.back() != '\n') job.console += '\n';
  job.console += m.shown + "\n";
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
// that of a run that ended so.
Job::State fail(Job& job, const std::string& name, kestrel::Failure why, const Message& m) {
  job.console = m.shown + "\n";
  job.message = m.shown;
  kestrel::Gather gather(job.report);
  gather.begin(name, "");
  const std::string none;
  gather.end({255, why, &m.text, 0, false, &none, &name, 0, 0, 0});
  job.failed = true;
  return Job::done;
}

// An image that ran fails after all: the message ends its console text, on a line of its
// own, and is its error.
void failafter(Job& job, const Message& m) {
  if (!job.console.empty() && job.console.back() != '\n') job.console += '\n';
  job.console += m.shown + "\n";
  job.message = m.shown;
  kestrel::failafter(job.report, m.text);
  job.failed = true;
}

// The map of an image's run, "<stem>.svg" beside its output, drawn from the report as the
// batch left it and written as the output is: a temporary file renamed into place.
void writemap(Pool& p, const Image& im, const Infile& in, Job& job) {
  Outfile map;
  prepare(p, im, in, im.map, map);
  kestrel::Sink sink = map.sink();
  if (sink.create(sink.user, map.final.c_str()) != kestrel::Created::ok)
    return failafter(job, (Message() << "can't create ").name(map.final));
  std::string svg = kestrel::svg(job.report);
  sink.write(sink.user, reinterpret_cast<const uint8_t*>(svg.data()), svg.size());
  if (!sink.close(sink.user)) return failafter(job, (Message() << "can't write ").name(map.final));
  Conflict no = map.keep();
  if (no.any()) failafter(job, cantcreate(map.final, no));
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
  if (im.unreadable) return fail(job, im.name, Failure::open, cantopen(im.name, im.reason));
  if (im.clash.any()) return fail(job, im.name, Failure::create, cantcreate(im.clashed, im.clash));
  Infile in;
  if (!in.open(im.name)) return fail(job, im.name, Failure::open, cantopen(im.name, in.reason));

  kestrel::Settings s = p.base;
  s.Iname = im.name;
  s.Ogiven = true;
  s.Oname = im.output;
  Outfile out;
  prepare(p, im, in, im.output, out);
  kestrel::Extras extras;
  extras.report = &job.report;
  extras.cancel = &p.cancel;
  if (!p.sizes.empty()) {
    extras.progress = reading;
    extras.progress_user = &progress;
  }
  Capture capture;
  capture.terminal = p.terminal;
  kestrel::Outcome o = kestrel::run(s, in.source(), out.sink(), capture.console(), extras);
  job.console = std::move(capture.text);
  job.message = std::move(capture.message);

  // The report names the image as the batch does, and the file the run left, if any.
  job.report.input = im.name;
  job.report.created = false;
  job.report.output.clear();
  if (o.status != 0 && p.cancel) return Job::cancelled;  // the Outfile removes its file
  if (o.status != 0) {
    job.failed = true;
    if (out.created() && !im.partial.empty()) {
      Conflict no = im.partialclash;
      if (!no.any()) no = out.keepas(im.partial);
      if (no.any()) {
        out.discard();
        addline(job, notkept(im.partial, no));
      } else {
        job.kept = im.partial;
        job.report.created = true;
        job.report.output = im.partial;
      }
    }
  } else if (out.created()) {
    Conflict no = out.keep();
    if (!no.any()) {
      job.report.created = true;
      job.report.output = im.output;
    } else {
      failafter(job, cantcreate(im.output, no));
    }
  }
  if (p.base.Map) writemap(p, im, in, job);
  return Job::done;
}

void work(Pool& p) {
  std::unique_lock<std::mutex> hold(p.lock);
  for (;;) {
    p.changed.wait(hold, [&] {
      return p.cancel || p.next >= p.images.size() || p.next < p.printed + p.window;
    });
    if (p.cancel || p.next >= p.images.size()) return;
    size_t i = p.next++;
    hold.unlock();
    Reading progress{&p};
    Job::State state = convertone(p, i, progress);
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
  changed.wait(hold, [&] { return jobs[i].state != Job::waiting || (cancel && i >= next); });
  return jobs[i].state;
}

bool Pool::waitfor(size_t i, std::chrono::milliseconds limit, Job::State& state) {
  std::unique_lock<std::mutex> hold(lock);
  if (!changed.wait_for(hold, limit,
                        [&] { return jobs[i].state != Job::waiting || (cancel && i >= next); }))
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
