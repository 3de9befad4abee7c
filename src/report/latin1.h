// Bytes from an image or a file name shown as text: each byte read as Latin-1 (byte b is
// the character U+00b) and written in UTF-8, so any bytes convert without loss. The JSON
// report and the map both write their text through here.
#pragma once

#include <string>

namespace kestrel {

// Appends byte b read as Latin-1, in UTF-8: itself below 0x80, else two bytes.
inline void putlatin1(std::string& out, unsigned char b) {
  if (b < 0x80) {
    out += static_cast<char>(b);
    return;
  }
  out += static_cast<char>(0xC0 | b >> 6);
  out += static_cast<char>(0x80 | (b & 0x3F));
}

// The bytes read as Latin-1, in UTF-8.
inline std::string latin1(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) putlatin1(out, static_cast<unsigned char>(c));
  return out;
}

}  // namespace kestrel
