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

// The block a piece at a time: each line led by the name, a line end after the last.
bool Printer::putblock(const std::string& name, const Spool& text) {
  struct Out {
    Rawconsole& console;
    const std::string& name;
    bool atstart = true;  // the next byte starts a line
    std::string piece;
  } out{console, name, true, {}};
  auto put = [](void* user, const char* data, size_t size) {
    auto& o = *static_cast<Out*>(user);
    o.piece.clear();
    for (size_t k = 0; k < size; ++k) {
      if (o.atstart) o.piece += o.name + ": ";
      o.piece += data[k];
      o.atstart = data[k] == '\n';
    }
    return o.console.put(o.piece);
  };
  bool ok = text.each(put, &out);
  if (ok && !out.atstart) ok = console.put("\n");
  return ok;
}

bool Printer::image(const std::string& name, const Job& job) {
  bool shown = true;
  const std::string quoted = kestrel::quotename(name);
  if (job.failed || verbose) {
    if (status) status->erase();
    shown = putblock(quoted, job.console);
  }
  // One write per line, so that a batch killed between two leaves only whole lines (a
  // line that went to its spool's file, past 1 MiB, goes out a piece at a time).
  if (report && reportok && !job.line.empty()) {
    auto write = [](void* user, const char* data, size_t size) {
      return writeall(fileno(static_cast<FILE*>(user)), data, size);
    };
    bool ok;
    if (job.line.onfile()) {
      ok = job.line.each(write, report);
    } else {
      ok = writeall(fileno(report), job.line.held().data(), job.line.held().size());
    }
    if (!ok) {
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
