// The thread that waits for the signals that end a batch.
#include "watcher.h"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace cli {

namespace {

// The signals that end a batch early, but those that the program was started with
// ignored (under nohup, or in a script's background job), which stay ignored: a blocked
// signal is not discarded, so sigwait would see them. SIGUSR1 only wakes the watcher to
// end.
sigset_t endsignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

// A watcher that cannot start its thread (no memory for its stack) leaves the signals as
// they were: they then end the batch as they end any program.
Watcher::Watcher(std::function<void()> stop) : set(endsignals()) {
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  try {
    thread = std::thread([this, stop = std::move(stop)] {
      for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (over) return;
        if (sig != SIGUSR1) stop();
      }
    });
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

Watcher::~Watcher() {
  if (!thread.joinable()) return;
  over = true;
  pthread_kill(thread.native_handle(), SIGUSR1);
  thread.join();
}

}  // namespace cli
