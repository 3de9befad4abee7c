// The program's files: the input read with read(2), the output written with write(2),
// standard output as the console.
#include "cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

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
  ssize_t n;
  do n = read(f->in, f->buf, sizeof f->buf);
  while (n < 0 && errno == EINTR);
  if (n < 0) f->inerror = errno;
  *block = f->buf;
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void closeinput(void* user) {
  Files* f = static_cast<Files*>(user);
  close(f->in);
  f->in = -1;
}

// Refuses a name that is the open input itself: creating it would truncate the image
// before it is read. The test is made right before the creation.
kestrel::Created createoutput(void* user, const char* name) {
  Files* f = static_cast<Files*>(user);
  struct stat in, out;
  if (fstat(f->in, &in) == 0 && stat(name, &out) == 0 && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino)
    return kestrel::Created::same;
  f->out = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  f->outfailed = false;
  f->outerror = f->out < 0 ? errno : 0;
  return f->out >= 0 ? kestrel::Created::ok : kestrel::Created::failed;
}

// After a failed write the rest is not tried: the run goes on to its end and then reports
// "can't write".
void writeoutput(void* user, const uint8_t* data, size_t size) {
  Files* f = static_cast<Files*>(user);
  while (size && !f->outfailed) {
    ssize_t n = write(f->out, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) f->outerror = errno;
      f->outfailed = true;
      break;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The pieces go out in writev calls of at most Iovmax pieces; a call that writes only part
// of its bytes is resumed where it stopped.
void gatheroutput(void* user, const kestrel::Piece* pieces, size_t count) {
  Files* f = static_cast<Files*>(user);
  constexpr size_t Iovmax = 1024;  // pieces of one writev call
  iovec iov[Iovmax];
  while (count && !f->outfailed) {
    size_t n = count < Iovmax ? count : Iovmax;
    for (size_t k = 0; k < n; ++k) iov[k] = {const_cast<uint8_t*>(pieces[k].data), pieces[k].size};
    pieces += n;
    count -= n;
    iovec* at = iov;
    while (n) {
      ssize_t w = writev(f->out, at, static_cast<int>(n));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (w < 0) f->outerror = errno;
        f->outfailed = true;
        return;
      }
      size_t done = static_cast<size_t>(w);
      while (n && done >= at->iov_len) {
        done -= at->iov_len;
        ++at;
        --n;
      }
      if (n) {
        at->iov_base = static_cast<uint8_t*>(at->iov_base) + done;
        at->iov_len -= done;
      }
    }
  }
}

bool closeoutput(void* user) {
  Files* f = static_cast<Files*>(user);
  bool failed = f->outfailed;
  if (close(f->out) != 0) {
    if (!f->outerror) f->outerror = errno;
    failed = true;
  }
  f->out = -1;
  return !failed;
}

int inputerror(void* user) { return static_cast<Files*>(user)->inerror; }
int outputerror(void* user) { return static_cast<Files*>(user)->outerror; }

void writeconsole(void*, const char* data, size_t size) { fwrite(data, 1, size, stdout); }

}  // namespace

kestrel::Source source(Files& f) { return {&f, openinput, readinput, closeinput, inputerror}; }
kestrel::Sink sink(Files& f) {
  return {&f, createoutput, writeoutput, closeoutput, gatheroutput, outputerror, nullptr};
}
kestrel::Console console() { return {nullptr, writeconsole}; }

}  // namespace cli
