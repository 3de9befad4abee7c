// The input stream after the image header, its small readers, and the CRC-16 of records.
#include "td0/input.h"

#include <cstring>

#include "td0/decode.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

namespace {
// The failure of the input ending inside the block `name`.
Failure eofkind(const char* name) {
  return strcmp(name, "comment") == 0 ? Failure::comment : Failure::sector;
}

// Sets the readable end: the block's end, or the next progress mark within it.
void setend(Input& in) {
  uint64_t left = static_cast<uint64_t>(in.last - in.p);
  uint64_t tomark = in.mark - consumed(in);
  in.end = in.p + (tomark < left ? tomark : left);
}
}  // namespace

// Progress marks stop the readable bytes short of the block's end, so the hot path
// (p < end) carries no test of its own for them.
int refill(Input& in) {
  for (;;) {
    if (in.p < in.last) {  // at a progress mark inside the block
      in.progress(in.progress_user, consumed(in));
      in.mark += Progressstep;
      setend(in);
      if (in.p < in.end) return *in.p++;
      continue;
    }
    if (in.ended) return -1;
    in.before += static_cast<uint64_t>(in.last - in.start);
    const uint8_t* block = nullptr;
    size_t n = in.source->read(in.source->user, &block);
    if (n == 0) {
      if (in.source->error) in.readerror = in.source->error(in.source->user);
      in.ended = true;
      in.p = in.end = in.start = in.last = nullptr;
      return -1;
    }
    in.p = in.start = block;
    in.last = block + n;
    setend(in);
    if (in.p < in.end) return *in.p++;
  }
}

int getblock(Input& in, uint8_t* buf, uint16_t len, const char* name) {
  if (!in.compressed && static_cast<size_t>(in.end - in.p) >= len) {
    if (len) memcpy(buf, in.p, len);
    in.p += len;
    countcalls(in, len);
    return 0;
  }
  if (len > 16 || in.compressed) {  // the decoder delivers small blocks whole too
    if (getbytes(in, buf, len) == len) return 0;
    if (name) error(*in.diag, eofkind(name), "EOF reading %s", name);
    return -1;
  }
  for (uint16_t i = 0; i < len; ++i) {
    int c = getbyte(in);
    if (c < 0) {
      if (name) error(*in.diag, eofkind(name), "EOF reading %s", name);
      return -1;
    }
    buf[i] = static_cast<uint8_t>(c);
  }
  return 0;
}

// Plain form: whole runs of the readable bytes are copied at once; the call that meets
// the end of the input is the last one made.
uint32_t getbytesrest(Input& in, uint8_t* buf, uint32_t len) {
  if (in.compressed) return decodebytes(*in.Dec, in, buf, len);
  uint32_t done = 0;
  while (done < len) {
    if (in.p == in.end) {
      int c = refill(in);
      if (c < 0) {
        countcalls(in, done + 1);
        return done;
      }
      buf[done++] = static_cast<uint8_t>(c);
      continue;
    }
    size_t avail = static_cast<size_t>(in.end - in.p);
    uint32_t k = avail < len - done ? static_cast<uint32_t>(avail) : len - done;
    memcpy(buf + done, in.p, k);
    in.p += k;
    done += k;
  }
  countcalls(in, len);
  return len;
}

namespace {
struct Crctable {
  uint16_t t[256];
};

constexpr Crctable makecrc() {
  Crctable c{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned crc = b << 8;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x8000 ? crc << 1 ^ 0xA097 : crc << 1) & 0xFFFF;
    c.t[b] = static_cast<uint16_t>(crc);
  }
  return c;
}

constexpr Crctable Crc = makecrc();  // CRC-16 of each byte value
}  // namespace

uint16_t compute_crc(const uint8_t* buf, uint16_t len, uint16_t crc) {
  for (uint16_t i = 0; i < len; ++i)
    crc = static_cast<uint16_t>(crc << 8 ^ Crc.t[(crc >> 8 ^ buf[i]) & 0xFF]);
  return crc;
}

}  // namespace kestrel
