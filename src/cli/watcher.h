// Batch mode's signal watcher: SIGINT, SIGTERM, SIGHUP and SIGPIPE end a batch early,
// unless the program was started with them ignored.
//
// The signals are blocked in every thread of the batch (the mask is set before any thread
// starts and is inherited), so they wait for sigwait in the watcher's own thread; a write
// to a closed console then fails with EPIPE instead of ending the process.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace cli {

class Watcher {
 public:
  // Blocks the signals and starts the thread, which calls stop at each one that comes.
  // Built before any other thread of the batch.
  explicit Watcher(std::function<void()> stop);
  ~Watcher();  // ends the thread
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

 private:
  sigset_t set;                   // the signals waited for, and SIGUSR1, which ends the thread
  std::atomic<bool> over{false};  // the batch is over: the next wake ends the thread
  std::thread thread;
};

}  // namespace cli
