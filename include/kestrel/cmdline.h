/* KESTREL's classic command line, read as the kestrel command reads it. C99 and C++. */
#ifndef KESTREL_CMDLINE_H
#define KESTREL_CMDLINE_H

#include "kestrel/kestrel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a callback of kestrel_parse_command_line() returns. */
enum kestrel_argument {
  KESTREL_ARGUMENT_TAKEN = 0, /* the argument is fine: go on */
  KESTREL_ARGUMENT_BAD = 1,   /* a bad command line: the help text, status 255 */
  KESTREL_ARGUMENT_STOP = 2   /* end here without a run, status 0 (--help, say) */
};

typedef struct kestrel_arguments {
  size_t size; /* sizeof(kestrel_arguments) */
  void* user;
  /* Every argument that begins with "--" (a lone "--" excepted, after which every
   * argument is a name), in order among the others, so that the first bad argument of
   * either kind decides. It may set the fields of options that no classic option sets
   * (format, dry_run, data_budget, list, files), which keep what it set; the classic
   * options' fields are the command line's. NULL: each one is a bad command line. */
  enum kestrel_argument (*long_option)(void* user, const char* argument, kestrel_options* options);
  /* NULL: the command line names one input, options->input. Given: it takes every name
   * in order, as batch mode reads them (a classic option only in its exact spelling,
   * "/Q" but not "/Quiet", so that "/Floppies" is a name), and O= is a bad command line. */
  enum kestrel_argument (*name)(void* user, const char* name);
} kestrel_arguments;

typedef struct kestrel_command_line {
  size_t size;         /* sizeof(kestrel_command_line) */
  bool run;            /* true: convert with the options; false: print console, exit */
  int status;          /* when !run: the exit status (255 a bad command line, 0 a stop) */
  const char* console; /* when !run: the text to print (the help text, "Bad numeric
                          argument"; "" after a stop); static, never freed */
} kestrel_command_line;

/* Reads argv[1] to argv[argc - 1] into *options (initialised first) exactly as the kestrel
 * command does; options->input and options->output point into argv. Fills *line and
 * returns line->run. */
KESTREL_API bool kestrel_parse_command_line(int argc, const char* const* argv,
                                            kestrel_options* options,
                                            const kestrel_arguments* arguments,
                                            kestrel_command_line* line);

/* The classic help text, its banner line ("KESTREL 1.0 / <build date>") first. */
KESTREL_API const char* kestrel_help_text(void);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_CMDLINE_H */
