// Batch mode's pool of conversions: worker threads take the images in order and convert
// each into its Job; the printer waits for the jobs in the same order.
//
// Threads:
//   the workers   take the next image in order, convert it into its Job and mark it done;
//                 none runs more than `window` images ahead of the printing, so that a
//                 slow image does not make the others' results pile up
//   the printer   (the calling thread) waits for each image in order (waitfor), shows it
//                 and hands it back (release), which frees its Job
// Once `cancel` is set no image starts; the running ones stop between two tracks and are
// dropped with their temporary files.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collect.h"
#include "frontend/library.h"
#include "outfile.h"
#include "report/map.h"
#include "spool.h"

namespace cli {

// What became of one image.
struct Job {
  enum State : uint8_t { waiting, done, cancelled, uptodate };
  State state = waiting;  // set under the batch's lock
  Spool console;          // its block's text: what its run printed, names quoted (Capture)
  std::string message;    // its fatal message as the failure list shows it, when it failed
  Spool line;             // its report line, with --report
  std::unique_ptr<kestrel::Mapgather> map;  // what its map draws, with --map
  bool failed = false;                      // the image did not convert
  std::string kept;                         // the partial output's name, when one was kept
  std::string left;  // the file the image left in place (its output or partial), if any
  uint32_t lefttracks = 0, leftsectors = 0, leftremoved = 0;  // the report's counters of it
};

// The batch's conversions.
struct Pool {
  kestrel::Settings base;           // every image's settings but its names
  bool outdir = false;              // outputs go under --out-dir (folders are created)
  std::vector<Image> images;        // in order
  std::vector<Job> jobs;            // one per image
  size_t window = 0;                // images a worker may start ahead of the printer
  std::mutex lock;                  // guards next, printed and the jobs' states
  std::condition_variable changed;  // a job ended, the printer moved on, or cancel
  size_t next = 0;                  // the next image to start
  size_t printed = 0;               // images the printer is done with
  std::atomic<bool> cancel{false};  // start nothing more; running images stop
  std::atomic<bool> full{false};    // a write found no space: start nothing more
  std::atomic<unsigned> temps{0};   // numbers of the temporary files' names
  bool terminal = false;            // standard output is a terminal
  bool reporting = false;           // each image's report line is written (--report)
  Ledger ledger;                    // the images and the files put in place
  // For the status line (sizes empty: none is shown, nothing is counted):
  std::vector<uint64_t> sizes;        // each image's size in bytes, read before the start
  std::atomic<uint64_t> consumed{0};  // bytes read by the runs
  std::atomic<uint64_t> skipped{0};   // bytes of the ended images that their runs did not read
  std::atomic<unsigned> ended{0};     // images that ended
  std::atomic<unsigned> failures{0};  // images that ended and failed
  std::vector<std::thread> workers;

  // Starts up to `threads` workers (at least one and at most one per image); with none
  // started at all, converts every image here before returning.
  void start(unsigned threads);
  // Waits until image i has ended or will not start; its state.
  Job::State waitfor(size_t i);
  // The same for at most `limit`: false when image i is still to end.
  bool waitfor(size_t i, std::chrono::milliseconds limit, Job::State& state);
  // The printer is done with image i: its Job is freed and the workers may move on.
  void release(size_t i);
  // Image i did not start because the disk is full: it fails as such.
  void notstarted(size_t i);
  // Joins the workers.
  void finish();
  // Starts nothing more; the running images stop.
  void stop();
};

}  // namespace cli
