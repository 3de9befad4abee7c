// The program's file layer: reads and writes that go on after an interrupted call, the
// identity test of two files, folders made on the way to a file, and companion files that
// are opened before they are cut.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// One read(2) into buf, tried again while a signal interrupts it: the bytes read, 0 at
// the end, or -1 on an error (errno says which).
ssize_t readsome(int fd, void* buf, size_t size);
// The same with pread(2), from offset at.
ssize_t preadsome(int fd, void* buf, size_t size, off_t at);

// Writes all of data[0..size): false when a call fails or writes nothing (errno says why;
// EIO for a call that wrote nothing). done, when given, grows by the bytes written.
bool writeall(int fd, const void* data, size_t size, uint64_t* done = nullptr);

// Writes every byte of iov[0..count) with writev(2), resuming a call that wrote only a
// part; the entries are moved along as they are written. False as writeall; done, when
// given, grows by the bytes written.
bool writevall(int fd, iovec* iov, int count, uint64_t* done = nullptr);

// How much of an output is whole: the end of the last record (the text header, then each
// track record) whose every byte has reached the file. A partial output is cut back to it.
struct Wholeness {
  uint64_t written = 0;           // bytes that reached the file
  uint64_t whole = 0;             // the end of the last record all of whose bytes did
  unsigned records = 0;           // records that ended there or before (the text header counts)
  unsigned told = 0;              // records whose end was told, whole or not
  std::vector<uint64_t> pending;  // ends told before their bytes reached the file, in order
  size_t next = 0;                // the first of pending not reached yet

  void boundary(uint64_t end);                                       // a record ends at offset end
  void wrote(uint64_t bytes);                                        // bytes more reached the file
  unsigned tracks() const { return records > 0 ? records - 1 : 0; }  // whole track records
};

// A file's identity: its device and inode. Two names or descriptors are one file exactly
// when their identities are equal; ordered, so that it can key a map.
using Fileid = std::pair<dev_t, ino_t>;
inline Fileid idof(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// True when a and b describe one file.
bool sameid(const struct stat& a, const struct stat& b);
// True when the file open on fd is the one that name names, whatever the spelling.
bool isfile(int fd, const std::string& name);
// True when the two names name one existing file.
bool samefile(const std::string& a, const std::string& b);
// True when the two descriptors are open on one file.
bool samefd(int a, int b);

// Why renaming a new file to name would not be allowed, as an error number (0: it would):
// the name is too long for its folder (ENAMETOOLONG, also for a folder not made yet), or
// an existing file there, not a symbolic link, is one the user could not open for
// writing (EACCES, EROFS...), as a run that writes in place would find.
int replaceable(const std::string& name);

// The folder part of a file name, with its "/" ("" for a name without one), and the rest.
std::string folderof(const std::string& path);
std::string fileof(const std::string& path);

// Creates every missing folder above the file name `path`.
bool makefolders(const std::string& path);

// A file that the run will write once it knows it may: opened for writing without being
// cut, so that a refusal leaves it as it was, and removed again when opening made it.
struct Draft {
  std::string name;      // its name; empty: not asked for
  FILE* file = nullptr;  // the file, while open
  bool fresh = false;    // the file was not there before it was opened
  bool console = false;  // the file is the console's, written through its descriptor

  bool open();  // opens (creating when missing) without cutting; false when it can't
  void drop();  // closes an open file, removing it when open() made it
  void cut();   // cuts a regular file (not the console's) to nothing, now that it is to be
                // written
};

}  // namespace cli
