// The one-shot conversion: an image held in memory, the QVR and console bytes collected.
#include <string>
#include <vector>

#include "events/events.h"
#include "frontend/library.h"
#include "frontend/run.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

namespace {

// The image, handed out whole as one block, and what the run gives back.
struct Memory {
  const uint8_t* image;  // the image's bytes
  size_t size;           // their number
  bool given;            // the block was handed out: the input has ended
  Result* result;        // receives the output and console bytes
};

bool memopen(void*, const char*) { return true; }

size_t memread(void* user, const uint8_t** block) {
  Memory* m = static_cast<Memory*>(user);
  if (m->given) return 0;
  m->given = true;
  *block = m->image;
  return m->size;
}

void memclose(void*) {}

Created memcreate(void*, const char*) { return Created::ok; }

void memwrite(void* user, const uint8_t* data, size_t size) {
  std::vector<uint8_t>& q = static_cast<Memory*>(user)->result->qvr;
  q.insert(q.end(), data, data + size);
}

bool memend(void*) { return true; }

void memsay(void* user, const char* data, size_t size) {
  static_cast<Memory*>(user)->result->console.append(data, size);
}

// The result's status and output, from the run's end; the file system to a consumer.
struct Ending final : Events {
  Result& result;  // receives them
  Events* files;   // receives the file-system event, or null
  Ending(Result& r, Events* f) : result(r), files(f) {}
  void filesystem(const Filesystemevent& e) override {
    if (files) files->filesystem(e);
  }
  void end(const Endevent& e) override {
    result.status = e.status;
    result.created = e.created;
    result.output = *e.output;
  }
};

}  // namespace

Result convert(const uint8_t* image, size_t size, const Settings& settings, const Extras& extras) {
  return convertwith(image, size, settings, extras, nullptr);
}

Result convertwith(const uint8_t* image, size_t size, const Settings& settings,
                   const Extras& extras, Events* events) {
  Result res;
  Memory m{image, size, false, &res};
  Source source{&m, memopen, memread, memclose};
  Sink sink{&m, memcreate, memwrite, memend};
  Console console{&m, memsay};
  Ending ending(res, nullptr);
  Fanout all;  // the result's end, then every event to the caller's consumer
  all.add(&ending);
  all.add(events);
  runwith(settings, source, sink, console, extras, &all);
  return res;
}

}  // namespace kestrel
