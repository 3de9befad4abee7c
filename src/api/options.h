// The C API's structs and the run's own settings and report.
#pragma once

#include <cstddef>
#include <cstring>

#include "frontend/library.h"
#include "kestrel/kestrel.h"

namespace kestrel {

// True when a struct handed in by the caller is at least as large as this library's
// version of it: its size field is set.
template <typename T>
bool sized(const T* p) {
  return p && p->size >= sizeof(T);
}

// The value a caller stored in an enum field, read as the int it is: a C caller may store
// any int there, which C++ may not load as the enum.
template <typename E>
int enumvalue(const E& field) {
  static_assert(sizeof(E) == sizeof(int), "the C API's enums are ints");
  int v;
  memcpy(&v, &field, sizeof v);
  return v;
}

// The settings of options, the names excepted; false when an option is out of its range.
bool settingsof(const kestrel_options& o, Settings& s);

// The classic options of settings (the names excepted); the other fields stay as they are.
void optionsof(const Settings& s, kestrel_options& o);

// A copy of text in a buffer for kestrel_free (NUL-terminated); null when memory ran out.
char* copytext(const char* text, size_t size);
inline char* copytext(const std::string& text) { return copytext(text.data(), text.size()); }

}  // namespace kestrel
