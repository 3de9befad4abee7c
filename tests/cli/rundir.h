// The end-to-end tests' folder: a fresh directory for each test, kestrel run in it as a
// child with relative names, and everything it left read back.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "harness.h"

namespace rundir {

using Files = std::map<std::string, fx::Bytes>;
using Others = std::map<std::string, std::string>;

constexpr uid_t Nobody = 65534;  // the unprivileged user
constexpr gid_t Nogroup = 65534;

// How the child that runs kestrel is started.
struct Child {
  std::vector<int> closed;   // descriptors closed before exec (1: no console is read)
  std::vector<int> ignored;  // signals set to SIG_IGN before exec
  bool noreader = false;     // standard output is a pipe whose reader is gone
  bool nobody = false;       // runs as the unprivileged user
  rlim_t files = 0;          // non-zero: the soft limit of open files (hard: filesmax)
  rlim_t filesmax = 0;       // the hard limit with files (0: the same as files)
};

// What a run left.
struct Ran {
  std::string out;  // standard output (empty when it was closed)
  std::string err;  // standard error (empty when it was closed)
  int status = -1;  // exit status, or 128 + the signal that ended it
  Files files;      // every regular file below the directory, by relative name
  Others others;    // everything else: "-> target" for a link, "fifo", "folder" when empty
};

// A large compressed image (16 MiB of sector data, long enough to convert that a signal
// reliably arrives while it runs), made once for the tests and removed at exit. Its name
// is kept in a plain array: the exit handler runs after the strings made before it are
// gone.
inline const std::string& largeimage() {
  static char name[4096];
  static const std::string made = [] {
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-cli-large-" +
                       std::to_string(getpid()) + ".td0";
    snprintf(name, sizeof name, "%s", path.c_str());
    std::string command = std::string(KESTREL_MKIMAGE) + " 16 '" + path + "' --compressed";
    EXPECT_EQ(system(command.c_str()), 0);
    atexit([] { unlink(name); });
    return path;
  }();
  return made;
}

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-cli-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
  }
  void TearDown() override {
    ASSERT_EQ(system(("chmod -R u+rwx '" + dir + "'; rm -rf '" + dir + "'").c_str()), 0);
  }
  // Empties the directory.
  void reset() {
    ASSERT_EQ(
        system(
            ("chmod -R u+rwx '" + dir + "'; rm -rf '" + dir + "' && mkdir '" + dir + "'").c_str()),
        0);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Writes a file, creating the folders above it.
  void put(const std::string& name, const fx::Bytes& data) {
    for (size_t s = name.find('/'); s != std::string::npos; s = name.find('/', s + 1))
      mkdir(path(name.substr(0, s)).c_str(), 0777);
    FILE* f = fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }
  void put(const Files& files) {
    for (const auto& [name, data] : files) put(name, data);
  }

  // True when children can run as the unprivileged user (the tests run as root); else
  // the reason they cannot.
  static std::string unprivileged() {
    if (geteuid() != 0) return "the tests do not run as root: no other user to run as";
    return {};
  }
  // Hands the test's directory and everything in it to the unprivileged user.
  void givetonobody() {
    ASSERT_EQ(system(("chown -R " + std::to_string(Nobody) + ":" + std::to_string(Nogroup) + " '" +
                      dir + "'")
                         .c_str()),
              0);
  }

  // Starts kestrel in the directory; its standard output is read through out (-1 when
  // it is closed or has no reader), its standard error through the member err (-1 when
  // closed). Everything the child needs is made before the fork.
  pid_t start(const std::vector<std::string>& args, const Child& how, int& out) {
    std::string prog = fx::kestrelpath();
    std::vector<std::string> copy = args;
    std::vector<char*> argv{prog.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    bool console = std::find(how.closed.begin(), how.closed.end(), 1) == how.closed.end();
    int p[2] = {-1, -1};
    if (console) {
      EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
    }
    if (how.noreader) close(p[0]);
    bool errors = std::find(how.closed.begin(), how.closed.end(), 2) == how.closed.end();
    int e[2] = {-1, -1};
    if (errors) {
      EXPECT_EQ(pipe2(e, O_CLOEXEC), 0);
    }
    pid_t pid = fork();
    if (pid == 0) {
      if (console) dup2(p[1], 1);
      if (errors) dup2(e[1], 2);
      for (int fd : how.closed) close(fd);
      for (int sig : how.ignored) signal(sig, SIG_IGN);
      if (how.files) {
        struct rlimit l = {how.files, how.filesmax ? how.filesmax : how.files};
        if (setrlimit(RLIMIT_NOFILE, &l) != 0) _exit(126);
      }
      if (chdir(dir.c_str()) != 0) _exit(127);
      if (how.nobody && (setgroups(0, nullptr) != 0 || setgid(Nogroup) != 0 || setuid(Nobody) != 0))
        _exit(125);
      execv(prog.c_str(), argv.data());
      _exit(127);
    }
    if (console) close(p[1]);
    if (errors) close(e[1]);
    out = console && !how.noreader ? p[0] : -1;
    err = e[0];
    return pid;
  }
  pid_t start(const std::vector<std::string>& args, int& out) { return start(args, {}, out); }

  // Reads what is left of its output and its errors, waits for it, looks around.
  Ran finish(pid_t pid, int out) {
    Ran r;
    ssize_t n;
    if (out >= 0) {
      while ((n = read(out, buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
      close(out);
    }
    if (err >= 0) {
      while ((n = read(err, buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
      close(err);
      err = -1;
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    look("", r);
    return r;
  }

  Ran run(const std::vector<std::string>& args, const Child& how = {}) {
    int out = -1;
    pid_t pid = start(args, how, out);
    return finish(pid, out);
  }

  // Everything below rel, into r.
  void look(const std::string& rel, Ran& r) {
    DIR* d = opendir(path(rel).c_str());
    if (!d) return;
    bool empty = true;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      empty = false;
      std::string sub = rel.empty() ? name : rel + "/" + name;
      struct stat st;
      if (lstat(path(sub).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        look(sub, r);
      } else if (S_ISREG(st.st_mode)) {
        FILE* f = fopen(path(sub).c_str(), "rb");
        fx::Bytes data;
        size_t k;
        while (f && (k = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + k);
        if (f) fclose(f);
        r.files[sub] = data;
      } else if (S_ISLNK(st.st_mode)) {
        char target[4096];
        ssize_t n = readlink(path(sub).c_str(), target, sizeof target);
        r.others[sub] = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
      } else {
        r.others[sub] = S_ISFIFO(st.st_mode) ? "fifo" : "other";
      }
    }
    closedir(d);
    if (empty && !rel.empty()) r.others[rel] = "folder";
  }

  std::string dir;  // the test's directory
  int err = -1;     // the running child's standard error
  char buf[65536] = {};
};

}  // namespace rundir
