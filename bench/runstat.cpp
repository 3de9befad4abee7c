// Runs a command several times and reports its median wall time and its peak memory.
//
// Use: runstat RUNS COMMAND [ARGS...]
//
// Each run is a fork and exec from this small process, with standard output sent to
// /dev/null and address-space randomisation switched off (so that the peak resident size
// does not move with the layout). The peak is the child's own ru_maxrss from wait4. Prints
// one line: "<median seconds> <lowest peak KiB>". Any run that does not end with status 0
// makes runstat fail with status 1.
#include <fcntl.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc >= 3 ? atoi(argv[1]) : 0;
  if (runs < 1) {
    fprintf(stderr, "Use: runstat RUNS COMMAND [ARGS...]\n");
    return 2;
  }
  std::vector<double> times;
  long peak = -1;
  for (int r = 0; r < runs; ++r) {
    double t0 = now();
    pid_t pid = fork();
    if (pid < 0) {
      perror("runstat: fork");
      return 1;
    }
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
      personality(ADDR_NO_RANDOMIZE);
      execvp(argv[2], argv + 2);
      perror("runstat: exec");
      _exit(127);
    }
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) < 0) {
      perror("runstat: wait4");
      return 1;
    }
    double t1 = now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "runstat: %s ended with status %d\n", argv[2],
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      return 1;
    }
    times.push_back(t1 - t0);
    if (peak < 0 || use.ru_maxrss < peak) peak = use.ru_maxrss;
  }
  std::sort(times.begin(), times.end());
  size_t n = times.size();
  double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  printf("%.6f %ld\n", median, peak);
  return 0;
}
