// Decoded bitmaps, shared by every image widget that shows them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "trellune-shared/result.h"

typedef struct _cairo_surface cairo_surface_t;

namespace gui {

class Image {
 public:
  // Decodes a PNG (any colour type; drawn with its alpha).
  static trellune_shared::Result<Image> decode_png(std::span<const uint8_t> bytes);
  // Takes ownership of an ARGB32 image surface.
  static Image adopt(cairo_surface_t* surface);

  // The bitmap as PNG bytes (empty when there is no bitmap).
  std::vector<uint8_t> encode_png() const;

  int width() const;
  int height() const;
  cairo_surface_t* surface() const { return surface_.get(); }
  bool operator==(const Image& other) const { return surface_ == other.surface_; }

 private:
  std::shared_ptr<cairo_surface_t> surface_;
};

}  // namespace gui
