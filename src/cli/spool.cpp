// Batch mode's spooled text.
#include "spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "fileio.h"

namespace cli {

namespace {

// An unnamed temporary file in TMPDIR (or /tmp): made, then unlinked at once, so that
// nothing is left behind however the program ends. -1 when it cannot be made.
int maketemporary() {
  const char* dir = getenv("TMPDIR");
  std::string name = (dir && *dir ? std::string(dir) : std::string("/tmp")) + "/kestrel-XXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  int fd = mkstemp(path.data());
  if (fd < 0) return -1;
  unlink(path.data());
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

}  // namespace

Spool::~Spool() {
  if (fd >= 0) close(fd);
}

Spool::Spool(Spool&& other) noexcept
    : memory(std::move(other.memory)),
      fd(other.fd),
      total(other.total),
      last(other.last),
      error(other.error) {
  other.fd = -1;
  other.total = 0;
  other.last = 0;
}

Spool& Spool::operator=(Spool&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) close(fd);
    memory = std::move(other.memory);
    fd = other.fd;
    total = other.total;
    last = other.last;
    error = other.error;
    other.fd = -1;
    other.total = 0;
    other.last = 0;
  }
  return *this;
}

void Spool::clear() {
  if (fd >= 0) close(fd);
  fd = -1;
  memory.clear();
  total = 0;
  last = 0;
  error = 0;
}

// Past Inmemory the bytes go to the temporary file a piece at a time; when it cannot be
// made or written, the rest stays in memory (what was written is still read back first).
// Memory that runs out leaves the spool as it was.
void Spool::append(const char* data, size_t size) {
  if (!size) return;
  if (fd < 0 && !error && memory.size() + size > Inmemory) {
    fd = maketemporary();
    if (fd < 0) error = errno ? errno : EIO;
  }
  memory.append(data, size);
  total += size;
  last = data[size - 1];
  if (fd >= 0 && !error && memory.size() >= 2 * Piece) {
    const size_t out = memory.size() - Piece;  // the last Piece bytes stay in memory
    if (writeall(fd, memory.data(), out))
      memory.erase(0, out);
    else
      error = errno ? errno : EIO;
  }
}

void Spool::insertbeforeend(const std::string& text) {
  size_t at = memory.size();
  while (at > 0 && memory[at - 1] == '\n') --at;
  memory.insert(at, text);
  total += text.size();
  if (!memory.empty()) last = memory.back();
}

bool Spool::each(bool (*put)(void* user, const char* data, size_t size), void* user) const {
  if (fd >= 0) {
    std::vector<char> buf(Piece);
    off_t at = 0;
    for (;;) {
      ssize_t n = preadsome(fd, buf.data(), buf.size(), at);
      if (n < 0) return false;
      if (n == 0) break;
      if (!put(user, buf.data(), static_cast<size_t>(n))) return false;
      at += n;
    }
  }
  for (size_t k = 0; k < memory.size(); k += Piece) {
    size_t n = memory.size() - k < Piece ? memory.size() - k : Piece;
    if (!put(user, memory.data() + k, n)) return false;
  }
  return true;
}

std::string Spool::str() const {
  std::string out;
  each(
      [](void* user, const char* data, size_t size) {
        static_cast<std::string*>(user)->append(data, size);
        return true;
      },
      &out);
  return out;
}

}  // namespace cli
