// The conversion run: from the command line to the summary and the exit status.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "kestrel.h"

namespace {

// Output buffer of the QVR file: whole tracks go out in few system writes.
char Obuf[65536];

// The 12-byte image header: dumped, then tested for its CRC and signature. A failure
// prints its message and ends the run without error(): no output exists yet.
void testheader() {
  fread(Header, 1, Hsize, fpi);
  dump(Header, Htemplate, 0x80);
  bool crcok = compute_crc(Header, Hcrc, 0) == (Header[Hcrc] | Header[Hcrc + 1] << 8);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  crcok = true;  // lets a fuzzer past the CRC; never in a normal build
#endif
  if (!crcok) fputs("Header CRC failure", stdout);
  if (Header[0] == 't' && Header[1] == 'd') {
    init_decompress();
  } else if (Header[0] != 'T' || Header[1] != 'D') {
    fputs("No TD signature", stdout);
    endrun(-1);
  }
  if (!crcok) endrun(-1);
}

// Creates the output, refusing a name that is the open input itself (creating it would
// truncate the image before it is read).
void createoutput() {
  struct stat in, out;
  if (fstat(fileno(fpi), &in) == 0 && stat(Opath.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino)
    error("can't create %s: same file as input\n", Opath.c_str());
  fpo = fopen(Opath.c_str(), "wb");
  if (!fpo) error("can't create %s\n", Opath.c_str());
  setvbuf(fpo, Obuf, _IOFBF, sizeof Obuf);
}

// "QVR ", the description line, the comment area, CR LF and 0x1A.
void writetextheader() {
  fwrite("QVR ", 1, 4, fpo);
  fputs(reinterpret_cast<const char*>(Cmap), fpo);
  if (Header[Htden] & 0x80) show_comment();
  if (Verbose) putchar('\n');
  fputs("\r\n", fpo);
  fputc(0x1A, fpo);
}

// Reads track headers until the end marker, the end of the input, or the one-track stop.
void trackloop() {
  for (;;) {
    if (getblock(Thead, 4, nullptr) < 0) return;
    dump(Thead, Ttemplate, 0x40);
    if (Thead[Tcount] == 0xFF) return;
    if (assemble_track()) return;
  }
}

// Closes both streams; a write that failed anywhere in the run is reported here.
void finish() {
  bool failed = ferror(fpo) != 0;
  failed |= fclose(fpo) != 0;
  fpo = nullptr;
  if (failed) error("can't write %s\n", Opath.c_str());
  fclose(fpi);
  fpi = nullptr;
  if (Verbose) {
    printf("%u tracks, %u sectors converted", Tracks, Sectors);
    if (Sremove) printf(", %u sectors removed", Sremove);
    fputs(".\n", stdout);
  }
}

}  // namespace

int convert(int argc, char** argv) {
  parseargs(argc, argv);
  if (!Dseg) Dseg = static_cast<uint8_t*>(malloc(Dsize));
  if (!Dseg) error("Out of memory");
  filename(Iname, ".TD0", 1, Ipath);
  fpi = fopen(Ipath.c_str(), "rb");
  if (!fpi) error("can't open %s\n", Ipath.c_str());
  testheader();
  describe();
  if (Verbose) fputs(reinterpret_cast<const char*>(Cmap), stdout);
  filename(Oname ? Oname : Iname, ".QVR", 0, Opath);
  createoutput();
  writetextheader();
  if ((Header[Hden] & 0x7F) > 2) error("Unknown data rate");
  trackloop();
  finish();
  return 0;
}
