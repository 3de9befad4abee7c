/* Converts a TD0 image file into a QVR image beside it, through the library's callbacks:
 * the input read with stdio, the output written with stdio, the console on standard
 * output; then prints what ended the run.
 * Build: cc -std=c99 convert.c $(pkg-config --cflags --libs kestrel) -o convert */
#include <errno.h>
#include <kestrel/kestrel.h>
#include <stdio.h>

struct files {
  FILE* in;                 /* the image, while open */
  FILE* out;                /* the output, while open */
  unsigned char buf[65536]; /* the block last read */
};

static int open_input(void* user, const char* name) {
  struct files* f = user;
  f->in = fopen(name, "rb");
  return f->in ? 0 : errno;
}

static int read_input(void* user, const uint8_t** block, size_t* size) {
  struct files* f = user;
  *size = fread(f->buf, 1, sizeof f->buf, f->in);
  *block = f->buf;
  return ferror(f->in) ? EIO : 0;
}

static void close_input(void* user) {
  struct files* f = user;
  fclose(f->in);
}

static int create_output(void* user, const char* name) {
  struct files* f = user;
  f->out = fopen(name, "wb");
  return f->out ? 0 : errno;
}

static int write_output(void* user, const uint8_t* data, size_t size) {
  struct files* f = user;
  return fwrite(data, 1, size, f->out) == size ? 0 : errno;
}

static int close_output(void* user) {
  struct files* f = user;
  return fclose(f->out) == 0 ? 0 : errno;
}

static void print(void* user, const char* data, size_t size) {
  (void)user;
  fwrite(data, 1, size, stdout);
}

int main(int argc, char** argv) {
  static struct files f;
  kestrel_options options;
  kestrel_source source = {sizeof source, &f, open_input, read_input, close_input};
  kestrel_sink sink = {sizeof sink, &f, create_output, write_output, close_output, NULL, NULL};
  kestrel_console console = {sizeof console, NULL, print};
  kestrel_result result;

  if (argc != 2) {
    fprintf(stderr, "usage: convert IMAGE.td0\n");
    return 2;
  }
  kestrel_options_init(&options);
  result.size = sizeof result;
  options.input = argv[1];
  kestrel_run(&options, &source, &sink, &console, NULL, NULL, &result);
  printf("%s -> %s: %s", result.input, result.output ? result.output : "(none)",
         kestrel_failure_name(result.failure));
  if (result.error_number) printf(" (error %d)", result.error_number);
  printf(", %lu bytes read\n", (unsigned long)result.consumed);
  kestrel_result_free(&result);
  return result.status == 0 ? 0 : 1;
}
