// A single run's files: the input read with read(2), the output written with write(2).
#include "cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "cli/fileio.h"

namespace cli {

namespace {

bool openinput(void* user, const char* name) {
  Files* f = static_cast<Files*>(user);
  f->in = open(name, O_RDONLY);
  if (f->in < 0) f->inerror = errno;
  return f->in >= 0;
}

size_t readinput(void* user, const uint8_t** block) {
  Files* f = static_cast<Files*>(user);
  ssize_t n = readsome(f->in, f->buf, sizeof f->buf);
  if (n < 0) f->inerror = errno;
  *block = f->buf;
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void closeinput(void* user) {
  Files* f = static_cast<Files*>(user);
  close(f->in);
  f->in = -1;
}

// The temporary ".kestrel-<pid>-<n>.tmp" beside the name, refused as the name itself would
// be when the user could not write over it.
kestrel::Created createtemporary(Files& f, const char* name) {
  f.outfailed = false;
  f.outerror = replaceable(name);
  if (f.outerror) return kestrel::Created::failed;
  const std::string folder = folderof(name);
  f.name = name;
  for (int n = 0; n < 100; ++n) {
    std::string temp =
        folder + ".kestrel-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp";
    f.out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.out >= 0) {
      f.temp = std::move(temp);  // no allocation between the creation and the name kept
      return kestrel::Created::ok;
    }
    if (errno != EEXIST) break;
  }
  f.outerror = errno;
  return kestrel::Created::failed;
}

// Refuses a name that is the open input itself: creating it would truncate the image
// before it is read. The test is made right before the creation.
kestrel::Created createoutput(void* user, const char* name) {
  Files* f = static_cast<Files*>(user);
  if (isfile(f->in, name)) return kestrel::Created::same;
  // A name that is a link, a device or a file of several names is written in place, as
  // every other output: a rename would replace the link or part the names.
  struct stat st;
  bool plain = lstat(name, &st) != 0 || (S_ISREG(st.st_mode) && st.st_nlink == 1);
  if (f->replace && plain) return createtemporary(*f, name);
  f->out = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  f->outfailed = false;
  f->outerror = f->out < 0 ? errno : 0;
  return f->out >= 0 ? kestrel::Created::ok : kestrel::Created::failed;
}

// A write that failed: its errno.
void failwrite(Files& f) {
  f.outfailed = true;
  f.outerror = errno ? errno : EIO;
}

// After a failed write the rest is not tried: the run goes on to its end and then reports
// "can't write".
void writeoutput(void* user, const uint8_t* data, size_t size) {
  Files* f = static_cast<Files*>(user);
  uint64_t done = 0;
  if (!f->outfailed && !writeall(f->out, data, size, &done)) failwrite(*f);
  f->whole.wrote(done);
}

// The pieces go out in writev calls of at most Iovmax pieces.
void gatheroutput(void* user, const kestrel::Piece* pieces, size_t count) {
  Files* f = static_cast<Files*>(user);
  constexpr size_t Iovmax = 1024;  // pieces of one writev call
  iovec iov[Iovmax];
  while (count && !f->outfailed) {
    size_t n = count < Iovmax ? count : Iovmax;
    for (size_t k = 0; k < n; ++k) iov[k] = {const_cast<uint8_t*>(pieces[k].data), pieces[k].size};
    pieces += n;
    count -= n;
    uint64_t done = 0;
    if (!writevall(f->out, iov, static_cast<int>(n), &done)) failwrite(*f);
    f->whole.wrote(done);
  }
}

// After a failed write the output is cut back to its last whole record: the text header
// and the track records written in full.
bool closeoutput(void* user) {
  Files* f = static_cast<Files*>(user);
  bool failed = f->outfailed;
  if (failed && !f->replace) (void)!ftruncate(f->out, static_cast<off_t>(f->whole.whole));
  if (close(f->out) != 0) {
    if (!f->outerror) f->outerror = errno;
    failed = true;
  }
  f->out = -1;
  if (!f->temp.empty()) {
    if (!failed && rename(f->temp.c_str(), f->name.c_str()) != 0) {
      f->outerror = errno;
      failed = true;
    }
    if (failed) unlink(f->temp.c_str());
    f->temp.clear();
  }
  return !failed;
}

int inputerror(void* user) { return static_cast<Files*>(user)->inerror; }
int outputerror(void* user) { return static_cast<Files*>(user)->outerror; }
// A failed output takes no more bytes, so the records told after it are never whole.
void outputboundary(void* user, uint64_t end) {
  Files* f = static_cast<Files*>(user);
  if (!f->outfailed) f->whole.boundary(end);
}

}  // namespace

kestrel::Source source(Files& f) { return {&f, openinput, readinput, closeinput, inputerror}; }
kestrel::Sink sink(Files& f) {
  return {&f, createoutput, writeoutput, closeoutput, gatheroutput, outputerror, outputboundary};
}

}  // namespace cli
