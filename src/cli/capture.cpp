// Batch mode's capture of an image's console text.
#include "capture.h"

#include "diag/shown.h"

namespace cli {

namespace {

void addpiece(void* user, kestrel::Text kind, const char* data, size_t size) {
  static_cast<Capture*>(user)->add(kind, data, size);
}

void addplain(void* user, const char* data, size_t size) {
  static_cast<Capture*>(user)->add(kestrel::Text::plain, data, size);
}

}  // namespace

kestrel::Console Capture::console() { return {this, addplain, addpiece}; }

// A message that would continue a line starts a new one; "Header CRC failure" then "No TD
// signature" are two lines of the block, and one message of the failure list.
void Capture::add(kestrel::Text kind, const char* data, size_t size) {
  std::string shown;
  if (kind == kestrel::Text::name)
    shown = kestrel::quotename(std::string(data, size));
  else if (kind == kestrel::Text::image && terminal)
    kestrel::showimage(shown, data, size);
  else
    shown.assign(data, size);
  if (kind == kestrel::Text::message) {
    if (!inmessage) message.clear();
    if (!text.empty() && text.back() != '\n' && !(size && data[0] == '\n')) text.append("\n", 1);
    inmessage = true;
  }
  if (inmessage) message += shown;
  text.append(shown);
  if (kind == kestrel::Text::image || (!shown.empty() && shown.back() == '\n')) inmessage = false;
}

void Capture::say(const std::string& before, const std::string& name, const std::string& after) {
  add(kestrel::Text::message, before.data(), before.size());
  add(kestrel::Text::name, name.data(), name.size());
  add(kestrel::Text::plain, after.data(), after.size());
}

}  // namespace cli
