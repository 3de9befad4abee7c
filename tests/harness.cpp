/*
 * Runs the program under test as a child process in a throwaway directory and gathers its output,
 * exit status and remaining files. The runkestrel overloads lead to runcase, which makes the
 * directory, writes the inputs, calls the setup callback, leaves the process itself to runin, then
 * reads the directory back before removing it. runin works in a directory its caller owns and only
 * fills the Result passed to it. statusparts is independent of the runs and splits text that a
 * terminal has already received.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fx {

const char* kestrelpath() { return KESTREL_BIN; }

static void writefile(const std::string& path, const Bytes& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  // Empty data needs no write: opening with "wb" has already created the file or cut it to
  // nothing.
  if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

static Bytes readfile(const std::string& path) {
  Bytes data;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return data;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

static void removetree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      struct stat st;
      // lstat does not follow links, so a link to a directory is unlinked like a file and the
      // contents of its target stay.
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        removetree(path);
      else
        unlink(path.c_str());
    }
    closedir(d);
  }
  // rmdir takes only an empty directory, so it comes after the loop.
  rmdir(dir.c_str());
}

Result runkestrel(const std::map<std::string, Bytes>& files, const std::vector<std::string>& args) {
  // nullptr converts to the callback pointer but not to the scoped enum Tty, which settles the
  // overload.
  return runkestrel(files, args, nullptr);
}

Statusparts statusparts(const std::string& t) {
  Statusparts p;
  bool drawn = false;
  for (size_t i = 0; i < t.size();) {
    size_t el = t[i] == '\r' ? t.find("\033[K", i) : std::string::npos;
    // A newline before the erase code means this "\r" belongs to ordinary text. When no newline
    // follows, find gives npos, which is greater than el, so the test still holds.
    if (el != std::string::npos && t.find('\n', i) > el) {
      // "\rab\033[K" at i = 0 has el = 3, so the text is the two bytes from 1 and i moves on to 6.
      // A bare erasure has el = i + 1 and no text.
      if (el > i + 1) {
        p.drawn.push_back(t.substr(i + 1, el - i - 1));
        if (!p.rest.empty() && p.rest.back() != '\n') p.overline = true;
      }
      drawn = el > i + 1;
      i = el + 3;
      continue;
    }
    if (drawn) p.overdrawn = true;
    p.rest += t[i++];
  }
  p.leftdrawn = drawn;
  return p;
}

namespace {

Result runcase(const std::map<std::string, Bytes>& files, const std::vector<std::string>& args,
               void (*setup)(const std::string& dir), Tty tty);

}  // namespace

Result runkestrel(const std::map<std::string, Bytes>& files, const std::vector<std::string>& args,
                  void (*setup)(const std::string& dir)) {
  return runcase(files, args, setup, Tty::none);
}

Result runkestrel(const std::map<std::string, Bytes>& files, const std::vector<std::string>& args,
                  Tty tty) {
  return runcase(files, args, nullptr, tty);
}

void runin(const std::string& dir, const std::vector<std::string>& args, Tty tty, Result& r) {
  // Everything the child needs is made before the fork: other threads may be running
  // tests too, and an allocation in the child could wait forever for a lock that one of
  // them held at the moment of the fork. The pipes are closed on exec, so that the
  // children of other threads do not keep them open.
  std::string prog = kestrelpath();
  // execv wants pointers to writable characters, so the arguments are copied; copy must not change
  // once argv points into it.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  argv.push_back(prog.data());
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // -1 marks an end that was not opened; the choice of descriptors, the closing and the readers
  // below all test for it.
  int out[2] = {-1, -1}, err[2] = {-1, -1}, master = -1, slave = -1;
  if (tty != Tty::none) {
    termios raw;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    // Outside raw mode the terminal would turn each "\n" of the output into "\r\n".
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
  }
  if (tty != Tty::out && tty != Tty::both && pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  if (tty != Tty::err && tty != Tty::both && pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const int outfd = out[1] >= 0 ? out[1] : slave;
  const int errfd = err[1] >= 0 ? err[1] : slave;
  pid_t pid = fork();
  if (pid == 0) {
    // The copies made by dup2 lack the close-on-exec flag, so 1 and 2 outlive execv while the
    // descriptors they came from close.
    dup2(outfd, 1);
    dup2(errfd, 2);
    // _exit skips the exit handlers and the stdio buffers inherited from the parent, which exit
    // would run and flush a second time.
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  // While the parent holds a writing end, its reads would never see the end of the output.
  for (int fd : {out[1], err[1], slave})
    if (fd >= 0) close(fd);
  // Standard output, standard error and the terminal, read as they come until each ends
  // (a terminal ends with EIO once the child and its children have closed it).
  struct Reader {
    int fd;
    std::string* into;
  } readers[] = {{out[0], &r.out}, {err[0], &r.err}, {master, tty == Tty::err ? &r.err : &r.out}};
  for (;;) {
    // The list is rebuilt on each pass from the readers still open. Waiting on them together keeps
    // the child from blocking on one full pipe while the parent waits for the other.
    pollfd fds[3];
    nfds_t n = 0;
    Reader* which[3];
    for (Reader& rd : readers)
      if (rd.fd >= 0) {
        fds[n] = {rd.fd, POLLIN, 0};
        which[n++] = &rd;
      }
    if (n == 0) break;
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (!fds[k].revents) continue;
      char buf[65536];
      ssize_t got = read(fds[k].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(fds[k].fd);
        which[k]->fd = -1;
      } else {
        which[k]->into->append(buf, static_cast<size_t>(got));
      }
    }
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  // A child killed by signal 9 gives 128 + 9 = 137.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

namespace {

Result runcase(const std::map<std::string, Bytes>& files, const std::vector<std::string>& args,
               void (*setup)(const std::string& dir), Tty tty) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer ending in a zero byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  std::string dir = name.data();
  // The files come before the callback, so setup can link to them.
  for (const auto& [file, data] : files) writefile(dir + "/" + file, data);
  if (setup) setup(dir);

  Result r;
  runin(dir, args, tty, r);

  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string file = dir + "/" + e->d_name;
      struct stat st;
      if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) r.files[e->d_name] = readfile(file);
    }
    closedir(d);
  }
  removetree(dir);
  return r;
}

}  // namespace

}  // namespace fx
