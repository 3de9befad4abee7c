// Text held for later in batch mode (an image's console block, its report line): in
// memory up to Inmemory bytes, then in a temporary file in TMPDIR, so that the memory of
// a running image does not grow with what its run prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

class Spool {
 public:
  static constexpr size_t Inmemory = 1u << 20;  // bytes kept in memory at most
  static constexpr size_t Piece = 64u << 10;    // bytes handed out at a time

  Spool() = default;
  ~Spool();
  Spool(Spool&& other) noexcept;
  Spool& operator=(Spool&& other) noexcept;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void append(const char* data, size_t size);
  void append(const std::string& s) { append(s.data(), s.size()); }
  void clear();
  // Puts text before the line ends that close the spool (those of its last Piece bytes).
  void insertbeforeend(const std::string& text);
  bool empty() const { return total == 0; }
  uint64_t size() const { return total; }
  char back() const { return last; }  // the last byte (0 when empty)
  bool onfile() const { return fd >= 0; }

  // Hands every byte in order to put(user, data, size), in pieces of at most Piece
  // bytes; false when put returned false or the temporary file could not be read back.
  bool each(bool (*put)(void* user, const char* data, size_t size), void* user) const;
  // All of it as one string (for the tests and small texts).
  std::string str() const;
  // The bytes held in memory: all of them unless onfile().
  const std::string& held() const { return memory; }

 private:
  std::string memory;  // the bytes while they fit, or those not written to the file yet (at
                       // least the last Piece bytes stay here)
  int fd = -1;         // the temporary file (already unlinked), once the bytes pass Inmemory;
                       // it holds the bytes before those in memory
  uint64_t total = 0;  // bytes appended
  char last = 0;       // the last byte appended
  int error = 0;       // the system's error number when the temporary file failed: the
                       // bytes then stay in memory
};

}  // namespace cli
