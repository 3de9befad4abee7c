// The library's inside interface, under the C API of include/kestrel/kestrel.h: the settings,
// the report, the sources and sinks, one run and the one-shot conversion in C++ terms. The
// program, the tests, the fuzz targets and the page's binding use it too.
//
// One conversion is one call. It reads the image from a Source, writes the QVR image to
// an output Sink and its console text to a Console, and returns the run's status; a
// Report, when one is given, receives what the run found. Every run keeps its state in
// its own objects, so separate runs may go on at once on separate threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

// ---------------------------------------------------------------------------------------
// Settings: what the command line says
// ---------------------------------------------------------------------------------------
// The output formats.
enum class Format : uint8_t {
  qvr,  // a QVR image
  img,  // a raw sector image: every sector's bytes in order, nothing else
};

// Which records of a repeated sector number removal keeps.
enum class Duplicates : uint8_t {
  all,    // every one (no /RF or /RL)
  first,  // /RF: the first
  last,   // /RL: the last, in the first one's place
};

// When the program shows its status line on standard error (--progress=WHEN).
enum class Show : uint8_t {
  automatic,  // auto: when standard error is a terminal
  always,     // always
  never,      // never
};

struct Settings {
  // The classic options.
  bool Verbose = true;       // description line and summary shown; /Q clears it
  bool Lowden = true;        // rate index 1 is recorded as rate 2; /L clears it
  bool FM = true;            // the image header's FM bit makes every track FM; /F clears it
  uint8_t Debug = 0;         // /D trace bits: 0x80 header, 0x40 tracks, 0x20 sectors,
                             // 0x02 per-sector line, 0x01 stop after the first written track
  uint16_t Dlow = 0;         // lowest cylinder whose trace is shown
  uint16_t Dhigh = 255;      // highest cylinder whose trace is shown
  uint16_t Maxsec = 0xFFFF;  // M=: sectors numbered higher are removed (0xFFFF: no limit)
  uint8_t Rflags = 0;        // F=: sectors whose status flags share a bit with it are removed
  Duplicates Rdup = Duplicates::all;  // /RF, /RL: which records of a repeated number stay
  uint8_t Warn = 0;                   // W=: inhibit bits of the warnings
  std::string Iname;                  // the input name as typed
  bool Ogiven = false;                // O= was given (its text may be empty)
  std::string Oname;                  // the text after O=
  Format Oformat = Format::qvr;       // the output's format (--format=qvr|img)

  // The long options.
  bool Dryrun = false;              // --dry-run: read and check everything, create no output
  std::string Report;               // --report=FILE; empty: no report file
  bool Map = false;                 // --map: "<stem>.svg" beside the output
  std::string Mapfile;              // --map=FILE; empty: none (or the default with Map)
  bool Batch = false;               // --batch: Paths are images or folders of images
  std::string Outdir;               // --out-dir=DIR (batch mode); empty: beside each image
  unsigned Jobs = 0;                // --jobs=N (batch mode); 0: one per core
  bool Update = false;              // --update (batch mode): an image whose output is newer
                                    // than it is not converted
  std::vector<std::string> Paths;   // batch mode: every PATH in order
  bool List = false;                // --list: the disk's files after the run's console
  bool Extract = false;             // --extract: the disk's files into "<stem>.files/"
  std::string Extractdir;           // --extract=DIR (single-image mode): into DIR instead
  Show Progress = Show::automatic;  // --progress=auto|always|never: the program's status line
  bool Files = false;               // the file system read and raised as an event, as under
                                    // --list, but neither listed nor reported (the page)

  // Limits that no command line reaches (embedders and the fuzz harness set them).
  uint64_t Budget = 0;  // bytes the run may store into the data area in all; 0: no limit
  bool Nocrc = false;   // header, comment and track CRC tests pass whatever they hold
};

// The outcome of reading a command line.
struct Parsed {
  bool run = false;     // true: convert with settings; false: print console, end
  int status = 0;       // when !run: the exit status (255 bad command line, 0 --help,
                        // --version; 2 for a bad command line in batch mode)
  std::string console;  // when !run: the text the program prints
  std::string cause;    // after a bad command line: what is wrong, one line without its end,
                        // naming the argument ("a second input name: /X"); the program
                        // prints it on standard error as "kestrel: CAUSE" before console
  Settings settings;    // when run: the settings
};

// Reads argv[1] to argv[argc - 1] exactly as the kestrel command does.
Parsed parse(int argc, const char* const* argv);

// ---------------------------------------------------------------------------------------
// The report of one run
// ---------------------------------------------------------------------------------------
// Why a sector record was removed.
enum class Removed : uint8_t {
  none,       // kept
  flags,      // F=: its status flags share a bit with the option's
  number,     // M=: its number is higher than the option's
  duplicate,  // /RF or /RL: another record of its number was kept
};

struct ReportSector {
  uint8_t number = 0;    // sector number of its ID
  uint8_t cylinder = 0;  // cylinder of its ID
  uint8_t head = 0;      // head of its ID, as stored
  uint8_t size = 0;      // size code: 128 << size bytes
  uint8_t flags = 0;     // TD0 status flags, as stored
  Removed removed = Removed::none;
  int type = -1;  // QVR data type byte written for it (0 to 8); -1: removed, or no QVR output
};

struct ReportTrack {
  uint8_t cylinder = 0;               // cylinder of the track header
  uint8_t head = 0;                   // head of the track header, 0 or 1
  uint8_t mode = 0;                   // QVR recording mode, 0 to 5
  int size = -1;                      // size code of its sectors; -1: no sector records
  std::vector<ReportSector> sectors;  // every sector record, in recorded order
};

struct ReportWarning {
  unsigned cylinder = 0;  // the track's cylinder
  unsigned head = 0;      // the track's head number
  std::string text;       // the warning, without its "CCH: " prefix and line end
  size_t track = 0;       // the track it was printed for: its index in tracks (the
                          // number of tracks: the track the run stopped in)
};

// The files on the disk (--list, --extract): its FAT12 or FAT16 file system as read
// through the raw sector layout. Names and texts are UTF-8.
struct ReportDamage {
  unsigned cylinder = 0, head = 0, sector = 0;  // where the sector stands
  std::string why;  // "crc-error", "deleted-mark", "missing", "no-data", "no-track", "left-out"
};

struct ReportFile {
  std::string path;                   // from the root, names joined by "/"
  bool folder = false;                // a folder
  uint32_t size = 0;                  // bytes, as its entry says (0 for folders)
  std::string date;                   // "YYYY-MM-DDTHH:MM:SS" as written; empty: no real date
  std::string attributes;             // letters R H S A, and D for folders
  std::vector<ReportDamage> damaged;  // damaged sectors of its chain, within its size
  std::vector<std::string> problems;  // what is wrong with the entry or its chain
};

struct ReportFilesystem {
  std::string type;                   // "FAT12" or "FAT16"
  bool has_label = false;             // a volume label was found
  std::string label;                  // the volume label
  bool has_oem = false;               // the boot sector names an OEM (not on DOS 1.x disks)
  std::string oem;                    // the OEM name
  uint32_t cluster_size = 0;          // bytes of a cluster
  std::vector<std::string> problems;  // of the whole file system: its own damaged areas, FAT
  std::vector<ReportFile> files;      // every file and folder, in path order
  // The damaged sectors of the boot sector, the FATs and the root folder, with what they
  // are ("boot sector", "FAT copy 1", "root folder"); for the map.
  std::vector<std::pair<ReportDamage, std::string>> areas;
};

struct ReportHeader {
  std::string signature;     // "TD" or "td"
  uint8_t sequence = 0;      // sequence byte
  uint8_t check = 0;         // check sequence byte
  uint8_t version = 0;       // version byte, raw
  uint8_t rate = 0;          // bits 0-6 of the rate byte
  bool fm = false;           // bit 7 of the rate byte
  uint8_t drive = 0;         // drive type byte
  uint8_t stepping = 0;      // bits 0-6 of the stepping byte
  bool has_comment = false;  // bit 7 of the stepping byte: a comment block follows
  uint8_t dos = 0;           // DOS byte, raw
  uint8_t sides = 0;         // sides byte, raw
};

struct ReportComment {
  std::string date;  // the date as shown, without the leading space
  std::string text;  // the text as shown, lines joined by "\n"; a cut comment: what was
                     // shown before the error
};

// The raw image of an img run: its geometry, the sectors it filled with zero bytes and the
// records it left out.
struct ReportFilled {
  uint8_t cylinder = 0, head = 0, sector = 0;  // the sector's position and number
  std::string why;                             // "missing", "no data", "no track"
};
struct ReportLeftout {
  uint32_t track = 0;                          // its track's place among the tracks read
  uint8_t index = 0;                           // its place among the track's records as read
  uint8_t cylinder = 0, head = 0, sector = 0;  // its track's position and its own number
  std::string why;                             // "size", "number", "repeat", "position"
};
struct ReportRaw {
  unsigned cylinders = 0, heads = 0;    // cylinders 0 to cylinders - 1; 1 or 2 heads
  unsigned first = 0, last = 0;         // sector numbers first to last on every track
  uint32_t sector_size = 0;             // bytes of each sector
  uint64_t bytes = 0;                   // of the whole image
  std::vector<ReportFilled> filled;     // in file order
  std::vector<ReportLeftout> left_out;  // in the order read
};

struct Report {
  std::string input;           // the composed input name
  std::string format = "qvr";  // the output format's name: "qvr" or "img"
  bool created = false;        // an output was created (false: dry run, or failed before)
  std::string output;          // the composed output name, when created
  int status = 0;              // 0 or 255
  bool failed = false;         // the run ended through a fatal error
  std::string error;           // the fatal message as printed, without a trailing line end
  int errnum = 0;              // the system's error number of the failure; 0: none

  bool has_header = false;       // the image header passed its CRC and signature tests
  ReportHeader header;           // its fields, when has_header
  bool has_description = false;  // the description line was built
  std::string description;       // the description line, without line end
  bool has_comment = false;      // a comment block was shown (its date at least)
  ReportComment comment;         // what was shown of it, when has_comment

  std::vector<ReportTrack> tracks;      // every track read whole, in file order
  bool has_raw = false;                 // an img run laid out its raw image (a dry run too)
  ReportRaw raw;                        // that layout, when has_raw
  std::vector<ReportWarning> warnings;  // every warning printed, in order
  bool has_stopped = false;             // the run failed inside a track
  ReportTrack stopped;                  // that track: its place and the records read so far

  bool asked_filesystem = false;  // --list or --extract: the file system was looked for
  bool has_filesystem = false;    // a DOS file system was found
  ReportFilesystem filesystem;    // it, when has_filesystem

  uint32_t tracks_converted = 0;  // the summary's counters, also when none is printed
  uint32_t sectors_converted = 0;
  uint32_t sectors_removed = 0;
};

// The report as one JSON object and a line end (names are their UTF-8 when they are
// valid UTF-8, every other string its bytes read as Latin-1).
std::string json(const Report& report);

// The report drawn as an SVG map of the disk (deterministic: the same report, the same bytes).
std::string svg(const Report& report);

// ---------------------------------------------------------------------------------------
// Sources and sinks
// ---------------------------------------------------------------------------------------
// The input. open() is called once with the composed input name; read() then hands out
// the image's bytes in order, a block at a time, which stays valid until the next call.
// error() is optional: asked after open() failed or read() returned 0, it gives the
// system's error number of that call (errno), or 0 when there was none (the plain end).
struct Source {
  void* user = nullptr;
  bool (*open)(void* user, const char* name) = nullptr;         // false: "can't open"
  size_t (*read)(void* user, const uint8_t** block) = nullptr;  // 0: end (or read error)
  void (*close)(void* user) = nullptr;
  int (*error)(void* user) = nullptr;
};

// What create() reports.
enum class Created { ok, failed, same };  // same: the name is the open input itself

// One piece of output handed to Sink::gather.
struct Piece {
  const uint8_t* data;  // its first byte
  size_t size;          // its length in bytes
};

// The output. create() is called at the moment the output is created, with its composed
// name; write() takes its bytes in order; close() ends it and tells whether every write
// went through (false: "can't write"). gather() is optional: when given, the run hands out
// its output through it alone, as runs of pieces that refer to the sector data where the
// run holds it (no copy into an output buffer); each call takes count pieces in order, as
// many write() calls would, and they stay valid only during the call.
// The optional rest: error() gives the system's error number (errno) of the failure that
// create() or close() reported, or 0; boundary() is told the offset in the output at which
// the text header and then each track record ends, as soon as the record is complete (its
// bytes may reach write() or gather() later): a partial output cut back to the last offset
// told ends after a whole record.
struct Sink {
  void* user = nullptr;
  Created (*create)(void* user, const char* name) = nullptr;
  void (*write)(void* user, const uint8_t* data, size_t size) = nullptr;
  bool (*close)(void* user) = nullptr;
  void (*gather)(void* user, const Piece* pieces, size_t count) = nullptr;
  int (*error)(void* user) = nullptr;
  void (*boundary)(void* user, uint64_t offset) = nullptr;
};

// What a piece of console text is (see Console::piece).
enum class Text : uint8_t {
  plain,    // the program's own text
  image,    // bytes of the image as they stand (the comment's text)
  name,     // a file name
  message,  // the first piece of a warning or of a fatal message, the program's own text
};

// The console: every byte the run prints. piece() is optional: when given, the run hands
// out every piece through it alone, with what the piece is, so that a terminal can show
// image bytes and names visibly and a console that adds to lines can start each message
// on a line of its own; the bytes are those that write() would get.
struct Console {
  void* user = nullptr;
  void (*write)(void* user, const char* data, size_t size) = nullptr;
  void (*piece)(void* user, Text kind, const char* data, size_t size) = nullptr;
};

// Optional companions of a run.
struct Extras {
  Report* report = nullptr;  // filled when given; no cost otherwise
  // Called with the input bytes consumed so far: at least every 1 MiB of input and at
  // the end of every track.
  void (*progress)(void* user, uint64_t consumed) = nullptr;
  void* progress_user = nullptr;
  // Read between tracks; once true the run ends like a failed one ("Conversion cancelled\n").
  const std::atomic<bool>* cancel = nullptr;
};

// What a run did.
struct Outcome {
  int status = 0;        // 0 after a complete run, 255 after a fatal error
  bool created = false;  // the output was created
  std::string output;    // its composed name (also when creating it failed)
};

// One conversion from source to sinks.
Outcome run(const Settings& settings, const Source& source, const Sink& output,
            const Console& console, const Extras& extras = {});

// ---------------------------------------------------------------------------------------
// One-shot conversion in memory
// ---------------------------------------------------------------------------------------
struct Result {
  int status = 0;            // 0 or 255
  bool created = false;      // an output would have been created
  std::string output;        // its composed name
  std::vector<uint8_t> qvr;  // the QVR bytes (the partial output of a failed run)
  std::string console;       // the console bytes
};

// Converts the image held in image[0..size) as the file named settings.Iname.
Result convert(const uint8_t* image, size_t size, const Settings& settings,
               const Extras& extras = {});

}  // namespace kestrel
