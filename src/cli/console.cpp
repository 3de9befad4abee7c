// Standard output as the program's console.
#include "cli/console.h"

#include <unistd.h>

#include <cstdio>

#include "cli/fileio.h"

namespace cli {

namespace {

void writeconsole(void*, const char* data, size_t size) { fwrite(data, 1, size, stdout); }

}  // namespace

void say(const std::string& text) { fwrite(text.data(), 1, text.size(), stdout); }

kestrel::Console console() { return {nullptr, writeconsole}; }

bool Rawconsole::put(const std::string& text) {
  if (!broken && !writeall(STDOUT_FILENO, text.data(), text.size())) broken = true;
  return !broken;
}

}  // namespace cli
