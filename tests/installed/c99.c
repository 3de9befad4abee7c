/* Links the installed library from C99: converts IMAGE through callbacks and compares the
 * output with EXPECTED byte for byte; the image with a damaged header must fail as
 * KESTREL_FAILURE_HEADER. Prints one line per check; status 1 on the first that fails. */
#include <kestrel/cmdline.h>
#include <kestrel/kestrel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* One buffer used in two ways: as input, size is fixed and at moves towards it; as output, data
   and size grow and at stays 0. */
struct memory {
  unsigned char* data; /* the bytes */
  size_t size;         /* their number */
  size_t at;           /* handed out so far */
};

/* The caller frees the returned bytes. Any failure exits with 2, which keeps it apart from the 1
   of a failed check. */
static unsigned char* slurp(const char* name, size_t* size) {
  FILE* f = fopen(name, "rb");
  unsigned char* data;
  long n;
  if (!f || fseek(f, 0, SEEK_END) != 0 || (n = ftell(f)) < 0) exit(2);
  rewind(f);
  /* The extra byte keeps the request above zero for an empty file; malloc(0) may return NULL,
     which would count as a failure here. */
  data = malloc((size_t)n + 1);
  if (!data || fread(data, 1, (size_t)n, f) != (size_t)n) exit(2);
  fclose(f);
  *size = (size_t)n;
  return data;
}

static int open_input(void* user, const char* name) {
  (void)user;
  (void)name;
  return 0;
}
/* Seven bytes at a time: blocks that split every record. */
static int read_input(void* user, const uint8_t** block, size_t* size) {
  struct memory* m = user;
  /* An input of 16 bytes goes out as 7, 7 and 2; every later call gives a size of 0. */
  size_t n = m->size - m->at < 7 ? m->size - m->at : 7;
  *block = m->data + m->at;
  *size = n;
  m->at += n;
  return 0;
}
/* The bytes are not freed here, since main damages the same image and converts it again. */
static void close_input(void* user) { (void)user; }
static int create_output(void* user, const char* name) {
  (void)user;
  (void)name;
  return 0;
}
/* Appends, so out.data ends up holding the pieces of all calls in order, whatever their sizes. */
static int write_output(void* user, const uint8_t* data, size_t size) {
  struct memory* m = user;
  m->data = realloc(m->data, m->size + size);
  if (!m->data) return 12;
  memcpy(m->data + m->size, data, size);
  m->size += size;
  return 0;
}
static int close_output(void* user) {
  (void)user;
  return 0;
}
/* user is the address of last in main; each call overwrites it, so the final count remains. */
static void progress(void* user, uint64_t consumed) { *(uint64_t*)user = consumed; }

/* Exits on the first failure, so the code after a check may rely on what it tested. */
static int check(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) exit(1);
  return ok;
}

int main(int argc, char** argv) {
  size_t size, expected_size;
  unsigned char* image;
  unsigned char* expected;
  struct memory in = {NULL, 0, 0}, out = {NULL, 0, 0};
  uint64_t last = 0;
  kestrel_options options;
  kestrel_result result;
  kestrel_source source = {sizeof source, &in, open_input, read_input, close_input};
  kestrel_sink sink = {sizeof sink, &out, create_output, write_output, close_output, NULL, NULL};
  kestrel_events events;
  const char* args[] = {"kestrel", "sample", "/RF", "O=copy"};
  kestrel_command_line line;

  if (argc != 3) return 2;
  image = slurp(argv[1], &size);
  expected = slurp(argv[2], &expected_size);
  check(strcmp(kestrel_version(), KESTREL_VERSION_STRING) == 0,
        "kestrel_version() is the header's");

  in.data = image;
  in.size = size;
  /* Zeroing first leaves every callback except progress as NULL. */
  memset(&events, 0, sizeof events);
  events.size = sizeof events;
  events.user = &last;
  events.progress = progress;
  kestrel_options_init(&options);
  options.input = "sample.td0";
  result.size = sizeof result;
  kestrel_run(&options, &source, &sink, NULL, &events, NULL, &result);
  check(result.status == 0 && result.failure == KESTREL_FAILURE_NONE, "the sample converts");
  /* The sizes are compared first, so memcmp stays within both buffers. */
  check(out.size == expected_size && memcmp(out.data, expected, out.size) == 0,
        "its output is the program's, byte for byte");
  check(strcmp(result.output, "sample.QVR") == 0, "the output is named sample.QVR");
  check(last == size && result.consumed == size, "the last progress call counts every byte");
  /* Releases what the first run left in result before the next conversion fills it again. */
  kestrel_result_free(&result);

  /* Flips one bit in the third byte. The two signature bytes before it stay intact, so the header
     fails on its CRC and not on its signature. */
  image[2] ^= 0x01;
  kestrel_convert(image, size, &options, &result);
  check(result.status == 255 && result.failure == KESTREL_FAILURE_HEADER,
        "a damaged header fails as KESTREL_FAILURE_HEADER");
  check(strcmp(result.message, "Header CRC failure") == 0, "with the message as printed");
  check(!result.created, "and creates no output");
  kestrel_result_free(&result);

  line.size = sizeof line;
  /* The 4 counts the program name too. /RF must come out as KESTREL_KEEP_FIRST and O=copy as the
     output name. */
  check(kestrel_parse_command_line(4, args, &options, NULL, &line) &&
            options.duplicates == KESTREL_KEEP_FIRST && strcmp(options.output, "copy") == 0,
        "a command line reads into options");
  free(image);
  free(expected);
  free(out.data);
  return 0;
}
