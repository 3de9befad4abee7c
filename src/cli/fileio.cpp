// The program's file layer.
#include "cli/fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace cli {

namespace {

// Calls op until it is not interrupted by a signal; its result.
template <class Op>
ssize_t uninterrupted(Op op) {
  ssize_t n;
  // errno means something only after a negative result, so it is looked at only then; any other
  // error goes back to the caller.
  do n = op();
  while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

ssize_t readsome(int fd, void* buf, size_t size) {
  return uninterrupted([&] { return ::read(fd, buf, size); });
}

ssize_t preadsome(int fd, void* buf, size_t size, off_t at) {
  return uninterrupted([&] { return ::pread(fd, buf, size, at); });
}

bool writeall(int fd, const void* data, size_t size, uint64_t* done) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = uninterrupted([&] { return ::write(fd, p, size); });
    // A write that returns 0 leaves errno as it was, so a reason is set here; stopping also keeps
    // the loop from spinning.
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    if (done) *done += static_cast<uint64_t>(n);
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool writevall(int fd, iovec* iov, int count, uint64_t* done) {
  while (count > 0) {
    ssize_t w = uninterrupted([&] { return ::writev(fd, iov, count); });
    if (w == 0) errno = EIO;
    if (w <= 0) return false;
    if (done) *done += static_cast<uint64_t>(w);
    auto left = static_cast<size_t>(w);
    // With entries of 10, 20 and 30 bytes and 25 written, the first is passed and the second keeps
    // its last 5 bytes, 15 further on.
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

void Wholeness::boundary(uint64_t end) {
  ++told;
  // With 100 bytes written, an end at 80 counts at once, while one at 150 waits until wrote()
  // brings the total there. Ends must come in rising order, since wrote() stops at the first one
  // not reached.
  if (end <= written) {
    whole = end;
    ++records;
  } else {
    pending.push_back(end);
  }
}

void Wholeness::wrote(uint64_t bytes) {
  written += bytes;
  while (next < pending.size() && pending[next] <= written) {
    whole = pending[next++];
    ++records;
  }
  // Reached ends are only stepped over by next; the list is emptied once none waits, so both start
  // again together.
  if (next == pending.size()) {
    pending.clear();
    next = 0;
  }
}

bool sameid(const struct stat& a, const struct stat& b) { return idof(a) == idof(b); }

bool isfile(int fd, const std::string& name) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(name.c_str(), &b) == 0 && sameid(a, b);
}

bool samefile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && sameid(x, y);
}

bool samefd(int a, int b) {
  struct stat x, y;
  return fstat(a, &x) == 0 && fstat(b, &y) == 0 && sameid(x, y);
}

int replaceable(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode) || access(name.c_str(), W_OK) == 0) return 0;
    return errno;
  }
  if (errno == ENAMETOOLONG) return errno;
  // In a folder that does not exist, lstat reports ENOENT whatever the length of the last part, so
  // that length is measured here.
  return fileof(name).size() > NAME_MAX ? ENAMETOOLONG : 0;
}

std::string folderof(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileof(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool makefolders(const std::string& path) {
  // The search starts at 1 so that a leading "/" is not taken for a folder to make. "a/b/c" makes
  // "a", then "a/b", but not "c".
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool Draft::open() {
  struct stat st;
  // This must come before the open, whose O_CREAT would make every name look as if it had been
  // there.
  fresh = stat(name.c_str(), &st) != 0;
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // A regular file that is already the console's (/dev/stdout sent to a file, or the very
  // file it was sent to) is written through the console's descriptor: the two then share
  // one offset, so neither writes over the other, and it is not cut.
  console = false;
  for (int std : {STDOUT_FILENO, STDERR_FILENO}) {
    if (console || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !samefd(fd, std)) continue;
    // The copy is numbered above the standard descriptors, and closing it later leaves the
    // console's own open.
    int shared = fcntl(std, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (shared < 0) continue;
    ::close(fd);
    fd = shared;
    console = true;
  }
  file = fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    if (fresh) unlink(name.c_str());
  }
  return file != nullptr;
}

void Draft::drop() {
  if (!file) return;
  fclose(file);
  file = nullptr;
  // A file that was there before keeps its place; a second call finds file null and does nothing.
  if (fresh) unlink(name.c_str());
}

void Draft::cut() {
  struct stat st;
  if (file && !console && fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode))
    (void)!ftruncate(fileno(file), 0);
}

}  // namespace cli
