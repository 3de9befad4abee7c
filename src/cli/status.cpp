// The status line.
#include "status.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "fileio.h"

namespace cli {

namespace {

constexpr auto Redraw = std::chrono::milliseconds(100);  // the least time between drawings

}  // namespace

bool statuswanted(kestrel::Show when) {
  return when == kestrel::Show::always ||
         (when == kestrel::Show::automatic && isatty(STDERR_FILENO) == 1);
}

// The first drawing is due at once, since last_ holds no drawing's time until draw sets it.
bool Statusline::due() const { return on_ && !open_ && (!ever_ || Clock::now() - last_ >= Redraw); }

void Statusline::printed(const char* data, size_t size) {
  // An empty write leaves the state as it was; it has no last byte to look at.
  if (size) open_ = data[size - 1] != '\n';
}

void Statusline::draw(const std::string& text) {
  if (!on_) return;
  fflush(stdout);
  std::string line = "\r" + text;
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 && text.size() >= ws.ws_col)
    line.resize(ws.ws_col);  // "\r" and one column fewer than the width: no wrap
  // Clears what a longer line drawn before would leave to the right of this one.
  line += "\033[K";
  writeall(STDERR_FILENO, line.data(), line.size());
  drawn_ = ever_ = true;
  last_ = Clock::now();
}

void Statusline::erase() {
  // A repeated call writes nothing, so the destructor can follow an explicit erase.
  if (!drawn_) return;
  static const char Erase[] = "\r\033[K";
  writeall(STDERR_FILENO, Erase, sizeof Erase - 1);
  drawn_ = false;
}

void Imageprogress::update(void* user, uint64_t consumed) {
  auto* p = static_cast<Imageprogress*>(user);
  if (!p->sized) {
    struct stat st;
    // Set before fstat, so a failure is not tried again: size stays 0, the test below returns, and
    // the division by size is not reached.
    p->sized = true;
    p->size =
        fstat(*p->input, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  }
  if (p->size <= Bigimage || !p->line->due()) return;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - p->start;
  char head[64];
  snprintf(head, sizeof head, "%u%% of %.1f MB, ", static_cast<unsigned>(consumed * 100 / p->size),
           static_cast<double>(p->size) / 1e6);
  // An image that grew while being read can give more bytes than size; what is left is then 0, as
  // the unsigned difference would wrap.
  p->line->draw(head +
                ratetext(consumed, p->size > consumed ? p->size - consumed : 0, elapsed.count()));
}

std::string ratetext(uint64_t read, uint64_t left, double seconds) {
  // Also keeps both divisions below from a zero divisor.
  if (seconds < 0.2 || read == 0) return "-- MB/s, --:-- left";
  const double rate = static_cast<double>(read) / seconds;
  // Rounded up: 25,000,000 bytes in 2 s give 12.5 MB/s, and 520,000,000 left take 41.6 s, shown as
  // 0:42.
  const auto secs = static_cast<uint64_t>(std::ceil(static_cast<double>(left) / rate));
  char text[64];
  // 3725 s shows as 1:02:05.
  if (secs >= 3600)
    snprintf(text, sizeof text, "%.1f MB/s, %u:%02u:%02u left", rate / 1e6,
             static_cast<unsigned>(secs / 3600), static_cast<unsigned>(secs / 60 % 60),
             static_cast<unsigned>(secs % 60));
  else
    snprintf(text, sizeof text, "%.1f MB/s, %u:%02u left", rate / 1e6,
             static_cast<unsigned>(secs / 60), static_cast<unsigned>(secs % 60));
  return text;
}

}  // namespace cli
