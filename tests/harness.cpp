/*
 * Runs the kestrel binary as a child process in a temporary directory of its own and captures its
 * standard output through a pipe. runkestrel writes the input files, calls setup, forks, reads the
 * pipe to its end, reaps the child, and only then collects the regular files and removes the
 * directory. Failing to create the directory, an input file or the pipe throws.
 */
#include "harness.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fx {

const char* kestrelpath() { return KESTREL_BIN; }

static void writefile(const std::string& path, const Bytes& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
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
      // lstat does not follow links, so a link to a directory is unlinked and its target's
      // contents stay.
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        removetree(path);
      else
        unlink(path.c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

Result runkestrel(const std::map<std::string, Bytes>& files, const std::vector<std::string>& args) {
  return runkestrel(files, args, nullptr);
}

Result runkestrel(const std::map<std::string, Bytes>& files, const std::vector<std::string>& args,
                  void (*setup)(const std::string& dir)) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-test-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp replaces the X's in place and needs a writable, zero-terminated buffer.
  name.push_back(0);
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  std::string dir = name.data();
  for (const auto& [file, data] : files) writefile(dir + "/" + file, data);
  if (setup) setup(dir);

  // The command line is built before the fork: the child of a process with other threads
  // must not allocate (a lock another thread held at the fork stays taken in the child).
  std::vector<char*> argv;
  std::string prog = kestrelpath();
  argv.push_back(prog.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    // The directory changes before execv, so relative names in args resolve there, and a relative
    // KESTREL_BIN would too.
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(prog.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which exit would
    // run and flush a second time.
    _exit(127);
  }
  // While the parent holds a write end, the read loop below would never see end of file.
  close(out[1]);
  Result r;
  char buf[65536];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int ws = 0;
  // Waiting comes after draining the pipe, since a child blocked on a full pipe would never exit.
  waitpid(pid, &ws, 0);
  // Death by a signal gives 128 plus its number, so signal 11 gives 139.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);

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

}  // namespace fx
