// Text of the file system: names in code page 437 and UTF-16, given as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel::fs {

// Appends code point cp as UTF-8 (surrogates and values past U+10FFFF as U+FFFD).
void appendutf8(std::string& out, uint32_t cp);
// The bytes read as code page 437: 0x20 to 0x7E as ASCII, 0x80 to 0xFF its letters and
// signs; 0x00 to 0x1F and 0x7F stay the control characters they are. `lower`: capitals
// in lower case (the lower-case marks of an 8.3 name).
std::string cp437(const uint8_t* bytes, size_t size, bool lower = false);
// Without its trailing spaces.
std::string trimmed(std::string s);

}  // namespace kestrel::fs
