// The C API as its callers see it: a command line read into options as the program reads
// it, every failure with its kind, message and the system's error number, callbacks that
// throw, progress that ends on the bytes read, cancelling, options the library refuses,
// and the one-shot conversion giving the program's bytes and report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.h"
#include "frontend/library.h"
#include "harness.h"
#include "kestrel/cmdline.h"

using namespace fx;

namespace {

// A three-track image with a comment, a CRC error and a duplicate.
Image validimage() {
  Image img;
  img.hascomment = true;
  img.c.text = text("notes");
  Sector a;
  a.data = fill(512, 0xE5);
  Sector b = a;
  b.num = 2;
  b.flag = 0x02;
  Sector c = a;
  c.head = 1;
  img.tracks = {{0, 0, {a, b}}, {0, 1, {c, c}}, {1, 0, {}}};
  for (Sector& s : img.tracks[2].sectors) s.cyl = 1;
  return img;
}

// A source over bytes handed out in blocks of `block`, a sink that keeps what it gets and
// can fail, and a console that keeps what is printed; every call is logged.
struct Files {
  Bytes image;
  size_t block = 65536;
  size_t at = 0;
  int openerror = 0, createerror = 0, writeerror = 0, closeerror = 0;
  bool throwread = false, throwwrite = false, throwconsole = false;
  size_t failat = SIZE_MAX;  // a read from this offset on fails with EIO
  Bytes output;
  std::vector<std::pair<uint64_t, size_t>> ends;  // track_end's offset and the bytes so far
  std::string console;
  std::vector<std::string> calls;

  static int open(void* u, const char* name) {
    auto* f = static_cast<Files*>(u);
    f->calls.push_back(std::string("open ") + name);
    return f->openerror;
  }
  static int read(void* u, const uint8_t** block, size_t* size) {
    auto* f = static_cast<Files*>(u);
    if (f->throwread) throw std::runtime_error("read");
    if (f->at >= f->failat) return EIO;
    *size = std::min(f->block, f->image.size() - f->at);
    *block = f->image.data() + f->at;
    f->at += *size;
    return 0;
  }
  static void close(void* u) { static_cast<Files*>(u)->calls.push_back("close input"); }
  static int create(void* u, const char* name) {
    auto* f = static_cast<Files*>(u);
    f->calls.push_back(std::string("create ") + name);
    return f->createerror;
  }
  static int write(void* u, const uint8_t* data, size_t size) {
    auto* f = static_cast<Files*>(u);
    if (f->throwwrite) throw std::runtime_error("write");
    if (f->writeerror) {
      f->calls.push_back("write fails");
      return f->writeerror;
    }
    f->output.insert(f->output.end(), data, data + size);
    return 0;
  }
  static int closeout(void* u) {
    auto* f = static_cast<Files*>(u);
    f->calls.push_back("close output");
    return f->closeerror;
  }
  static void say(void* u, const char* data, size_t size) {
    auto* f = static_cast<Files*>(u);
    if (f->throwconsole) throw std::runtime_error("console");
    f->console.append(data, size);
  }

  kestrel_source source() { return {sizeof(kestrel_source), this, open, read, close}; }
  kestrel_sink sink() {
    return {sizeof(kestrel_sink), this, create, write, closeout, nullptr, nullptr};
  }
  static void trackend(void* u, uint64_t offset) {
    auto* f = static_cast<Files*>(u);
    f->ends.emplace_back(offset, f->output.size());
  }
  kestrel_console consoleof() { return {sizeof(kestrel_console), this, say}; }
};

// What a run gave back, copied out of the result.
struct Ran {
  int status;
  enum kestrel_failure failure;
  std::string message;
  int error;
  bool created;
  std::string output;
};

Ran run(Files& f, kestrel_options o, const kestrel_events* events = nullptr,
        const kestrel_cancel* cancel = nullptr) {
  kestrel_source source = f.source();
  kestrel_sink sink = f.sink();
  kestrel_console console = f.consoleof();
  kestrel_result r;
  r.size = sizeof r;
  int status = kestrel_run(&o, &source, &sink, &console, events, cancel, &r);
  Ran ran{status,         r.failure, r.message ? r.message : "",
          r.error_number, r.created, r.output ? r.output : ""};
  EXPECT_EQ(status, r.status);
  kestrel_result_free(&r);
  return ran;
}

kestrel_options optionsfor(const char* input = "disk.td0") {
  kestrel_options o;
  kestrel_options_init(&o);
  o.input = input;
  return o;
}

}  // namespace

// Every classic option lands in its field; bad command lines give the program's text and
// status, and no name at all is the help text.
TEST(CApi, CommandLineReadsIntoOptions) {
  const struct {
    std::vector<const char*> args;
    bool run;
    const char* console;
    void (*check)(const kestrel_options&);
  } rows[] = {
      {{"disk"},
       true,
       "",
       [](const kestrel_options& o) {
         EXPECT_STREQ(o.input, "disk");
         EXPECT_EQ(o.output, nullptr);
         EXPECT_FALSE(o.quiet);
         EXPECT_EQ(o.duplicates, KESTREL_KEEP_ALL);
         EXPECT_EQ(o.highest_sector, KESTREL_NO_HIGHEST);
         EXPECT_EQ(o.trace_high, 255u);
       }},
      {{"/q", "/L", "/f", "/RFIRST", "disk", "O="},
       true,
       "",
       [](const kestrel_options& o) {
         EXPECT_TRUE(o.quiet && o.keep_rate && o.fm_per_track);
         EXPECT_EQ(o.duplicates, KESTREL_KEEP_FIRST);
         EXPECT_STREQ(o.output, "");
       }},
      {{"/rl", "F=ci", "M=$1a", "W=hd", "/D2,5,9", "x"},
       true,
       "",
       [](const kestrel_options& o) {
         EXPECT_EQ(o.duplicates, KESTREL_KEEP_LAST);
         EXPECT_EQ(o.remove_flags, KESTREL_FLAG_CRC_ERROR | KESTREL_FLAG_NO_ID);
         EXPECT_EQ(o.highest_sector, 26);
         EXPECT_EQ(o.quiet_warnings, KESTREL_WARN_HEAD | KESTREL_WARN_DUPLICATE);
         EXPECT_EQ(o.trace, 2u);
         EXPECT_EQ(o.trace_low, 5u);
         EXPECT_EQ(o.trace_high, 9u);
       }},
      {{"", "O=out.img"},
       true,
       "",
       [](const kestrel_options& o) {
         EXPECT_STREQ(o.input, "");
         EXPECT_STREQ(o.output, "out.img");
       }},
      {{"disk", "M=1a"}, false, "Bad numeric argument", nullptr},
      {{"disk", "/R"}, false, nullptr, nullptr},
      {{"a", "b"}, false, nullptr, nullptr},
      {{}, false, nullptr, nullptr},
  };
  for (const auto& row : rows) {
    std::vector<const char*> argv = {"kestrel"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
    kestrel_options o;
    kestrel_command_line line;
    line.size = sizeof line;
    bool run =
        kestrel_parse_command_line(static_cast<int>(argv.size()), argv.data(), &o, nullptr, &line);
    EXPECT_EQ(run, row.run);
    EXPECT_EQ(line.run, row.run);
    EXPECT_EQ(line.status, row.run ? 0 : 255);
    EXPECT_STREQ(line.console, row.console ? row.console : kestrel_help_text());
    if (row.check) row.check(o);
  }
  EXPECT_EQ(std::string(kestrel_help_text()).rfind("KESTREL 1.0 / ", 0), 0u);
}

namespace {

struct Seen {
  std::vector<std::string> args;
  enum kestrel_argument answer = KESTREL_ARGUMENT_TAKEN;
};

enum kestrel_argument takelong(void* user, const char* arg, kestrel_options* o) {
  auto* s = static_cast<Seen*>(user);
  s->args.push_back(arg);
  if (strcmp(arg, "--dry-run") == 0) o->dry_run = true;
  if (strcmp(arg, "--all") == 0) {
    o->format = KESTREL_FORMAT_IMG;
    o->dry_run = o->list = o->files = true;
    o->data_budget = 4096;
  }
  return strcmp(arg, "--bad") == 0    ? KESTREL_ARGUMENT_BAD
         : strcmp(arg, "--stop") == 0 ? KESTREL_ARGUMENT_STOP
                                      : s->answer;
}

enum kestrel_argument takename(void* user, const char* name) {
  static_cast<Seen*>(user)->args.push_back(std::string("name ") + name);
  return KESTREL_ARGUMENT_TAKEN;
}

}  // namespace

// The long options reach the callback in order among the classic ones, so the first bad
// argument of either kind decides, and what they set stays beside the classic options;
// after a lone "--" every argument is a name; a name callback takes every name and
// refuses O=.
TEST(CApi, LongOptionsAndNamesGoToCallbacksInOrder) {
  const struct {
    std::vector<const char*> args;
    bool names;
    bool run;
    int status;
    const char* console;  // null: the help text
    std::vector<std::string> seen;
  } rows[] = {
      {{"--dry-run", "disk", "--x"}, false, true, 0, "", {"--dry-run", "--x"}},
      {{"--all", "/Q", "disk"}, false, true, 0, "", {"--all"}},
      {{"M=zz", "--bad", "disk"}, false, false, 255, "Bad numeric argument", {}},
      {{"--bad", "M=zz", "disk"}, false, false, 255, nullptr, {"--bad"}},
      {{"--stop", "M=zz"}, false, false, 0, "", {"--stop"}},
      {{"--", "--dry-run"}, false, true, 0, "", {}},
      {{"a", "--x", "b"}, true, true, 0, "", {"name a", "--x", "name b"}},
      {{"a", "O=x"}, true, false, 255, nullptr, {"name a"}},
  };
  for (const auto& row : rows) {
    std::vector<const char*> argv = {"kestrel"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(argv[1]);
    Seen seen;
    kestrel_arguments a = {sizeof a, &seen, takelong, row.names ? takename : nullptr};
    kestrel_options o;
    kestrel_command_line line;
    line.size = sizeof line;
    EXPECT_EQ(kestrel_parse_command_line(static_cast<int>(argv.size()), argv.data(), &o, &a, &line),
              row.run);
    EXPECT_EQ(line.status, row.status);
    EXPECT_STREQ(line.console, row.console ? row.console : kestrel_help_text());
    EXPECT_EQ(seen.args, row.seen);
    if (row.run && !row.names && strcmp(row.args[0], "--dry-run") == 0) {
      EXPECT_TRUE(o.dry_run);
      EXPECT_STREQ(o.input, "disk");
    }
    if (row.run && strcmp(row.args[0], "--") == 0) {
      EXPECT_STREQ(o.input, "--dry-run");
    }
    if (strcmp(row.args[0], "--all") == 0) {
      EXPECT_EQ(o.format, KESTREL_FORMAT_IMG);
      EXPECT_TRUE(o.dry_run && o.list && o.files);
      EXPECT_EQ(o.data_budget, 4096u);
      EXPECT_TRUE(o.quiet);
    }
  }
}

// Each way a run can fail has its kind and the message the program prints; an output is
// created only where the program creates one.
TEST(CApi, FailureKinds) {
  Image badcrc = validimage();
  badcrc.h.crcxor = 1;
  Image badsig = validimage();
  badsig.h.sig0 = 'X';
  Image rate = validimage();
  rate.h.den = 3;
  Image comment = validimage();
  comment.c.crcxor = 1;
  Image mixed = validimage();
  mixed.tracks[1].sectors[0].size = 1;
  mixed.tracks[1].sectors[0].data = fill(256, 7);
  Image trackcrc = validimage();
  trackcrc.end = false;
  Bytes badtrack = build(trackcrc) + trackheader(1, 2, 0, 1);
  Image first = validimage();
  first.tracks.pop_back();
  first.end = false;
  const Bytes cut = build(first) + trackheader(1, 1, 0) + sectorheader(1, 0, 1, 2, 0) +
                    datablock(1, Bytes{0x04}, 5);
  const struct {
    const char* label;
    Bytes image;
    enum kestrel_failure failure;
    const char* message;
    bool created;
  } rows[] = {
      {"good", build(validimage()), KESTREL_FAILURE_NONE, "", true},
      {"header CRC", build(badcrc), KESTREL_FAILURE_HEADER, "Header CRC failure", false},
      {"signature", build(badsig), KESTREL_FAILURE_HEADER, "No TD signature", false},
      {"empty", {}, KESTREL_FAILURE_HEADER, "No TD signature", false},
      {"data rate", build(rate), KESTREL_FAILURE_DATA_RATE, "Unknown data rate", true},
      {"comment CRC", build(comment), KESTREL_FAILURE_COMMENT, "\nComment CRC error!", true},
      {"mixed sizes", build(mixed), KESTREL_FAILURE_MIXED_SIZES,
       "Cannot do mixed sector size within track", true},
      {"track header CRC", badtrack, KESTREL_FAILURE_TRACK, "Track header CRC error", true},
      {"cut in a sector", cut, KESTREL_FAILURE_SECTOR, "EOF reading sector data", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Files f;
    f.image = row.image;
    Ran r = run(f, optionsfor());
    EXPECT_EQ(r.status, row.failure == KESTREL_FAILURE_NONE ? 0 : 255);
    EXPECT_EQ(r.failure, row.failure) << kestrel_failure_name(r.failure);
    EXPECT_EQ(r.message, row.message);
    EXPECT_EQ(r.created, row.created);
    EXPECT_EQ(r.error, 0);
    if (row.failure != KESTREL_FAILURE_NONE) {
      EXPECT_EQ(f.console.substr(f.console.size() - strlen(row.message)), row.message);
    }
  }
}

// The error number a source or sink reports reaches the result with its kind; after a
// failed write no more bytes are handed out, and the output and input are still closed.
TEST(CApi, SystemErrorNumbers) {
  const Bytes image = build(validimage());
  {
    Files f;
    f.image = image;
    f.openerror = ENOENT;
    Ran r = run(f, optionsfor("gone"));
    EXPECT_EQ(r.failure, KESTREL_FAILURE_OPEN);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_EQ(f.console, "can't open gone.TD0\n");
    EXPECT_EQ(f.calls, std::vector<std::string>{"open gone.TD0"});
  }
  {
    Files f;
    f.image = image;
    f.createerror = EACCES;
    Ran r = run(f, optionsfor());
    EXPECT_EQ(r.failure, KESTREL_FAILURE_CREATE);
    EXPECT_EQ(r.error, EACCES);
    EXPECT_FALSE(r.created);
    EXPECT_EQ(f.calls,
              (std::vector<std::string>{"open disk.td0", "create disk.QVR", "close input"}));
  }
  {
    Files f;
    f.image = image;
    f.createerror = KESTREL_SAME_FILE;
    Ran r = run(f, optionsfor());
    EXPECT_EQ(r.failure, KESTREL_FAILURE_SAME_FILE);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.message, "can't create disk.QVR: same file as input");
  }
  {
    Files f;
    f.image = image;
    f.writeerror = ENOSPC;
    Ran r = run(f, optionsfor());
    EXPECT_EQ(r.failure, KESTREL_FAILURE_WRITE);
    EXPECT_EQ(r.error, ENOSPC);
    EXPECT_EQ(r.message, "can't write disk.QVR");
    EXPECT_EQ(f.calls, (std::vector<std::string>{"open disk.td0", "create disk.QVR", "write fails",
                                                 "close output", "close input"}));
  }
  {
    Files f;
    f.image = image;
    f.closeerror = EIO;
    Ran r = run(f, optionsfor());
    EXPECT_EQ(r.failure, KESTREL_FAILURE_WRITE);
    EXPECT_EQ(r.error, EIO);
  }
  // A read that fails is no end of the image, between two tracks or inside raw sector data.
  Image one = validimage();
  one.tracks.resize(1);
  one.end = false;
  for (size_t back : {0, 9}) {
    SCOPED_TRACE(back);
    Files f;
    f.image = image;
    f.block = 1;
    f.failat = build(one).size() - back;
    Ran r = run(f, optionsfor());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.failure, KESTREL_FAILURE_READ);
    EXPECT_EQ(r.error, EIO);
    EXPECT_EQ(r.message, "can't read disk.td0");
  }
}

// A callback that throws ends the run as a failure of its own kind with the source and sink
// it opened closed; nothing escapes kestrel_run().
TEST(CApi, ThrowingCallbackEndsTheRunClosed) {
  const struct {
    const char* label;
    bool read, write, console;
    std::vector<std::string> calls;
  } rows[] = {
      {"read", true, false, false, {"open disk.td0", "close input"}},
      {"write",
       false,
       true,
       false,
       {"open disk.td0", "create disk.QVR", "close output", "close input"}},
      {"console", false, false, true, {"open disk.td0", "close input"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Files f;
    f.image = build(validimage());
    f.throwread = row.read;
    f.throwwrite = row.write;
    f.throwconsole = row.console;
    Ran r = run(f, optionsfor());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.failure, KESTREL_FAILURE_CALLBACK);
    EXPECT_EQ(f.calls, row.calls);
  }
}

namespace {
void lastprogress(void* user, uint64_t consumed) {
  auto* seen = static_cast<std::vector<uint64_t>*>(user);
  seen->push_back(consumed);
}
}  // namespace

// The last progress call comes at the end of every run with the bytes read, whatever the
// blocks, also after a failure.
TEST(CApi, ProgressEndsOnTheBytesRead) {
  Bytes good = build(validimage());
  Image badcrc = validimage();
  badcrc.h.crcxor = 1;
  for (const Bytes& image : {good, build(badcrc)}) {
    for (size_t block : {1, 7, 4095, 65536}) {
      SCOPED_TRACE(block);
      Files f;
      f.image = image;
      f.block = block;
      std::vector<uint64_t> seen;
      kestrel_events e;
      memset(&e, 0, sizeof e);
      e.size = sizeof e;
      e.user = &seen;
      e.progress = lastprogress;
      run(f, optionsfor(), &e);
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back(), f.at);
      if (&image == &good) {
        EXPECT_EQ(seen.back(), image.size());
      }
    }
  }
}

// A cancel flag raised before the run ends it before the first track, as a cancel.
TEST(CApi, CancelEndsTheRunAsCancelled) {
  Files f;
  f.image = build(validimage());
  kestrel_cancel* c = kestrel_cancel_create();
  ASSERT_NE(c, nullptr);
  kestrel_cancel_request(c);
  Ran r = run(f, optionsfor(), nullptr, c);
  kestrel_cancel_free(c);
  EXPECT_EQ(r.failure, KESTREL_FAILURE_CANCELLED);
  EXPECT_EQ(r.message, "Conversion cancelled");
  EXPECT_TRUE(r.created);
}

namespace {
// Stores an int in an enum field, as a C caller may whatever the value.
template <typename E>
void store(E& field, int value) {
  memcpy(&field, &value, sizeof value);
}
}  // namespace

namespace {
// The progress calls and the end of a run, as "progress N" and "end FAILURE".
struct Ends {
  std::vector<std::string> seen;
  static void progress(void* u, uint64_t consumed) {
    static_cast<Ends*>(u)->seen.push_back("progress " + std::to_string(consumed));
  }
  static void end(void* u, const kestrel_result* r) {
    static_cast<Ends*>(u)->seen.push_back(std::string("end ") + kestrel_failure_name(r->failure));
  }
  kestrel_events events() {
    kestrel_events e;
    memset(&e, 0, sizeof e);
    e.size = sizeof e;
    e.user = this;
    e.progress = progress;
    e.end = end;
    return e;
  }
};
}  // namespace

// Options out of their range, structs whose size is not set, no input name and a format
// this library does not write are refused before anything is opened, and the run still
// ends with its last progress call and its end.
TEST(CApi, RefusedBeforeTheRun) {
  const struct {
    const char* label;
    void (*change)(kestrel_options&);
    enum kestrel_failure failure;
  } rows[] = {
      {"no input", [](kestrel_options& o) { o.input = nullptr; }, KESTREL_FAILURE_NO_INPUT},
      {"size", [](kestrel_options& o) { o.size = 8; }, KESTREL_FAILURE_OPTIONS},
      {"duplicates", [](kestrel_options& o) { store(o.duplicates, 7); }, KESTREL_FAILURE_OPTIONS},
      {"highest", [](kestrel_options& o) { o.highest_sector = 70000; }, KESTREL_FAILURE_OPTIONS},
      {"trace", [](kestrel_options& o) { o.trace = 0x100; }, KESTREL_FAILURE_OPTIONS},
      {"format", [](kestrel_options& o) { store(o.format, 9); }, KESTREL_FAILURE_FORMAT},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Files f;
    f.image = build(validimage());
    kestrel_options o = optionsfor();
    row.change(o);
    Ends ends;
    kestrel_events e = ends.events();
    Ran r = run(f, o, &e);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.failure, row.failure);
    EXPECT_TRUE(f.calls.empty());
    EXPECT_EQ(f.console, r.message + "\n");
    EXPECT_EQ(ends.seen,
              (std::vector<std::string>{"progress 0",
                                        std::string("end ") + kestrel_failure_name(row.failure)}));
  }
  Files f;
  kestrel_options o = optionsfor();
  kestrel_source source = f.source();
  source.size = 0;
  kestrel_sink sink = f.sink();
  kestrel_result r;
  r.size = sizeof r;
  EXPECT_EQ(kestrel_run(&o, &source, &sink, nullptr, nullptr, nullptr, &r), 255);
  EXPECT_EQ(r.failure, KESTREL_FAILURE_OPTIONS);
  kestrel_result_free(&r);
}

// kestrel_convert() gives the program's console, status and output bytes, and its report is
// the program's --report file.
TEST(CApi, ConvertGivesWhatTheProgramGives) {
  Image mixed = validimage();
  mixed.tracks[1].sectors[0].size = 1;
  mixed.tracks[1].sectors[0].data = fill(256, 7);
  const struct {
    const char* label;
    Bytes image;
    std::vector<std::string> args;
    void (*set)(kestrel_options&);
  } rows[] = {
      {"plain", build(validimage()), {}, nullptr},
      {"removal, quiet, named",
       build(validimage()),
       {"/RL", "F=C", "/Q", "O=out.img"},
       [](kestrel_options& o) {
         o.duplicates = KESTREL_KEEP_LAST;
         o.remove_flags = KESTREL_FLAG_CRC_ERROR;
         o.quiet = true;
         o.output = "out.img";
       }},
      {"mixed sizes", build(mixed), {}, nullptr},
      {"raw sector image",
       build(validimage()),
       {"--format=img"},
       [](kestrel_options& o) { o.format = KESTREL_FORMAT_IMG; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> args = {"disk.td0", "--report=r.json"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    fx::Result program = runkestrel({{"disk.td0", row.image}}, args);
    kestrel_options o = optionsfor();
    if (row.set) row.set(o);
    kestrel_result r;
    r.size = sizeof r;
    int status = kestrel_convert(row.image.data(), row.image.size(), &o, &r);
    EXPECT_EQ(status, program.status);
    EXPECT_EQ(std::string(r.console, r.console_size), program.out);
    const std::string output = r.output;
    ASSERT_TRUE(program.files.count(output));
    EXPECT_EQ(Bytes(r.image, r.image + r.image_size), program.files.at(output));
    EXPECT_EQ(Bytes(r.report, r.report + r.report_size), program.files.at("r.json"));
    kestrel_result_free(&r);
    EXPECT_EQ(r.image, nullptr);
  }
}

namespace {

// Every event as a line.
struct Log {
  std::vector<std::string> lines;
  static Log& of(void* u) { return *static_cast<Log*>(u); }
  static void header(void* u, const kestrel_header* h) {
    of(u).lines.push_back(std::string("header ") + h->signature + " comment " +
                          std::to_string(h->has_comment));
  }
  static void description(void* u, const char* line) {
    of(u).lines.push_back(std::string("description ") + line);
  }
  static void comment(void* u, const char* date, const char* text, size_t size) {
    of(u).lines.push_back(std::string("comment ") + date + " " + std::string(text, size));
  }
  static void track(void* u, const kestrel_track* t) {
    std::string line = std::string(t->whole ? "track " : "stopped ") + std::to_string(t->cylinder) +
                       "." + std::to_string(t->head) + " mode " + std::to_string(t->mode) +
                       " size " + std::to_string(t->size) + ":";
    for (size_t k = 0; k < t->count; ++k) {
      const kestrel_sector& s = t->sectors[k];
      line += " " + std::to_string(s.number) + "/" + std::to_string(s.flags) + "/" +
              std::to_string(s.removed) + "/" + std::to_string(s.type);
    }
    of(u).lines.push_back(line);
  }
  static void warning(void* u, const kestrel_warning* w) {
    of(u).lines.push_back("warning " + std::to_string(w->cylinder) + "." + std::to_string(w->head) +
                          " " + std::to_string(w->kind) + " " + w->text);
  }
  static void end(void* u, const kestrel_result* r) {
    of(u).lines.push_back("end " + std::to_string(r->status) + " " +
                          kestrel_failure_name(r->failure) + " " + std::to_string(r->tracks));
  }
  kestrel_events events() {
    kestrel_events e;
    memset(&e, 0, sizeof e);
    e.size = sizeof e;
    e.user = this;
    e.header = header;
    e.description = description;
    e.comment = comment;
    e.track = track;
    e.warning = warning;
    e.end = end;
    return e;
  }
};

}  // namespace

// The events come as the run finds things, a track's warnings before it, and a run that
// stops inside a track hands out that track with the records read so far.
TEST(CApi, EventsAsTheRunFindsThem) {
  Image mixed = validimage();
  mixed.tracks[1].sectors[0].size = 1;
  mixed.tracks[1].sectors[0].data = fill(256, 7);
  const struct {
    const char* label;
    Bytes image;
    kestrel_duplicates duplicates;
    std::vector<std::string> lines;
  } rows[] = {
      {"whole, keep first (no duplicate left to warn of)",
       build(validimage()),
       KESTREL_KEEP_FIRST,
       {"header TD comment 1", "description TD 1.5 3.5 LD MFM S-step, 2 sides",
        "comment 5/03/1998 12:34:56 notes", "warning 0.0 16 CRC error (bad sector)",
        "track 0.0 mode 5 size 2: 1/0/0/2 2/2/0/6", "track 0.1 mode 5 size 2: 1/0/0/2 1/0/3/-1",
        "track 1.0 mode 5 size -1:", "end 0 none 3"}},
      {"stopped in the second track",
       build(mixed),
       KESTREL_KEEP_ALL,
       {"header TD comment 1", "description TD 1.5 3.5 LD MFM S-step, 2 sides",
        "comment 5/03/1998 12:34:56 notes", "warning 0.0 16 CRC error (bad sector)",
        "track 0.0 mode 5 size 2: 1/0/0/2 2/2/0/6", "stopped 0.1 mode 0 size 1: 1/0/0/-1 1/0/0/-1",
        "end 255 mixed_sizes 1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Files f;
    f.image = row.image;
    Log log;
    kestrel_events e = log.events();
    kestrel_options o = optionsfor();
    o.duplicates = row.duplicates;
    run(f, o, &e);
    EXPECT_EQ(log.lines, row.lines);
  }
}

// A kestrel_report given with the events gives the program's JSON report and map, also for
// a run that failed inside a track, while the caller's callbacks get the events too.
TEST(CApi, ReportFromEventsIsTheProgramsReportAndMap) {
  Image mixed = validimage();
  mixed.tracks[1].sectors[0].size = 1;
  mixed.tracks[1].sectors[0].data = fill(256, 7);
  Image badcrc = validimage();
  badcrc.h.crcxor = 1;
  for (const Bytes& image : {build(validimage()), build(mixed), build(badcrc)}) {
    fx::Result program =
        runkestrel({{"disk.td0", image}}, {"disk.td0", "--report=r.json", "--map=m.svg"});
    Files f;
    f.image = image;
    kestrel_report* report = kestrel_report_create();
    ASSERT_NE(report, nullptr);
    Log log;  // the report is gathered besides the caller's own callbacks
    kestrel_events e = log.events();
    e.report = report;
    run(f, optionsfor(), &e);
    EXPECT_FALSE(log.lines.empty());
    char* text = nullptr;
    size_t size = 0;
    ASSERT_EQ(kestrel_report_json(report, &text, &size), 0);
    EXPECT_EQ(Bytes(text, text + size), program.files.at("r.json"));
    kestrel_free(text);
    ASSERT_EQ(kestrel_report_svg(report, &text, &size), 0);
    EXPECT_EQ(Bytes(text, text + size), program.files.at("m.svg"));
    kestrel_free(text);
    kestrel_report_free(report);
  }
}

// A streamed report hands out the very bytes kestrel_report_json gives of the same run, in
// pieces, all of them before the run's end callback; a refused run hands out none. Its
// map is drawn as a kept report's, and kestrel_report_json refuses it.
TEST(CApi, StreamedReportWritesTheKeptReportsBytes) {
  struct Stream {
    std::string line, atend;
    size_t pieces = 0, largest = 0;
    static void write(void* u, const char* data, size_t size) {
      auto* s = static_cast<Stream*>(u);
      s->line.append(data, size);
      s->pieces++;
      s->largest = std::max(s->largest, size);
    }
    static void end(void* u, const kestrel_result*) {
      auto* s = static_cast<Stream*>(u);
      s->atend = s->line;
    }
  };
  Image mixed = validimage();  // fails inside its second track
  mixed.tracks[1].sectors[0].size = 1;
  mixed.tracks[1].sectors[0].data = fill(256, 7);
  Image compressed = validimage();
  compressed.compressed = true;
  Image large = validimage();  // a line of many pieces
  large.tracks.assign(800, large.tracks[0]);
  large.compressed = true;
  const struct {
    const char* label;
    Bytes image;
    const char* input;
    size_t pieces;  // at least
  } rows[] = {
      {"valid", build(validimage()), "disk.td0", 1},
      {"failed inside a track", build(mixed), "disk.td0", 1},
      {"compressed", build(compressed), "disk.td0", 1},
      {"compressed, a line of many pieces", build(large), "disk.td0", 3},
      {"refused: no input", build(validimage()), nullptr, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string kept;
    std::string keptsvg;
    for (bool streamed : {false, true}) {
      Files f;
      f.image = row.image;
      Stream stream;
      kestrel_events e;
      memset(&e, 0, sizeof e);
      e.size = sizeof e;
      e.user = &stream;
      e.end = Stream::end;
      e.report = streamed ? kestrel_report_create_streamed(Stream::write, &stream)
                          : kestrel_report_create();
      ASSERT_NE(e.report, nullptr);
      run(f, optionsfor(row.input), &e);
      char* text = nullptr;
      size_t size = 0;
      ASSERT_EQ(kestrel_report_svg(e.report, &text, &size), 0);
      std::string svg(text, size);
      kestrel_free(text);
      if (!streamed) {
        ASSERT_EQ(kestrel_report_json(e.report, &text, &size), 0);
        kept.assign(text, size);
        kestrel_free(text);
        keptsvg = svg;
        EXPECT_EQ(stream.pieces, 0u);
      } else {
        EXPECT_EQ(stream.line, kept);
        EXPECT_EQ(stream.atend, kept);
        EXPECT_GE(stream.pieces, row.pieces);
        EXPECT_LE(stream.largest, size_t{80} << 10);
        EXPECT_EQ(svg, keptsvg);
        text = reinterpret_cast<char*>(&stream);
        size = 1;
        EXPECT_EQ(kestrel_report_json(e.report, &text, &size), KESTREL_FAILURE_OPTIONS);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(size, 0u);
      }
      kestrel_report_free(e.report);
    }
    if (row.input) {
      EXPECT_EQ(kept.substr(0, 12), "{\"version\":2");
      EXPECT_EQ(kept.back(), '\n');
    } else {
      EXPECT_EQ(kept, "");
    }
  }
  EXPECT_EQ(kestrel_report_create_streamed(nullptr, nullptr), nullptr);
}

// The hostile image of 2.6 million records without data in 430 KiB (here its plain twin)
// gives a JSON line of some 200 MB; streamed, the run's peak resident size grows by a
// bounded amount however long the line is. Linux alone resets and reports that peak.
TEST(CApi, StreamedReportKeepsMemoryBoundedOnAHostileImage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers keep shadow memory: the peak says nothing here";
#endif
  auto status = [](const char* key) {  // a field of /proc/self/status in KiB; -1: none
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.compare(0, strlen(key), key) == 0) return std::stol(line.substr(strlen(key)));
    return -1L;
  };
  Bytes t = trackheader(254, 0, 0);
  for (unsigned k = 1; k <= 254; k++) t = t + sectorheader(0, 0, static_cast<uint8_t>(k), 2, 0x20);
  Files f;
  f.image = header(ImageHeader());
  for (int k = 0; k < 10300; k++) f.image.insert(f.image.end(), t.begin(), t.end());
  f.image.push_back(0xFF);  // the image's end
  struct Count {
    uint64_t bytes = 0;
    char last = 0;
    static void write(void* u, const char* data, size_t size) {
      auto* c = static_cast<Count*>(u);
      c->bytes += size;
      c->last = data[size - 1];
    }
  } count;
  kestrel_events e;
  memset(&e, 0, sizeof e);
  e.size = sizeof e;
  e.report = kestrel_report_create_streamed(Count::write, &count);
  ASSERT_NE(e.report, nullptr);
  kestrel_options o = optionsfor();
  o.quiet_warnings = KESTREL_WARN_NO_DATA;
  o.dry_run = true;
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const long before = status("VmHWM:");
  if (before < 0 || before > status("VmRSS:") + 1024)
    GTEST_SKIP() << "no resettable peak resident size here";
  EXPECT_EQ(run(f, o, &e).status, 0);
  char* text = nullptr;
  size_t size = 0;
  ASSERT_EQ(kestrel_report_svg(e.report, &text, &size), 0);
  EXPECT_GT(size, 0u);
  kestrel_free(text);
  const long grown = status("VmHWM:") - before;
  kestrel_report_free(e.report);
  EXPECT_GT(count.bytes, uint64_t{150} << 20);
  EXPECT_EQ(count.last, '\n');
  EXPECT_LT(grown, 64L << 10) << "KiB";
}

// Past the map's budget (here 101,600 records without data, on one ring) the map is the
// program's summary, not a picture of every record.
TEST(CApi, ReportMapKeepsTheProgramsBudget) {
  Image many;
  Sector s;
  s.flag = 0x20;
  s.data.clear();
  Track t{0, 0, {}};
  for (int k = 1; k <= 254; k++) {  // 255 records would mark the image's end
    s.num = static_cast<uint8_t>(k);
    t.sectors.push_back(s);
  }
  many.tracks.assign(400, t);
  const Bytes image = build(many);
  fx::Result program =
      runkestrel({{"disk.td0", image}}, {"disk.td0", "W=N", "--dry-run", "--map=m.svg"});
  ASSERT_EQ(program.status, 0) << program.out;
  EXPECT_NE(program.out.find("400 tracks, 101600 sectors converted."), std::string::npos);
  Files f;
  f.image = image;
  kestrel_events e;
  memset(&e, 0, sizeof e);
  e.size = sizeof e;
  e.report = kestrel_report_create();
  ASSERT_NE(e.report, nullptr);
  kestrel_options o = optionsfor();
  o.quiet_warnings = KESTREL_WARN_NO_DATA;
  o.dry_run = true;
  EXPECT_EQ(run(f, o, &e).status, 0);
  char* text = nullptr;
  size_t size = 0;
  ASSERT_EQ(kestrel_report_svg(e.report, &text, &size), 0);
  EXPECT_LT(size, size_t{1} << 20);
  EXPECT_EQ(Bytes(text, text + size), program.files.at("m.svg"));
  kestrel_free(text);
  kestrel_report_free(e.report);
}

// A sink with track_end learns where the text header and each track record end, as offsets
// in the output (the bytes themselves may come later, gathered).
TEST(CApi, SinkLearnsWhereEachTrackEnds) {
  Files f;
  f.image = build(validimage());
  kestrel_options o = optionsfor();
  kestrel_source source = f.source();
  kestrel_sink sink = f.sink();
  sink.track_end = Files::trackend;
  kestrel_result r;
  r.size = sizeof r;
  ASSERT_EQ(kestrel_run(&o, &source, &sink, nullptr, nullptr, nullptr, &r), 0);
  kestrel_result_free(&r);
  ASSERT_EQ(f.ends.size(), 3u);  // the text header, then the two tracks with records
  EXPECT_EQ(f.output[f.ends[0].first - 1], 0x1A);  // the text header's last byte
  EXPECT_LT(f.ends[0].first, f.ends[1].first);
  EXPECT_LT(f.ends[1].first, f.ends[2].first);
  EXPECT_EQ(f.ends[2].first, f.output.size());
}
