// Standard output as the program's console.
#include "cli/console.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/fileio.h"
#include "diag/shown.h"

namespace cli {

namespace {

// The status line (user, or null) goes before anything is printed.
void writeconsole(void* user, const char* data, size_t size) {
  if (user) static_cast<Statusline*>(user)->erase();
  fwrite(data, 1, size, stdout);
}

// On a terminal: the image's bytes and the names shown visibly, the rest as it stands.
void showconsole(void* user, kestrel::Text kind, const char* data, size_t size) {
  auto* status = static_cast<Statusline*>(user);
  if (status) status->erase();
  std::string shown;
  if (kind == kestrel::Text::image || kind == kestrel::Text::name) {
    if (kind == kestrel::Text::image)
      kestrel::showimage(shown, data, size);
    else
      kestrel::showname(shown, data, size);
    data = shown.data();
    size = shown.size();
  }
  fwrite(data, 1, size, stdout);
  if (status) status->printed(data, size);
}

}  // namespace

void say(const std::string& text) { fwrite(text.data(), 1, text.size(), stdout); }

void say(const std::string& before, const std::string& name, const std::string& after) {
  std::string text = before;
  if (isatty(STDOUT_FILENO) == 1)
    kestrel::showname(text, name.data(), name.size());
  else
    text += name;
  say(text + after);
}

kestrel::Console console(bool terminal, Statusline* status) {
  return {status, writeconsole, terminal ? showconsole : nullptr};
}

bool Rawconsole::put(const std::string& text) {
  if (!broken && !writeall(STDOUT_FILENO, text.data(), text.size())) broken = true;
  return !broken;
}

}  // namespace cli
