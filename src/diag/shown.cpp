// Visible forms of image bytes and names.
#include "diag/shown.h"

#include <cstdint>

namespace kestrel {

namespace {

// Format notes: a UTF-8 character is one lead byte and 0 to 3 continuation bytes
// (10xxxxxx). Lead C2-DF takes one, E0-EF two, F0-F4 three; C0, C1 and F5-FF never lead.
// After E0 the next byte is A0-BF (no overlong form), after ED 80-9F (no surrogate), after
// F0 90-BF (no overlong form), after F4 80-8F (nothing above U+10FFFF).
//
// The length of the valid character at p (of the n bytes left), or 0 when there is none.
size_t charlen(const unsigned char* p, size_t n) {
  const unsigned c = p[0];
  if (c < 0x80) return 1;
  size_t len;
  unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len || p[1] < lo || p[1] > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if ((p[k] & 0xC0) != 0x80) return 0;
  return len;
}

const char Hex[] = "0123456789ABCDEF";

void caret(std::string& out, unsigned c) {
  out += '^';
  out += static_cast<char>(c == 0x7F ? '?' : c + 0x40);
}

void hexbyte(std::string& out, unsigned c) {
  out += "\\x";
  out += Hex[c >> 4];
  out += Hex[c & 15];
}

// A C1 control, U+0080 to U+009F: C2 80 to C2 9F.
bool c1(const unsigned char* p, size_t len) { return len == 2 && p[0] == 0xC2 && p[1] < 0xA0; }

// True when the character of len bytes at p (0: a byte that is no character) is shown as
// it stands in a name: valid, and no control character.
bool printable(const unsigned char* p, size_t len) {
  if (len == 1) return p[0] >= 0x20 && p[0] != 0x7F;
  return len > 1 && !c1(p, len);
}

// A byte inside $'...': its C escape, or its octal value.
void escape(std::string& out, unsigned c) {
  static const char Letters[] = "abtnvfr";  // the escapes of 7 to 13
  out += '\\';
  if (c >= 7 && c <= 13) {
    out += Letters[c - 7];
    return;
  }
  out += static_cast<char>('0' + (c >> 6));
  out += static_cast<char>('0' + ((c >> 3) & 7));
  out += static_cast<char>('0' + (c & 7));
}

}  // namespace

bool validutf8(const char* data, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size;) {
    size_t len = charlen(p + i, size - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void showimage(std::string& out, const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const unsigned c = static_cast<unsigned char>(data[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F)
      caret(out, c);
    else if (c >= 0x80 && c < 0xA0)
      hexbyte(out, c);
    else
      out += static_cast<char>(c);
  }
}

void showname(std::string& out, const char* data, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size;) {
    size_t len = charlen(p + i, size - i);
    if (len == 1 && (p[i] < 0x20 || p[i] == 0x7F)) {
      caret(out, p[i]);
    } else if (len == 0 || c1(p + i, len)) {
      if (len == 0) len = 1;
      for (size_t k = 0; k < len; ++k) hexbyte(out, p[i + k]);
    } else {
      out.append(data + i, len);
    }
    i += len;
  }
}

std::string quotename(const std::string& name) {
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const size_t n = name.size();
  bool plain = true;
  for (size_t i = 0; i < n && plain;) {
    size_t len = charlen(p + i, n - i);
    plain = printable(p + i, len);
    i += len ? len : 1;
  }
  if (plain) return name;

  std::string out;
  char open = 0;  // the quoting open: '\'' for '...', '$' for $'...', 0 for none
  for (size_t i = 0; i < n;) {
    size_t len = charlen(p + i, n - i);
    const char want = !printable(p + i, len) ? '$' : p[i] == '\'' ? '\0' : '\'';
    if (open != want) {
      if (open) out += '\'';
      if (want == '$') out += '$';
      if (want) out += '\'';
      open = want;
    }
    if (want == '$') {
      for (size_t k = 0; k < (len ? len : 1); ++k) escape(out, p[i + k]);
    } else if (want == 0) {
      out += "\\'";
    } else {
      out.append(name, i, len);
    }
    i += len ? len : 1;
  }
  if (open) out += '\'';
  return out;
}

}  // namespace kestrel
