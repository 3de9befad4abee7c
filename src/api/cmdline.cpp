// kestrel_parse_command_line(): the classic argument loop with the caller's long options
// and names.
#include "kestrel/cmdline.h"

#include "api/options.h"
#include "frontend/args.h"

namespace kestrel {

namespace {

// A stop asked for by the caller's callback.
struct Stopped {};

// The caller's callbacks behind the loop's, and where the names stand in argv.
struct Callers final : Arguments {
  const kestrel_arguments* arguments;  // the caller's callbacks, or null
  kestrel_options* options;            // handed to long_option
  const char* input = nullptr;         // the input name, in argv
  const char* otext = nullptr;         // the text after O=, in argv
  Callers(const kestrel_arguments* a, kestrel_options* o) : arguments(a), options(o) {}

  static void decide(enum kestrel_argument answer) {
    if (answer == KESTREL_ARGUMENT_STOP) throw Stopped{};
    if (answer != KESTREL_ARGUMENT_TAKEN) refuse();
  }
  void longoption(const char* arg) override {
    if (!arguments || !arguments->long_option) refuse();
    decide(arguments->long_option(arguments->user, arg, options));
  }
  void name(const char* arg) override {
    if (arguments && arguments->name)
      decide(arguments->name(arguments->user, arg));
    else
      input = arg;
  }
  void output(const char* text) override { otext = text; }
};

}  // namespace

}  // namespace kestrel

using namespace kestrel;

extern "C" {

bool kestrel_parse_command_line(int argc, const char* const* argv, kestrel_options* options,
                                const kestrel_arguments* arguments, kestrel_command_line* line) {
  kestrel_options_init(options);
  if (!sized(line)) return false;
  if (arguments && !sized(arguments)) arguments = nullptr;
  line->run = false;
  line->status = 255;
  line->console = helptext();
  bool many = arguments && arguments->name;
  Callers callers(arguments, options);
  Settings s;
  try {
    parseclassic(argc, argv, s, many, callers);
  } catch (const Badline& b) {
    line->console = b.text;
    return false;
  } catch (const Stopped&) {
    line->status = 0;
    line->console = "";
    return false;
  }
  // The fields the long options may have set (dry_run, format, list...) stay theirs.
  optionsof(s, *options);
  options->input = callers.input;
  options->output = s.Ogiven ? callers.otext : nullptr;
  line->run = true;
  line->status = 0;
  line->console = "";
  return true;
}

const char* kestrel_help_text(void) { return helptext(); }

}  // extern "C"
