// Batch mode's console in the images' order, and the report's lines.
#include "printer.h"

#include <cerrno>
#include <cstring>

#include "diag/shown.h"
#include "fileio.h"
#include "frontend/library.h"

namespace cli {

namespace {

// A fatal message on one line: its line ends dropped.
std::string oneline(const std::string& message) {
  std::string out;
  for (char c : message)
    if (c != '\n') out += c;
  return out;
}

}  // namespace

std::string block(const std::string& name, const std::string& console) {
  std::string out;
  size_t start = 0;
  while (start < console.size()) {
    size_t end = console.find('\n', start);
    out += name;
    out += ": ";
    if (end == std::string::npos) {
      out.append(console, start, std::string::npos);
      out += '\n';
      break;
    }
    out.append(console, start, end + 1 - start);
    start = end + 1;
  }
  return out;
}

bool Printer::image(const std::string& name, const Job& job) {
  bool shown = true;
  const std::string quoted = kestrel::quotename(name);
  if (job.failed || verbose) {
    if (status) status->erase();
    shown = console.put(block(quoted, job.console));
  }
  // One write per line, so that a batch killed between two leaves only whole lines.
  if (report && reportok) {
    std::string line = kestrel::json(job.report);
    if (!writeall(fileno(report), line.data(), line.size())) {
      reportok = false;
      reporterror = errno;
    }
  }
  if (job.failed) {
    ++failed;
    failedlist += quoted + ": " + oneline(job.message);
    if (!job.kept.empty()) failedlist += " (partial: " + kestrel::quotename(job.kept) + ")";
    failedlist += "\n";
  } else {
    ++converted;
  }
  return shown;
}

bool Printer::summary(size_t total, bool interrupted, bool full, const std::string& reportname) {
  char counts[160];
  int n = snprintf(counts, sizeof counts, "%u images: %u converted, %u failed",
                   static_cast<unsigned>(total), converted, failed);
  if (update) n += snprintf(counts + n, sizeof counts - n, ", %u up to date", uptodate);
  if (interrupted) n += snprintf(counts + n, sizeof counts - n, " (interrupted)");
  if (full) snprintf(counts + n, sizeof counts - n, " (stopped: no space left on device)");
  console.put(std::string(counts) + "\n" + failedlist);
  if (report && fclose(report) != 0 && reportok) {
    reportok = false;
    reporterror = errno;
  }
  report = nullptr;
  if (!reportok)
    console.put("can't write " + kestrel::quotename(reportname) + ": " + strerror(reporterror) +
                "\n");
  return reportok;
}

}  // namespace cli
