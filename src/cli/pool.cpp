// Batch mode's conversions: one image's run into its Job, and the workers that take the
// images in order.
#include "pool.h"

#include <cstring>

#include "events/events.h"
#include "outfile.h"
#include "report/gather.h"

namespace cli {

namespace {

constexpr size_t Ahead = 4;      // the window: this many images per thread ...
constexpr size_t Aheadmin = 16;  // ... and at least this many

void append(void* user, const char* data, size_t size) {
  static_cast<std::string*>(user)->append(data, size);
}

// An image that fails before its run: the message as its console text, and its report
// that of a run that ended so.
Job::State fail(Job& job, const std::string& name, kestrel::Failure why,
                const std::string& message) {
  job.console = message + "\n";
  kestrel::Gather gather(job.report);
  gather.begin(name, "");
  const std::string none;
  gather.end({255, why, &message, 0, false, &none, &name, 0, 0, 0});
  job.failed = true;
  return Job::done;
}

// Adds a line to an image's console text, on a line of its own.
void addline(Job& job, const std::string& line) {
  if (!job.console.empty() && job.console.back() != '\n') job.console += '\n';
  job.console += line + "\n";
}

// An image that ran fails after all: the message ends its console text and is its error.
void failafter(Job& job, const std::string& message) {
  addline(job, message);
  kestrel::failafter(job.report, message);
  job.failed = true;
}

// "can't create NAME: " and why a file was not renamed into place.
std::string cantcreate(const std::string& name, const Refusal& no) {
  if (no.reason) return "can't create " + name + ": " + strerror(no.reason);
  return "can't create " + name + ": " +
         (no.clash.image ? "it is the image " : "also the output of ") + no.clash.name;
}

// Why a partial output was not kept.
std::string notkept(const std::string& name, const Refusal& no) {
  if (no.reason) return "partial not kept: " + name + ": " + strerror(no.reason);
  return "partial not kept: " + name + " is " +
         (no.clash.image ? "the image " : "also the output of ") + no.clash.name;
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

// The map of an image's run, "<stem>.svg" beside its output, drawn from the report as the
// batch left it and written as the output is: a temporary file renamed into place.
void writemap(Pool& p, const Image& im, const Infile& in, Job& job) {
  Outfile map;
  prepare(p, im, in, im.map, map);
  kestrel::Sink sink = map.sink();
  if (sink.create(sink.user, map.final.c_str()) != kestrel::Created::ok)
    return failafter(job, "can't create " + map.final);
  std::string svg = kestrel::svg(job.report);
  sink.write(sink.user, reinterpret_cast<const uint8_t*>(svg.data()), svg.size());
  if (!sink.close(sink.user)) return failafter(job, "can't write " + map.final);
  Refusal no = map.keep();
  if (no.refused()) failafter(job, cantcreate(map.final, no));
}

Job::State convertone(Pool& p, size_t i) {
  const Image& im = p.images[i];
  Job& job = p.jobs[i];
  using kestrel::Failure;
  if (im.unreadable) return fail(job, im.name, Failure::open, cantopen(im.name, im.reason));
  if (!im.clash.empty()) return fail(job, im.name, Failure::create, im.clash);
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
  kestrel::Outcome o =
      kestrel::run(s, in.source(), out.sink(), kestrel::Console{&job.console, append}, extras);

  // The report names the image as the batch does, and the file the run left, if any.
  job.report.input = im.name;
  job.report.created = false;
  job.report.output.clear();
  if (o.status != 0 && p.cancel) return Job::cancelled;  // the Outfile removes its file
  if (o.status != 0) {
    job.failed = true;
    if (out.created()) {
      Refusal no;
      if (im.partialclash.empty()) no = out.keepas(im.partial);
      if (!im.partialclash.empty() || no.refused()) {
        out.discard();
        addline(job, im.partialclash.empty() ? notkept(im.partial, no) : im.partialclash);
      } else {
        job.kept = im.partial;
        job.report.created = true;
        job.report.output = im.partial;
      }
    }
  } else if (out.created()) {
    Refusal no = out.keep();
    if (!no.refused()) {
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
    Job::State state = convertone(p, i);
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
