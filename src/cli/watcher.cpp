// The thread that waits for the signals that end a batch.
#include "watcher.h"

#include <pthread.h>

#include <utility>

namespace cli {

namespace {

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

}  // namespace

Watcher::Watcher(std::function<void()> stop) : set(endsignals()) {
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread = std::thread([this, stop = std::move(stop)] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (over) return;
      if (sig != SIGUSR1) stop();
    }
  });
}

Watcher::~Watcher() {
  over = true;
  pthread_kill(thread.native_handle(), SIGUSR1);
  thread.join();
}

}  // namespace cli
