// How text that the program did not write itself is shown where it could drive a
// terminal: the bytes of an image, and file names.
#pragma once

#include <cstddef>
#include <string>

namespace kestrel {

// True when the bytes are UTF-8 throughout: no stray continuation byte, no cut sequence,
// no overlong form, no surrogate, nothing above U+10FFFF.
bool validutf8(const char* data, size_t size);

// Bytes of an image on a terminal: every C0 control but TAB and LF in caret notation
// (ESC as "^["), DEL as "^?", 0x80 to 0x9F as "\x80" to "\x9F"; every other byte as it
// stands. Appends to out.
void showimage(std::string& out, const char* data, size_t size);

// A name on a terminal, read as UTF-8: every control character (C0 with TAB and LF, DEL,
// and U+0080 to U+009F) and every byte that is no part of a valid character shown by its
// bytes, C0 and DEL in caret notation, the others as "\xHH" each. Appends to out.
void showname(std::string& out, const char* data, size_t size);

// A name as one word of a line: as it stands when it is valid UTF-8 without control
// characters; otherwise quoted the way a POSIX shell reads it back, printable runs in
// '...' and the rest in $'...' with C escapes and octal bytes: 'a'$'\n''b.td0'.
std::string quotename(const std::string& name);

}  // namespace kestrel
