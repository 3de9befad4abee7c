/* KESTREL's library: converts a TD0 floppy-disk image into a QVR image.
 *
 * C99 and C++. One conversion is one call: kestrel_run() reads the image through a
 * source, writes the output image to a sink and its console text to a console, and hands
 * what it finds to the caller's event callbacks as it goes; kestrel_convert() does the
 * same from memory to memory. The library never opens a file and never prints, keeps no
 * global state, and runs on separate threads at once.
 *
 *   kestrel_options o;
 *   kestrel_options_init(&o);
 *   o.input = "disk.td0";
 *   kestrel_result r;
 *   kestrel_convert(bytes, size, &o, &r);   // r.image, r.console, r.report
 *   ...
 *   kestrel_result_free(&r);
 *
 * Every struct the caller hands in begins with its size: set it with the struct's init
 * function (or to sizeof the struct), so that a library with more fields reads only
 * those the caller knows. Callbacks must not throw or longjmp out of the library; a C++
 * callback that throws anyway ends the run as the failure KESTREL_FAILURE_CALLBACK, with
 * every source and sink it opened closed.
 *
 * Strings that come from an image (its comment, its description) are its bytes as they
 * stand: a caller that prints them decides how to show control bytes.
 */
#ifndef KESTREL_KESTREL_H
#define KESTREL_KESTREL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(KESTREL_BUILD) && defined(__GNUC__)
#define KESTREL_API __attribute__((visibility("default")))
#else
#define KESTREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KESTREL_VERSION_MAJOR 1
#define KESTREL_VERSION_MINOR 0
#define KESTREL_VERSION_STRING "1.0"

/* The library's version, "1.0": the one it was built as, which may be newer than the
 * header a program was compiled with. */
KESTREL_API const char* kestrel_version(void);

/* --------------------------------------------------------------------------------------
 * Options: what one run does
 * ------------------------------------------------------------------------------------ */

/* Sectors whose number is repeated within a track (/RF, /RL). */
enum kestrel_duplicates {
  KESTREL_KEEP_ALL = 0,   /* every record stays */
  KESTREL_KEEP_FIRST = 1, /* the first record of a number stays */
  KESTREL_KEEP_LAST = 2   /* the last record's contents stay, in the first one's place */
};

/* The output image's format. */
enum kestrel_format {
  KESTREL_FORMAT_QVR = 0, /* a QVR image: every track and sector with its maps */
  KESTREL_FORMAT_IMG = 1  /* a raw sector image: the sectors' bytes in order */
};

/* TD0 status flags of a sector, as kestrel_options.remove_flags and kestrel_sector.flags
 * hold them. */
#define KESTREL_FLAG_CRC_ERROR 0x02u     /* the data has a CRC error (F=C) */
#define KESTREL_FLAG_DELETED 0x04u       /* deleted address mark (F=A) */
#define KESTREL_FLAG_NOT_ALLOCATED 0x10u /* not allocated: no data stored (F=D) */
#define KESTREL_FLAG_NO_DATA 0x20u       /* no data field (F=N) */
#define KESTREL_FLAG_NO_ID 0x40u         /* no ID field (F=I) */

/* Warnings that kestrel_options.quiet_warnings silences (W=). */
#define KESTREL_WARN_HEAD 0x01u      /* "Head not 0 or 1" (H) */
#define KESTREL_WARN_DUPLICATE 0x02u /* "Duplicate sector numbers" (D) */
#define KESTREL_WARN_NO_ID 0x04u     /* "No ID field - possible bogus sector" (I) */
#define KESTREL_WARN_NO_DATA 0x08u   /* "No DATA field" (N) */
#define KESTREL_WARN_CRC 0x10u       /* "CRC error (bad sector)" (C) */

/* Records the debug trace shows on the console (/D). */
#define KESTREL_TRACE_HEADER 0x80u  /* the image header */
#define KESTREL_TRACE_TRACKS 0x40u  /* each track header */
#define KESTREL_TRACE_SECTORS 0x20u /* each sector and data header */
#define KESTREL_TRACE_LINES 0x02u   /* a line per sector */
#define KESTREL_TRACE_STOP 0x01u    /* stop after the first track written */

/* highest_sector when no sector is removed by its number. */
#define KESTREL_NO_HIGHEST (-1L)

typedef struct kestrel_options {
  size_t size;                        /* sizeof(kestrel_options) */
  const char* input;                  /* the input name as typed; ".TD0" is appended when it
                                         has no extension; NULL: KESTREL_FAILURE_NO_INPUT */
  const char* output;                 /* O=: the output name (the format's extension appended
                                         when it has none); NULL: the input's, with it */
  enum kestrel_format format;         /* the output image's format */
  bool dry_run;                       /* read and check everything, create no output */
  bool quiet;                         /* /Q: no description line and no summary */
  bool keep_rate;                     /* /L: rate-1 tracks keep 300 kbps */
  bool fm_per_track;                  /* /F: only tracks marked FM are FM */
  enum kestrel_duplicates duplicates; /* /RF, /RL */
  unsigned remove_flags;              /* F=: sectors with any of these KESTREL_FLAG_ bits go */
  long highest_sector;                /* M=: sectors numbered higher go (0 to 65535);
                                         KESTREL_NO_HIGHEST: none */
  unsigned quiet_warnings;            /* W=: KESTREL_WARN_ bits of silenced warnings */
  unsigned trace;                     /* /D: KESTREL_TRACE_ bits (0 to 0xFF) */
  unsigned trace_low;                 /* lowest cylinder the trace shows (0 to 65535) */
  unsigned trace_high;                /* highest cylinder the trace shows (0 to 65535) */
  uint64_t data_budget;               /* bytes of sector data the run may store in all;
                                         0: no limit (KESTREL_FAILURE_BUDGET past it) */
  bool list;                          /* --list: the disk's files after the console, and in
                                         the report */
  bool files;                         /* the disk's files read and handed to events.file,
                                         neither listed nor reported (implied by list) */
} kestrel_options;

/* The options of a command line without any: QVR, no removal, no trace (0 to 255). */
KESTREL_API void kestrel_options_init(kestrel_options* options);

/* --------------------------------------------------------------------------------------
 * The result of a run
 * ------------------------------------------------------------------------------------ */

/* Why a run failed. */
enum kestrel_failure {
  KESTREL_FAILURE_NONE = 0,         /* a complete run */
  KESTREL_FAILURE_OPEN = 1,         /* the input cannot be opened ("can't open") */
  KESTREL_FAILURE_CREATE = 2,       /* the output cannot be created ("can't create") */
  KESTREL_FAILURE_SAME_FILE = 3,    /* the output is the input itself */
  KESTREL_FAILURE_WRITE = 4,        /* a write to the output failed ("can't write") */
  KESTREL_FAILURE_READ = 5,         /* reading the input failed */
  KESTREL_FAILURE_HEADER = 6,       /* the image header's CRC or signature is wrong */
  KESTREL_FAILURE_COMMENT = 7,      /* the comment's CRC is wrong, or it is cut short */
  KESTREL_FAILURE_TRACK = 8,        /* a track header is wrong or its data too large */
  KESTREL_FAILURE_SECTOR = 9,       /* a sector record is wrong or cut short */
  KESTREL_FAILURE_DATA_RATE = 10,   /* the image's data rate is unknown */
  KESTREL_FAILURE_MIXED_SIZES = 11, /* a track mixes sector sizes the format cannot hold */
  KESTREL_FAILURE_BUDGET = 12,      /* options.data_budget is spent */
  KESTREL_FAILURE_CANCELLED = 13,   /* the caller cancelled the run */
  KESTREL_FAILURE_MEMORY = 14,      /* memory ran out */
  KESTREL_FAILURE_NO_INPUT = 15,    /* options.input is NULL */
  KESTREL_FAILURE_OPTIONS = 16,     /* an option is out of its range, or a struct's size
                                       field is not set; of kestrel_report_json, the
                                       report is a streamed one */
  KESTREL_FAILURE_CALLBACK = 17,    /* a callback threw */
  KESTREL_FAILURE_FORMAT = 18,      /* the output format is not one this library writes */
  KESTREL_FAILURE_RAW_LAYOUT = 19   /* a raw image would hold no sector, or is too large */
};

/* A short English name of a failure kind ("none", "open", ...); "unknown" for others. */
KESTREL_API const char* kestrel_failure_name(enum kestrel_failure failure);

typedef struct kestrel_result {
  size_t size;                  /* sizeof(kestrel_result) */
  int status;                   /* 0 after a complete run, 255 after a failure */
  enum kestrel_failure failure; /* what ended it */
  char* message;                /* the failure's message as printed (a trailing line end
                                   left off); NULL after a complete run */
  int error_number;             /* the system's error number of the failure, or 0 */
  bool created;                 /* an output was created (a dry run creates none) */
  char* output;                 /* the composed output name (also when it was not created);
                                   NULL before it was composed */
  char* input;                  /* the composed input name; NULL without one */
  uint32_t tracks;              /* the summary's counters, also when none is printed: */
  uint32_t sectors;             /*   tracks converted, sectors read, sectors removed */
  uint32_t removed;
  uint64_t consumed; /* input bytes read */
  /* kestrel_convert only, NULL otherwise: */
  uint8_t* image;    /* the output image's bytes (a failed run's partial output) */
  size_t image_size; /* their number */
  char* console;     /* the console bytes, NUL-terminated */
  size_t console_size;
  char* report; /* the JSON report, one line with its line end, NUL-terminated; empty
                   when the run was refused before it began */
  size_t report_size;
} kestrel_result;

/* Frees one buffer the library allocated; NULL is ignored. */
KESTREL_API void kestrel_free(void* buffer);
/* Frees every buffer of a result and sets its pointers to NULL. */
KESTREL_API void kestrel_result_free(kestrel_result* result);

/* --------------------------------------------------------------------------------------
 * Sources, sinks and the console
 * ------------------------------------------------------------------------------------ */

/* The input. open() is called once with the composed input name; read() then hands out
 * the image's bytes in order, a block at a time (*block stays valid until the next call),
 * setting *size to 0 at the end; close() follows when open() succeeded. open() and read()
 * return 0, or the system's error number of their failure. */
typedef struct kestrel_source {
  size_t size; /* sizeof(kestrel_source) */
  void* user;
  int (*open)(void* user, const char* name);
  int (*read)(void* user, const uint8_t** block, size_t* size);
  void (*close)(void* user);
} kestrel_source;

/* What create() returns when the name is the open input itself. */
#define KESTREL_SAME_FILE (-1)

/* One piece of output handed to kestrel_sink.gather. */
typedef struct kestrel_piece {
  const uint8_t* data; /* its first byte */
  size_t size;         /* its length */
} kestrel_piece;

/* The output. create() is called when the output is created, with its composed name;
 * write() takes its bytes in order; close() ends it. Each returns 0, or the system's
 * error number (create() also KESTREL_SAME_FILE). After a failed write no more bytes are
 * handed out, and the run ends with KESTREL_FAILURE_WRITE once the image is read. gather
 * may be NULL: when given, the run hands out its bytes through it alone, as runs of
 * pieces valid only during the call (the sector data where the run holds it, no copy).
 * track_end may be NULL: when given, it is called with the offset in the output where
 * the text header ends and where each track's record ends (the bytes up to it may still
 * be on their way), so a caller can cut a partial output back to whole tracks. */
typedef struct kestrel_sink {
  size_t size; /* sizeof(kestrel_sink) */
  void* user;
  int (*create)(void* user, const char* name);
  int (*write)(void* user, const uint8_t* data, size_t size);
  int (*close)(void* user);
  int (*gather)(void* user, const kestrel_piece* pieces, size_t count);
  void (*track_end)(void* user, uint64_t offset);
} kestrel_sink;

/* Every byte the run prints. */
typedef struct kestrel_console {
  size_t size; /* sizeof(kestrel_console) */
  void* user;
  void (*write)(void* user, const char* data, size_t size);
} kestrel_console;

/* --------------------------------------------------------------------------------------
 * Events: what the run finds, as it finds it
 * ------------------------------------------------------------------------------------ */

/* The image header, once its CRC and signature tests passed. */
typedef struct kestrel_header {
  char signature[3]; /* "TD" (plain) or "td" (advanced compression) */
  uint8_t sequence;  /* sequence byte */
  uint8_t check;     /* check sequence byte */
  uint8_t version;   /* version byte, raw */
  uint8_t rate;      /* bits 0-6 of the data rate byte */
  bool fm;           /* bit 7 of the data rate byte */
  uint8_t drive;     /* drive type byte */
  uint8_t stepping;  /* bits 0-6 of the stepping byte */
  bool has_comment;  /* bit 7 of the stepping byte: a comment block follows */
  uint8_t dos;       /* DOS byte, raw */
  uint8_t sides;     /* sides byte, raw */
} kestrel_header;

/* Why a sector record was removed. */
enum kestrel_removed {
  KESTREL_KEPT = 0,             /* it stays */
  KESTREL_REMOVED_FLAGS = 1,    /* F=: its status flags share a bit with the option's */
  KESTREL_REMOVED_NUMBER = 2,   /* M=: its number is higher than the option's */
  KESTREL_REMOVED_DUPLICATE = 3 /* /RF, /RL: another record of its number was kept */
};

/* One sector record of a track. */
typedef struct kestrel_sector {
  uint8_t number;               /* sector number of its ID */
  uint8_t cylinder;             /* cylinder of its ID */
  uint8_t head;                 /* head of its ID, as stored */
  uint8_t size;                 /* size code: 128 << size bytes */
  uint8_t flags;                /* TD0 status flags (KESTREL_FLAG_ bits), as stored */
  enum kestrel_removed removed; /* why it was removed, if it was */
  int type;                     /* the QVR data type written for it (0 to 8); -1: none */
} kestrel_sector;

/* One track read whole, with what the writer made of it; or, with whole false, the track
 * a run stopped inside, with the records read so far. */
typedef struct kestrel_track {
  uint8_t cylinder;              /* cylinder of the track header */
  uint8_t head;                  /* head of the track header, 0 or 1 */
  uint8_t mode;                  /* QVR recording mode, 0 to 5 */
  int size;                      /* size code of its sectors; -1: no sector records */
  bool whole;                    /* false: the run stopped inside it */
  size_t count;                  /* records in sectors */
  const kestrel_sector* sectors; /* every sector record, in recorded order */
} kestrel_track;

/* A warning as printed, without its "CCH: " prefix and its line end. */
typedef struct kestrel_warning {
  unsigned cylinder; /* the track's cylinder */
  unsigned head;     /* the track's head number */
  unsigned kind;     /* its KESTREL_WARN_ bit */
  const char* text;  /* "CRC error (bad sector)", ... */
} kestrel_warning;

/* A damaged sector of a file or folder of the disk. */
typedef struct kestrel_damage {
  unsigned cylinder, head, sector; /* where it stands */
  const char* why;                 /* "crc-error", "deleted-mark", "missing", "no-data", "no-track",
                                      "left-out" */
} kestrel_damage;

/* One file or folder of the disk's FAT12 or FAT16 file system, in path order. */
typedef struct kestrel_file {
  const char* path;       /* UTF-8, from the root, names joined by "/" */
  bool folder;            /* a folder */
  uint32_t size;          /* bytes, as its entry says (0 for a folder) */
  const char* date;       /* "YYYY-MM-DDTHH:MM:SS" as written (local time, no zone);
                             "" when the entry holds no real date */
  const char* attributes; /* letters R H S A, and D for a folder */
  size_t damaged_count;   /* damaged sectors of its chain, within its size */
  const kestrel_damage* damaged;
  size_t problem_count; /* what is wrong with the entry or its chain */
  const char* const* problems;
  const uint8_t* data; /* a file's bytes as the image holds them (zeros where it
                          holds nothing); NULL for a folder */
  size_t data_size;    /* their number: the size, or less when the chain is shorter */
} kestrel_file;

/* The whole report of a run (below). */
typedef struct kestrel_report kestrel_report;

/* Callbacks for what the run finds, each optional (NULL: not wanted). Pointers handed to
 * them stay valid during the call only. Events come in this order: header, description,
 * comment, then track and warning as the tracks are read (a track's warnings before its
 * track), progress between them, and end last, once the sink and source are closed. A
 * run refused before it opened anything (options out of range, no input) still ends with
 * progress (0) and end. */
typedef struct kestrel_events {
  size_t size; /* sizeof(kestrel_events) */
  void* user;
  void (*header)(void* user, const kestrel_header* header);
  /* the description line, without line end (also under quiet) */
  void (*description)(void* user, const char* line);
  /* the comment as shown: its date without the leading space, and its text with lines
   * joined by "\n" (of a cut comment, what was shown before the failure) */
  void (*comment)(void* user, const char* date, const char* text, size_t text_size);
  void (*track)(void* user, const kestrel_track* track);
  void (*warning)(void* user, const kestrel_warning* warning);
  /* input bytes read so far: at least every MiB and after each track, and once more at
   * the end of every run, with the bytes read in all */
  void (*progress)(void* user, uint64_t consumed);
  void (*end)(void* user, const kestrel_result* result);
  /* when not NULL: gathers the run's whole report as it goes, besides the callbacks */
  kestrel_report* report;
  /* with options.list or options.files: each file and folder of the disk, in path order,
   * after the tracks (also after a failure); not called when it holds no DOS file system */
  void (*file)(void* user, const kestrel_file* file);
} kestrel_events;

/* A flag that ends a run between two tracks, as KESTREL_FAILURE_CANCELLED ("Conversion
 * cancelled"). kestrel_cancel_request() may be called from any thread and from a signal
 * handler. */
typedef struct kestrel_cancel kestrel_cancel;
KESTREL_API kestrel_cancel* kestrel_cancel_create(void); /* NULL when memory ran out */
KESTREL_API void kestrel_cancel_request(kestrel_cancel* cancel);
KESTREL_API void kestrel_cancel_free(kestrel_cancel* cancel);

/* --------------------------------------------------------------------------------------
 * Running
 * ------------------------------------------------------------------------------------ */

/* One conversion from source to sink. console, events and cancel may be NULL. Fills
 * *result (its buffers for kestrel_result_free) and returns result->status. */
KESTREL_API int kestrel_run(const kestrel_options* options, const kestrel_source* source,
                            const kestrel_sink* sink, const kestrel_console* console,
                            const kestrel_events* events, const kestrel_cancel* cancel,
                            kestrel_result* result);

/* One conversion of image[0..size), held in memory, as the file named options->input:
 * the output's bytes, the console's and the JSON report come back in *result. */
KESTREL_API int kestrel_convert(const uint8_t* image, size_t size, const kestrel_options* options,
                                kestrel_result* result);

/* --------------------------------------------------------------------------------------
 * The JSON report and the SVG map
 * ------------------------------------------------------------------------------------ */

/* A run's whole report, for the JSON line and the map: set kestrel_events.report to one
 * and hand the events to kestrel_run(), then take the JSON line or the map, the program's
 * --report line and --map picture of the run. The line holds everything the run found (a
 * raw image's layout and the disk's files too); the map keeps, as the program's does, at
 * most 100,000 sector records, tracks and warnings, and past that draws each ring of the
 * disk as one segment per track, so that its memory and its size stay bounded. A report
 * serves one run: create one for each. */
KESTREL_API kestrel_report* kestrel_report_create(void); /* NULL when memory ran out */
/* A report whose JSON line is not kept but handed to write() as the run goes, so that its
 * memory stays bounded however large the line grows: the bytes kestrel_report_json would
 * give, its line end included, in order and in pieces of some 64 KiB (valid during the
 * call only), the last one before the run's end callback; none when the run was refused
 * before it began. The map is kept as above. NULL when memory ran out or write is NULL. */
KESTREL_API kestrel_report* kestrel_report_create_streamed(
    void (*write)(void* user, const char* data, size_t size), void* user);
KESTREL_API void kestrel_report_free(kestrel_report* report);
/* The report as one JSON object and a line end, or the map as an SVG document: a
 * NUL-terminated buffer for kestrel_free in *text, its length in *size. Returns 0, or
 * KESTREL_FAILURE_MEMORY; kestrel_report_json returns KESTREL_FAILURE_OPTIONS for a
 * streamed report, whose line went to its writer (*text NULL and *size 0 after a
 * failure). */
KESTREL_API int kestrel_report_json(const kestrel_report* report, char** text, size_t* size);
KESTREL_API int kestrel_report_svg(const kestrel_report* report, char** text, size_t* size);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_KESTREL_H */
