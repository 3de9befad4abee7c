/*
 * Sectors are looked up in the raw bytes by number but recorded in interleaved order; the finished
 * tracks, permuted on request, then go to build() as one Image.
 */
#include "rawdisk.h"

#include <algorithm>

namespace fx {

std::vector<unsigned> interleaved(unsigned n, unsigned first, unsigned interleave) {
  std::vector<unsigned> order(n, 0);
  std::vector<bool> used(n, false);
  unsigned at = 0;
  // At the top of each pass only k of the n places are used, so the search for a free one ends.
  // With n 4, first 1, interleave 2 the order is 1 3 2 4.
  for (unsigned k = 0; k < n; ++k) {
    while (used[at]) at = (at + 1) % n;
    used[at] = true;
    order[at] = first + k;
    at = (at + interleave) % n;
  }
  return order;
}

Bytes wraptd0(const Bytes& raw, const Rawdisk& d) {
  const size_t secbytes = size_t{128} << d.size;
  Image img;
  img.h.den = d.rate;
  img.h.side = static_cast<uint8_t>(d.heads);
  img.compressed = d.compressed;
  if (!d.comment.empty()) {
    img.hascomment = true;
    img.c.text = text(d.comment);
  }
  const std::vector<unsigned> order = interleaved(d.sectors, d.first, d.interleave);
  for (unsigned c = 0; c < d.cylinders; ++c)
    for (unsigned h = 0; h < d.heads; ++h) {
      Track t;
      t.cyl = static_cast<uint8_t>(c);
      t.side = static_cast<uint8_t>(h);
      for (unsigned num : order) {
        Sector s;
        s.cyl = t.cyl;
        s.head = t.side;
        s.num = static_cast<uint8_t>(num);
        s.size = d.size;
        // The offset follows the number, not the recorded place: with 2 heads, 18 sectors of 512
        // bytes, cylinder 1 head 0 sector 3 starts at 38 * 512 = 19456.
        size_t at = ((size_t{c} * d.heads + h) * d.sectors + (num - d.first)) * secbytes;
        s.data.assign(raw.begin() + static_cast<long>(at),
                      raw.begin() + static_cast<long>(at + secbytes));
        // Encodings vary from sector to sector, as they do in real images.
        s.enc = static_cast<Enc>((c + h + num) % 3);
        t.sectors.push_back(std::move(s));
      }
      img.tracks.push_back(std::move(t));
    }
  if (d.shuffle) {  // a fixed permutation: every seventh track first, and so on
    std::vector<Track> shuffled;
    // Each index has one remainder modulo 7, so no track is lost or doubled.
    for (size_t start = 0; start < 7; ++start)
      for (size_t k = start; k < img.tracks.size(); k += 7) shuffled.push_back(img.tracks[k]);
    img.tracks = std::move(shuffled);
  }
  return build(img);
}

}  // namespace fx
