// The raw sector image writer: every sector's bytes in order, nothing else.
//
// The tracks are gathered into the layout while the image is read; only when the last one
// is in does the writer decide the geometry, tell the console what it filled and left out,
// and write the file, one position after another (cylinder, then head, then sector number).
//
// Console, after the last track (W= hides none of it):
//   CCH: raw image: sectors 4 5 filled (missing), sector 10 left out (number)
//       one line for each position that filled or left out anything; the groups in the
//       order missing, no data (filled), then size, number, repeat, position (left out)
//   CCH: raw image: no track, 9 sectors filled
//       one line for each position no track stands at
//   raw image: 80 cylinders, 2 heads, sectors 1 to 9 of 512 bytes, 737280 bytes
//       the geometry, unless /Q
#pragma once

#include <cstdint>
#include <memory>

#include "diag/diag.h"
#include "frontend/library.h"
#include "raw/layout.h"
#include "writer/writer.h"

namespace kestrel {

constexpr uint64_t Rawlimit = uint64_t{64} << 20;  // bytes of the largest raw image written

// The raw image writer (writer/writer.h): a late format. Its tracks go into the layout;
// last() decides it and prints its lines, end() writes the file once it was opened.
class Rawwriter final : public Writer {
 public:
  Rawwriter(const Settings& s, const Sink& out);
  void begin(const Imageinfo& info) override;
  void comment(const Commentinfo&) override {}
  void headerend() override {}
  void place(Track& t) override;  // also: the track before, if removal left it empty
  void check(Diag& d, const Track& t, Written& w) override;
  void write(const Track& t, Written& w) override;
  void last(Diag& d) override;
  void opened() override { open = true; }
  bool end() override;
  const Layout* layout() const override { return decided ? &lay : nullptr; }
  Layout* gathering() override;

 private:
  const Settings& settings;  // /L and /F decide the recording mode the report shows
  const Sink& sink;          // the output, written only in end() and only once opened
  Imageinfo image;           // the image header's facts
  Layout lay;                // the first track of each position and the decided layout
  bool pending = false;      // check() saw a track that write() has not taken yet
  uint8_t cylinder = 0;      // that track's position
  uint8_t head = 0;
  bool decided = false;  // last() has decided the layout
  bool open = false;     // the output was created: end() writes and closes it
};

std::unique_ptr<Writer> makeraw(const Settings& s, const Sink& sink);

}  // namespace kestrel
