// kestrel_convert(): one run from an image in memory to buffers the caller frees.
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/options.h"
#include "api/report.h"

namespace kestrel {

namespace {

// The image handed out whole as one block, and the output and console gathered.
struct Memory {
  const uint8_t* image;  // the image's bytes
  size_t size;           // their number
  bool given = false;    // the block was handed out: the input has ended
  std::string output;    // the output image's bytes
  std::string console;   // the console's bytes
};

int memopen(void*, const char*) { return 0; }

int memread(void* user, const uint8_t** block, size_t* size) {
  Memory& m = *static_cast<Memory*>(user);
  *block = m.image;
  *size = m.given ? 0 : m.size;
  m.given = true;
  return 0;
}

void memclose(void*) {}

int memcreate(void*, const char*) { return 0; }

int memwrite(void* user, const uint8_t* data, size_t size) {
  static_cast<Memory*>(user)->output.append(reinterpret_cast<const char*>(data), size);
  return 0;
}

int memend(void*) { return 0; }

void appendtext(void* user, const char* data, size_t size) {
  static_cast<std::string*>(user)->append(data, size);
}

void memsay(void* user, const char* data, size_t size) {
  static_cast<Memory*>(user)->console.append(data, size);
}

}  // namespace

int convertwith(const uint8_t* image, size_t size, const kestrel_options* options,
                kestrel_result* result, bool nocrc) {
  if (!sized(result)) return 255;
  try {
    Memory m{image, image ? size : 0, false, {}, {}};
    kestrel_source source{sizeof source, &m, memopen, memread, memclose};
    kestrel_sink sink{sizeof sink, &m, memcreate, memwrite, memend, nullptr, nullptr};
    kestrel_console console{sizeof console, &m, memsay};
    std::string line;
    Jsonreport report({&line, appendtext});
    int status =
        runbridged(options, &source, &sink, &console, nullptr, nullptr, result, &report, nocrc);
    result->console = copytext(m.console);
    result->console_size = m.console.size();
    result->report = copytext(line);
    result->report_size = line.size();
    result->image = reinterpret_cast<uint8_t*>(copytext(m.output));
    result->image_size = m.output.size();
    if (!result->console || !result->report || !result->image) {
      kestrel_result_free(result);
      result->status = 255;
      result->failure = KESTREL_FAILURE_MEMORY;
      return 255;
    }
    return status;
  } catch (...) {
    kestrel_result_free(result);
    result->status = 255;
    result->failure = KESTREL_FAILURE_MEMORY;
    return 255;
  }
}

}  // namespace kestrel

extern "C" int kestrel_convert(const uint8_t* image, size_t size, const kestrel_options* options,
                               kestrel_result* result) {
  return kestrel::convertwith(image, size, options, result, false);
}
