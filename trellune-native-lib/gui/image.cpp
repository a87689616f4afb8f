/*
 * Decodes PNG bytes into a cairo image surface and encodes one back, streaming through two
 * callbacks: one copies successive chunks out of a span, the other appends to a vector. Each Image
 * keeps its surface in a shared pointer that destroys it, so copies share one bitmap and compare
 * equal.
 */
#include "gui/image.h"

#include <cairo.h>

#include <cstring>

namespace gui {
namespace {

struct Reader {
  std::span<const uint8_t> bytes;
  size_t offset = 0;
};

// Fails the read when fewer than `length` bytes remain, so 10 bytes at offset 8 cannot serve a
// chunk of 4; the offset only moves after a full copy.
cairo_status_t read_chunk(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<Reader*>(closure);
  if (reader->bytes.size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes.data() + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t append_chunk(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

trellune_shared::Result<Image> Image::decode_png(std::span<const uint8_t> bytes) {
  Reader reader{bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_chunk, &reader);
  // cairo reports failure through the surface's status, so the failed surface still has to be
  // destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::string message = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return trellune_shared::make_error("PNG image could not be decoded: " + message);
  }
  return adopt(surface);
}

Image Image::adopt(cairo_surface_t* surface) {
  Image image;
  image.surface_.reset(surface, cairo_surface_destroy);
  return image;
}

std::vector<uint8_t> Image::encode_png() const {
  std::vector<uint8_t> png;
  // A failed write clears the partial output, so callers get whole PNG bytes or none.
  if (surface_ &&
      cairo_surface_write_to_png_stream(surface_.get(), append_chunk, &png) != CAIRO_STATUS_SUCCESS)
    png.clear();
  return png;
}

int Image::width() const {
  return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0;
}

int Image::height() const {
  return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0;
}

}  // namespace gui
