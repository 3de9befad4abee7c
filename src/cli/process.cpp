// The program's process: standard descriptors, SIGPIPE, the open-files limit, ambiguous
// arguments.
#include "cli/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "frontend/args.h"

namespace cli {

void settle() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0) {
      // open() takes the lowest free descriptor: this one, as those below are open.
      int got = open("/dev/null", O_RDWR);
      if (got >= 0 && got != fd) close(got);
    }
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

void ignoreclosedpipe() { signal(SIGPIPE, SIG_IGN); }

size_t freedescriptors(size_t enough) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return enough;
  size_t found = 0;
  for (rlim_t fd = 0; fd < limit.rlim_cur && found < enough; ++fd)
    if (fcntl(static_cast<int>(fd), F_GETFD) < 0) ++found;
  return found;
}

std::string ambiguous(int argc, const char* const* argv) {
  for (int a = 1; a < argc; ++a) {
    if (strcmp(argv[a], "--") == 0) break;
    struct stat st;
    if (kestrel::batchspelling(argv[a]) && lstat(argv[a], &st) == 0) return argv[a];
  }
  return {};
}

}  // namespace cli
