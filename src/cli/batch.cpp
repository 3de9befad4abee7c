// Batch mode: the list of images, the report file, the pool of conversions under the
// signal watcher, and the printer in the images' order.
#include "batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "collect.h"
#include "console.h"
#include "diag/shown.h"
#include "fileio.h"
#include "pool.h"
#include "printer.h"
#include "process.h"
#include "status.h"
#include "watcher.h"

namespace cli {

namespace {

constexpr int Allconverted = 0;   // exit status: every image converted
constexpr int Somefailed = 1;     // at least one image failed
constexpr int Nothingdone = 2;    // no image found, or the report cannot be created
constexpr int Interrupted = 130;  // a signal or a closed console ended the batch
constexpr size_t Jobfiles = 4;    // descriptors one job holds at most: its image, the
                                  // temporary file of its output or map, and the spools of
                                  // its console and report line
constexpr size_t Spare = 2;       // descriptors left free besides

// Creates the report file, refusing one that is an image of the batch or a file that an
// image would write (its output or partial output unless outputs is false, its map when
// maps is true): writing the report would destroy the image, or the image's file would
// replace the report. A refused file is left as it was (or removed again when this call
// made it); nullptr then.
FILE* createreport(const std::string& name, const std::vector<Image>& images, bool outputs,
                   bool maps, int& reason) {
  Draft report;
  report.name = name;
  reason = 0;
  if (!report.open()) {
    reason = errno;
    return nullptr;
  }
  int fd = fileno(report.file);
  bool clash = false;
  for (size_t i = 0; i < images.size() && !clash; ++i) {
    const Image& im = images[i];
    clash = isfile(fd, im.name) || (outputs && (isfile(fd, im.output) || isfile(fd, im.partial))) ||
            (maps && isfile(fd, im.map));
  }
  if (clash) {
    report.drop();
    return nullptr;
  }
  report.cut();
  return report.file;
}

// What the status line of a batch says: "12/300 images, 1 failed, 85.3 MB/s, 0:42 left":
// the rate of the bytes read so far, and the time the bytes not read yet take at that
// rate (the bytes an ended image did not read are not to be read any more).
struct Progress {
  Pool& pool;
  uint64_t total;                               // bytes of all the images
  std::chrono::steady_clock::time_point start;  // when the batch started

  // Reads every image's size (0 for one that cannot be read); the runs then count.
  void sizes() {
    pool.sizes.resize(pool.images.size());
    for (size_t i = 0; i < pool.images.size(); ++i) {
      struct stat st;
      bool known = !pool.images[i].unreadable && stat(pool.images[i].name.c_str(), &st) == 0 &&
                   S_ISREG(st.st_mode);
      pool.sizes[i] = known ? static_cast<uint64_t>(st.st_size) : 0;
      total += pool.sizes[i];
    }
  }

  std::string text() const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    char counts[80];
    snprintf(counts, sizeof counts, "%u/%zu images, %u failed, ", pool.ended.load(),
             pool.images.size(), pool.failures.load());
    const uint64_t read = pool.consumed.load(), done = read + pool.skipped.load();
    return counts + ratetext(read, total > done ? total - done : 0, elapsed.count());
  }
};

// Makes the out-dir when missing and checks that files can be created in it (by creating
// and removing one); else the system's reason.
int outdirready(const std::string& dir) {
  if (!makefolders(dir + "/")) return errno;
  std::string probe = dir + "/.kestrel-" + std::to_string(getpid()) + "-probe.tmp";
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  close(fd);
  unlink(probe.c_str());
  return 0;
}

// True when the file exists and was changed after the image.
bool newerthan(const std::string& name, const struct stat& in) {
  struct stat out;
  if (stat(name.c_str(), &out) != 0) return false;
  if (out.st_mtim.tv_sec != in.st_mtim.tv_sec) return out.st_mtim.tv_sec > in.st_mtim.tv_sec;
  return out.st_mtim.tv_nsec > in.st_mtim.tv_nsec;
}

// True when the image's final output, and its map under --map, exist and are newer than
// the image (--update).
bool uptodate(const Image& im, bool maps) {
  struct stat in;
  if (im.unreadable || im.clash.any() || stat(im.name.c_str(), &in) != 0) return false;
  return newerthan(im.output, in) && (!maps || newerthan(im.map, in));
}

// What an image that no worker started comes to: one found up to date before the batch
// began stays so (the disk filled or the batch was stopped first); after a full disk the
// others fail as not converted. The state of every other image as it is.
Job::State unstarted(Pool& pool, size_t i, Job::State state) {
  if (state != Job::waiting) return state;
  if (pool.images[i].uptodate) return Job::uptodate;
  if (!pool.full || pool.cancel) return state;
  pool.notstarted(i);
  return Job::done;
}

}  // namespace
}  // namespace cli

int runbatch(const kestrel::Settings& settings) {
  using namespace cli;
  Pool pool;
  Watcher watcher([&pool] { pool.stop(); });
  Rawconsole console;

  pool.base = settings;
  pool.base.Batch = false;
  pool.base.Paths.clear();
  pool.base.Outdir.clear();
  pool.base.Report.clear();
  pool.outdir = !settings.Outdir.empty();
  pool.terminal = isatty(STDOUT_FILENO) == 1;
  pool.reporting = !settings.Report.empty();
  pool.images = collect(settings.Paths, settings.Outdir, settings.Oformat);
  plan(pool.images, settings.Map, settings.Extract);
  if (settings.Update)
    for (Image& im : pool.images) im.uptodate = uptodate(im, settings.Map);
  for (const Image& im : pool.images) {
    struct stat st;
    if (im.unreadable || stat(im.name.c_str(), &st) != 0) continue;
    Conflict is;
    is.image = true;
    is.owner = im.name;
    pool.ledger.entries[idof(st)] = is;
  }

  if (!settings.Outdir.empty() && !settings.Dryrun) {
    if (int reason = outdirready(settings.Outdir)) {
      console.put("can't create " + kestrel::quotename(settings.Outdir) + ": " + strerror(reason) +
                  "\n");
      return Nothingdone;
    }
  }

  FILE* report = nullptr;
  if (!settings.Report.empty()) {
    int reason = 0;
    report = createreport(settings.Report, pool.images, !settings.Dryrun, settings.Map, reason);
    if (!report) {
      console.put("can't create " + kestrel::quotename(settings.Report) +
                  (reason ? std::string(": ") + strerror(reason) : "") + "\n");
      return Nothingdone;
    }
  }

  Statusline status(statuswanted(settings.Progress) && !pool.images.empty());
  Progress progress{pool, 0, std::chrono::steady_clock::now()};
  if (status.on()) progress.sizes();
  // No more jobs at once than the free descriptors allow.
  size_t jobs = settings.Jobs ? settings.Jobs : std::thread::hardware_concurrency();
  size_t room = freedescriptors(jobs * Jobfiles + Spare);
  room = room > Spare ? (room - Spare) / Jobfiles : 0;
  pool.start(static_cast<unsigned>(std::max<size_t>(1, std::min(jobs, room))));
  // Under --list every image's block is shown, /Q or not: it holds the image's files.
  Printer printer(console, report, settings.Verbose || settings.List);
  printer.status = &status;
  printer.update = settings.Update;
  // The printer out of memory (a failure list, a block's line): nothing more starts, the
  // running images end, and the batch says so after what it has shown.
  bool nomemory = false;
  try {
    for (size_t i = 0; i < pool.images.size(); ++i) {
      Job::State state;
      if (status.on()) {
        if (status.due()) status.draw(progress.text());
        while (!pool.waitfor(i, std::chrono::milliseconds(100), state))
          if (status.due()) status.draw(progress.text());
      } else {
        state = pool.waitfor(i);
      }
      state = unstarted(pool, i, state);
      if (state == Job::uptodate)
        printer.skip();
      else if (state == Job::done && !printer.image(pool.images[i].name, pool.jobs[i]))
        pool.stop();
      pool.release(i);
    }
  } catch (const std::bad_alloc&) {
    nomemory = true;
    pool.stop();
  }
  pool.finish();
  if (nomemory) {
    status.erase();
    if (report) fclose(report);
    console.put("Out of memory\n");
    return Somefailed;
  }

  status.erase();
  bool interrupted = pool.cancel;
  bool reportok = printer.summary(pool.images.size(), interrupted, pool.full, settings.Report);
  if (interrupted || console.broken) return Interrupted;
  if (pool.images.empty()) return Nothingdone;
  return printer.failures() || !reportok ? Somefailed : Allconverted;
}
