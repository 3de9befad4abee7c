// Batch mode's input and output files.
#include "outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "cli/fileio.h"

namespace cli {

namespace {

constexpr size_t Blocksize = 65536;  // bytes read from an image, or written out, at a time
constexpr int Tempattempts = 100;    // temporary names tried before creating fails

bool sourceopen(void*, const char*) { return true; }  // opened before the run

size_t sourceread(void* user, const uint8_t** block) {
  auto* in = static_cast<Infile*>(user);
  in->block.resize(Blocksize);
  ssize_t n = readsome(in->fd, in->block.data(), Blocksize);
  if (n <= 0) return 0;
  *block = in->block.data();
  return static_cast<size_t>(n);
}

void sourceclose(void*) {}  // closed when the Infile goes

kestrel::Created sinkcreate(void* user, const char*) {
  auto* out = static_cast<Outfile*>(user);
  struct stat st;
  if (out->input && stat(out->final.c_str(), &st) == 0 && sameid(st, out->input->id))
    return kestrel::Created::same;
  if (out->mkdirs && !makefolders(out->final)) {
    out->error = errno;
    return kestrel::Created::failed;
  }
  std::string folder = folderof(out->final);
  for (int i = 0; i < Tempattempts; ++i) {
    std::string temp = folder + ".kestrel-" + std::to_string(getpid()) + "-" +
                       std::to_string(out->count->fetch_add(1)) + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out->fd = fd;
      out->temp = std::move(temp);  // no allocation between the creation and the name kept
      out->made = true;
      if (fstat(fd, &st) == 0) out->id = idof(st);
      out->buffer.reserve(Blocksize);
      return kestrel::Created::ok;
    }
    if (errno != EEXIST) break;
  }
  out->error = errno;
  return kestrel::Created::failed;
}

// Writes bytes to the temporary file, counting what reached it; a failure keeps its errno.
void put(Outfile& out, const uint8_t* data, size_t size) {
  uint64_t done = 0;
  if (!writeall(out.fd, data, size, &done)) {
    out.failed = true;
    out.error = errno;
  }
  out.whole.wrote(done);
}

void sinkwrite(void* user, const uint8_t* data, size_t size) {
  auto* out = static_cast<Outfile*>(user);
  if (out->failed || out->fd < 0) return;
  if (out->buffer.size() + size > Blocksize) {
    put(*out, out->buffer.data(), out->buffer.size());
    out->buffer.clear();
    if (size >= Blocksize) {
      if (!out->failed) put(*out, data, size);
      return;
    }
  }
  out->buffer.insert(out->buffer.end(), data, data + size);
}

// After a failed write the file is cut back to its last whole record.
bool sinkclose(void* user) {
  auto* out = static_cast<Outfile*>(user);
  if (out->fd < 0) return !out->failed;
  if (!out->failed) put(*out, out->buffer.data(), out->buffer.size());
  out->buffer.clear();
  if (out->failed && ftruncate(out->fd, static_cast<off_t>(out->whole.whole)) != 0 && !out->error)
    out->error = errno;
  if (::close(out->fd) != 0) {
    if (!out->failed) out->error = errno;
    out->failed = true;
  }
  out->fd = -1;
  return !out->failed;
}

int sinkerror(void* user) { return static_cast<Outfile*>(user)->error; }

// A failed output takes no more bytes, so the records told after it are never whole.
void sinkboundary(void* user, uint64_t end) {
  auto* out = static_cast<Outfile*>(user);
  if (!out->failed) out->whole.boundary(end);
}

}  // namespace

Infile::~Infile() {
  if (fd >= 0) ::close(fd);
}

// Opened without waiting, so that a FIFO put in place of an image fails at once instead
// of blocking the run.
bool Infile::open(const std::string& name) {
  fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = errno;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    return false;
  }
  id = st;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return true;
}

kestrel::Source Infile::source() { return {this, sourceopen, sourceread, sourceclose}; }

Outfile::~Outfile() { discard(); }

kestrel::Sink Outfile::sink() {
  return {this, sinkcreate, sinkwrite, sinkclose, nullptr, sinkerror, sinkboundary};
}

Conflict Outfile::keep() { return keepas(final); }

// Under the ledger's lock: what is at the name now, then the rename, then the new file in
// the ledger, so that no other image's rename comes between the look and the rename.
Conflict Outfile::keepas(const std::string& name) {
  Conflict no;
  if (temp.empty()) {
    no.reason = EBADF;
    return no;
  }
  if (fd >= 0) sinkclose(this);
  std::unique_lock<std::mutex> hold;
  if (ledger) hold = std::unique_lock<std::mutex>(ledger->lock);
  struct stat st;
  if (ledger && lstat(name.c_str(), &st) == 0) {
    auto at = ledger->entries.find(idof(st));
    if (at != ledger->entries.end()) no = at->second;
  }
  if (!no.any()) no.reason = replaceable(name);
  if (!no.any() && std::rename(temp.c_str(), name.c_str()) != 0) no.reason = errno;
  if (no.any()) {
    discard();
    return no;
  }
  temp.clear();
  if (ledger) {
    Conflict mine;
    mine.owner = image;
    ledger->entries[id] = mine;
  }
  return no;
}

void Outfile::discard() {
  if (fd >= 0) sinkclose(this);
  if (!temp.empty()) unlink(temp.c_str());
  temp.clear();
}

}  // namespace cli
