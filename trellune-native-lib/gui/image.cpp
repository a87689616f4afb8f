#include "gui/image.h"

#include <cairo.h>

#include <cstring>

namespace gui {
namespace {

struct Reader {
  std::span<const uint8_t> bytes;
  size_t offset = 0;
};

cairo_status_t read_chunk(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<Reader*>(closure);
  if (reader->bytes.size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes.data() + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

trellune_shared::Result<Image> Image::decode_png(std::span<const uint8_t> bytes) {
  Reader reader{bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_chunk, &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::string message = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return trellune_shared::make_error("PNG image could not be decoded: " + message);
  }
  Image image;
  image.surface_.reset(surface, cairo_surface_destroy);
  return image;
}

int Image::width() const {
  return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0;
}

int Image::height() const {
  return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0;
}

}  // namespace gui
