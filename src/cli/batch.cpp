// Batch mode: the pool of conversions, the console in the images' order, the report, the
// summary and the batch's ending by signal.
//
// Threads:
//   the workers   take the next image in order, convert it into its Job and mark it done;
//                 none runs more than `window` images ahead of the printing, so that a
//                 slow image does not make the others' results pile up
//   the printer   (the calling thread) waits for each image in order, prints its block,
//                 writes its report line and frees its Job
//   the watcher   waits for SIGINT, SIGTERM, SIGHUP and SIGPIPE and sets `cancel`
// Once `cancel` is set no image starts; the running ones stop between two tracks and are
// dropped with their temporary files; every image that ended before is shown.
#include "batch.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include "collect.h"
#include "events/events.h"
#include "outfile.h"
#include "report/gather.h"

namespace cli {

namespace {

constexpr int Allconverted = 0;   // exit status: every image converted
constexpr int Somefailed = 1;     // at least one image failed
constexpr int Nothingdone = 2;    // no image found, or the report cannot be created
constexpr int Interrupted = 130;  // a signal or a closed console ended the batch
constexpr size_t Ahead = 4;       // the window: this many images per thread ...
constexpr size_t Aheadmin = 16;   // ... and at least this many

// What became of one image.
struct Job {
  enum State : uint8_t { waiting, done, cancelled };
  State state = waiting;   // set under the batch's lock
  std::string console;     // every byte its run printed
  kestrel::Report report;  // what its run found
  bool failed = false;     // the image did not convert
  std::string kept;        // the partial output's name, when one was kept
};

// The batch.
struct Run {
  kestrel::Settings base;           // every image's settings but its names
  bool outdir = false;              // outputs go under --out-dir (folders are created)
  std::vector<Image> images;        // in order
  std::vector<Job> jobs;            // one per image
  size_t window = Aheadmin;         // images a worker may start ahead of the printer
  std::mutex lock;                  // guards next, printed and the jobs' states
  std::condition_variable changed;  // a job ended, the printer moved on, or cancel
  size_t next = 0;                  // the next image to start
  size_t printed = 0;               // images the printer is done with
  std::atomic<bool> cancel{false};  // start nothing more; running images stop
  std::atomic<unsigned> temps{0};   // numbers of the temporary files' names

  void stop() {
    cancel = true;
    std::lock_guard<std::mutex> hold(lock);
    changed.notify_all();
  }
};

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

// An image that ran fails after all: the message ends its console text and is its error.
void failafter(Job& job, const std::string& message) {
  job.console += message + "\n";
  kestrel::failafter(job.report, message);
  job.failed = true;
}

// The name of an image's map: its output's, ".svg" in place of ".QVR".
std::string mapof(const Image& im) { return im.output.substr(0, im.output.size() - 4) + ".svg"; }

// The map of an image's run, "<stem>.svg" beside its output, drawn from the report as the
// batch left it and written as the output is: a temporary file renamed into place.
void writemap(Run& r, const Image& im, const Infile& in, Job& job) {
  Outfile map;
  map.final = mapof(im);
  map.mkdirs = r.outdir;
  map.input = &in;
  map.count = &r.temps;
  kestrel::Sink sink = map.sink();
  if (sink.create(sink.user, map.final.c_str()) != kestrel::Created::ok)
    return failafter(job, "can't create " + map.final);
  std::string svg = kestrel::svg(job.report);
  sink.write(sink.user, reinterpret_cast<const uint8_t*>(svg.data()), svg.size());
  if (!sink.close(sink.user) || !map.keep()) failafter(job, "can't write " + map.final);
}

Job::State convertone(Run& r, size_t i) {
  const Image& im = r.images[i];
  Job& job = r.jobs[i];
  using kestrel::Failure;
  if (im.unreadable) return fail(job, im.name, Failure::open, "can't open " + im.name);
  if (im.owner >= 0)
    return fail(job, im.name, Failure::create,
                "can't create " + im.output + ": also the output of " + r.images[im.owner].name);
  Infile in;
  if (!in.open(im.name)) return fail(job, im.name, Failure::open, "can't open " + im.name);

  kestrel::Settings s = r.base;
  s.Iname = im.name;
  s.Ogiven = true;
  s.Oname = im.output;
  Outfile out;
  out.final = im.output;
  out.mkdirs = r.outdir;
  out.input = &in;
  out.count = &r.temps;
  kestrel::Extras extras;
  extras.report = &job.report;
  extras.cancel = &r.cancel;
  kestrel::Outcome o =
      kestrel::run(s, in.source(), out.sink(), kestrel::Console{&job.console, append}, extras);

  // The report names the image as the batch does, and the file the run left, if any.
  job.report.input = im.name;
  job.report.created = false;
  job.report.output.clear();
  if (o.status != 0 && r.cancel) return Job::cancelled;  // the Outfile removes its file
  if (o.status != 0) {
    job.failed = true;
    if (out.created() && out.keepas(im.partial)) {
      job.kept = im.partial;
      job.report.created = true;
      job.report.output = im.partial;
    }
  } else if (out.created()) {
    if (out.keep()) {
      job.report.created = true;
      job.report.output = im.output;
    } else {
      failafter(job, "can't create " + im.output);
    }
  }
  if (r.base.Map) writemap(r, im, in, job);
  return Job::done;
}

void work(Run& r) {
  std::unique_lock<std::mutex> hold(r.lock);
  for (;;) {
    r.changed.wait(hold, [&] {
      return r.cancel || r.next >= r.images.size() || r.next < r.printed + r.window;
    });
    if (r.cancel || r.next >= r.images.size()) return;
    size_t i = r.next++;
    hold.unlock();
    Job::State state = convertone(r, i);
    hold.lock();
    r.jobs[i].state = state;
    r.changed.notify_all();
  }
}

// The signals that end a batch early, and SIGUSR1, which only wakes the watcher to end.
sigset_t endsignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGUSR1);
  return set;
}

// The watcher thread. The signals are blocked in every thread of the batch (the mask is
// set before any thread starts and is inherited), so they wait for sigwait here; a
// write to a closed console then fails with EPIPE instead of ending the process.
class Watcher {
 public:
  explicit Watcher(Run& r) : set(endsignals()) {
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread = std::thread([this, &r] {
      for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (over) return;
        if (sig != SIGUSR1) r.stop();
      }
    });
  }
  ~Watcher() {
    over = true;
    pthread_kill(thread.native_handle(), SIGUSR1);
    thread.join();
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

 private:
  sigset_t set;                   // the signals waited for
  std::atomic<bool> over{false};  // the batch is over: the next wake ends the thread
  std::thread thread;
};

// Standard output, written unbuffered; after a failed write (a closed pipe) nothing more
// is tried.
struct Console {
  bool broken = false;  // a write failed
  bool put(const std::string& text) {
    const char* p = text.data();
    size_t n = text.size();
    while (!broken && n > 0) {
      ssize_t w = ::write(1, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) broken = true;
      if (w > 0) p += w, n -= static_cast<size_t>(w);
    }
    return !broken;
  }
};

// An image's console text as its block: every line (split at "\n") led by the name and
// ": ", and a line end after the last line when the text has none.
std::string block(const std::string& name, const std::string& console) {
  std::string out;
  size_t start = 0;
  while (start < console.size()) {
    size_t end = console.find('\n', start);
    out += name;
    out += ": ";
    if (end == std::string::npos) {
      out.append(console, start, std::string::npos);
      out += '\n';
      break;
    }
    out.append(console, start, end + 1 - start);
    start = end + 1;
  }
  return out;
}

// A fatal message on one line: its line ends dropped.
std::string oneline(std::string message) {
  std::string out;
  for (char c : message)
    if (c != '\n') out += c;
  return out;
}

// True when the file open on fd is the one that name names, whatever the spelling.
bool isfile(int fd, const std::string& name) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Creates the report file, refusing one that is an image of the batch or a file that an
// image would write (its output or partial output unless outputs is false, its map when
// maps is true): writing the report would destroy
// the image, or the image's file would replace the report. The file is opened without
// cutting it first, so that a refused one is left as it was (or removed again when this
// call made it); nullptr then.
FILE* createreport(const std::string& name, const std::vector<Image>& images, bool outputs,
                   bool maps) {
  struct stat st;
  bool fresh = stat(name.c_str(), &st) != 0;
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  bool clash = false;
  for (size_t i = 0; i < images.size() && !clash; ++i) {
    const Image& im = images[i];
    clash = isfile(fd, im.name) || (outputs && (isfile(fd, im.output) || isfile(fd, im.partial))) ||
            (maps && isfile(fd, mapof(im)));
  }
  FILE* file = clash ? nullptr : fdopen(fd, "wb");
  if (!file) {
    close(fd);
    if (fresh) unlink(name.c_str());
    return nullptr;
  }
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)!ftruncate(fd, 0);
  return file;
}

}  // namespace
}  // namespace cli

int runbatch(const kestrel::Settings& settings) {
  using namespace cli;
  Run r;
  Watcher watcher(r);
  Console console;

  r.base = settings;
  r.base.Batch = false;
  r.base.Paths.clear();
  r.base.Outdir.clear();
  r.base.Report.clear();
  r.outdir = !settings.Outdir.empty();
  r.images = collect(settings.Paths, settings.Outdir);
  r.jobs.resize(r.images.size());

  FILE* report = nullptr;
  if (!settings.Report.empty()) {
    report = createreport(settings.Report, r.images, !settings.Dryrun, settings.Map);
    if (!report) {
      console.put("can't create " + settings.Report + "\n");
      return Nothingdone;
    }
  }

  unsigned jobs = settings.Jobs ? settings.Jobs : std::thread::hardware_concurrency();
  if (jobs == 0) jobs = 1;
  if (jobs > r.images.size()) jobs = static_cast<unsigned>(r.images.size());
  r.window = std::max(Aheadmin, Ahead * jobs);
  std::vector<std::thread> workers;
  try {
    for (unsigned k = 0; k < jobs; ++k) workers.emplace_back(work, std::ref(r));
  } catch (const std::system_error&) {
    // Fewer threads than asked for; with none at all the images are converted here.
  }
  if (workers.empty()) {
    r.window = r.images.size();
    work(r);
  }

  unsigned converted = 0, failed = 0;
  std::string failures;  // the summary's list of failed images
  bool reportok = true;
  for (size_t i = 0; i < r.images.size(); ++i) {
    std::unique_lock<std::mutex> hold(r.lock);
    r.changed.wait(hold,
                   [&] { return r.jobs[i].state != Job::waiting || (r.cancel && i >= r.next); });
    Job::State state = r.jobs[i].state;
    hold.unlock();
    Job& job = r.jobs[i];
    if (state == Job::done) {
      const std::string& name = r.images[i].name;
      if (job.failed || settings.Verbose) {
        if (!console.put(block(name, job.console))) r.stop();
      }
      if (report) {
        std::string line = kestrel::json(job.report);
        reportok = fwrite(line.data(), 1, line.size(), report) == line.size() && reportok;
      }
      if (job.failed) {
        ++failed;
        failures += name + ": " + oneline(job.report.error);
        if (!job.kept.empty()) failures += " (partial: " + job.kept + ")";
        failures += "\n";
      } else {
        ++converted;
      }
    }
    job = Job{};
    hold.lock();
    r.printed = i + 1;
    r.changed.notify_all();
  }
  for (std::thread& t : workers) t.join();

  bool interrupted = r.cancel;
  char counts[100];
  snprintf(counts, sizeof counts, "%u images: %u converted, %u failed%s\n",
           static_cast<unsigned>(r.images.size()), converted, failed,
           interrupted ? " (interrupted)" : "");
  console.put(counts + failures);
  if (report && fclose(report) != 0) reportok = false;
  if (!reportok) console.put("can't write " + settings.Report + "\n");

  if (interrupted || console.broken) return Interrupted;
  if (r.images.empty()) return Nothingdone;
  return failed || !reportok ? Somefailed : Allconverted;
}
