/*
 * Captures the root window of an X display as opaque ARGB and optionally encodes it as PNG.
 * read_root checks that the root visual uses 32-bit LSB-first pixels. It tries an MIT-SHM image
 * into a shared segment first and falls back to a plain GetImage. Each pixel is then rebuilt from
 * the visual's channel masks. draw_pointer blends XFixes' premultiplied cursor image onto the
 * buffer at the pointer's hotspot position.
 */
#include "platform/x11/screen_capture.h"

#include <png.h>
#include <xcb/xfixes.h>

#include <bit>
#include <cstring>

#include "platform/x11/shm_segment.h"

namespace platform::x11 {

using trellune_shared::make_error;
using trellune_shared::Result;

namespace {

// How a 32-bit pixel of the root's visual holds its colour.
struct PixelFormat {
  uint32_t red_mask, green_mask, blue_mask;

  // Scales a channel of any width to 8 bits. With mask 0x00FF0000 the value passes through
  // unchanged. A 5-bit channel at 31 gives 31 * 255 / 31 = 255. A 10-bit channel keeps its top 8
  // bits.
  static uint8_t channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    const uint32_t value = (pixel & mask) >> std::countr_zero(mask);
    const int bits = std::popcount(mask);
    return static_cast<uint8_t>(bits >= 8 ? value >> (bits - 8) : value * 255 / ((1u << bits) - 1));
  }
  // Alpha is always set to 0xFF: the screen has no transparency.
  uint32_t argb(uint32_t pixel) const {
    return 0xFF000000u | uint32_t{channel(pixel, red_mask)} << 16 |
           uint32_t{channel(pixel, green_mask)} << 8 | channel(pixel, blue_mask);
  }
};

// Walks every allowed depth and its visuals to find the one whose id is the screen's root visual.
// It returns nullptr when none matches.
const xcb_visualtype_t* root_visual(const Connection& c) {
  for (auto depths = xcb_screen_allowed_depths_iterator(c.screen()); depths.rem;
       xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
         xcb_visualtype_next(&visuals))
      if (visuals.data->visual_id == c.screen()->root_visual) return visuals.data;
  }
  return nullptr;
}

// The image format's bits per pixel at the root's depth.
uint8_t bits_per_pixel(const Connection& c) {
  const xcb_setup_t* setup = xcb_get_setup(c.get());
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
       xcb_format_next(&formats))
    if (formats.data->depth == c.screen()->root_depth) return formats.data->bits_per_pixel;
  // 0 means the setup lists no format for the root depth, and read_root then refuses the capture.
  return 0;
}

// memcpy reads each 4-byte pixel without needing the source to be aligned. `out.width` and
// `out.height` must already be set.
void convert(const uint8_t* data, const PixelFormat& format, PixelBuffer& out) {
  const size_t count = static_cast<size_t>(out.width) * out.height;
  out.argb.resize(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t pixel;
    std::memcpy(&pixel, data + i * 4, 4);
    out.argb[i] = format.argb(pixel);
  }
}

Result<void> read_root(const Connection& connection, PixelBuffer& out) {
  xcb_connection_t* c = connection.get();
  const xcb_visualtype_t* visual = root_visual(connection);
  // Only 32-bit pixels in LSB-first order are read; any other layout returns an error before any
  // request is sent.
  if (!visual || bits_per_pixel(connection) != 32 ||
      xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return make_error("the screen's pixel format is not one the capture reads (32-bit pixels)");
  const PixelFormat format{visual->red_mask, visual->green_mask, visual->blue_mask};
  const size_t bytes = static_cast<size_t>(out.width) * out.height * 4;
  // If attaching a segment or its reply fails, control falls through to the GetImage path below.
  // The plane mask ~0u asks for all planes.
  if (auto segment = ShmSegment::attach(c, bytes)) {
    Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, connection.root(), 0, 0, static_cast<uint16_t>(out.width),
                          static_cast<uint16_t>(out.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          segment->id(), 0),
        nullptr));
    if (r) {
      convert(segment->data(), format, out);
      return {};
    }
  }
  Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection.root(), 0, 0,
                    static_cast<uint16_t>(out.width), static_cast<uint16_t>(out.height), ~0u),
      nullptr));
  // The length check guarantees convert never reads past the reply's data.
  if (!r || static_cast<size_t>(xcb_get_image_data_length(r.get())) < bytes)
    return make_error("the screen's pixels could not be read");
  convert(xcb_get_image_data(r.get()), format, out);
  return {};
}

// Premultiplied ARGB over opaque pixels.
uint32_t over(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24;
  auto mix = [&](int shift) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    return std::min<uint32_t>(255, s + (d * (255 - a) + 127) / 255) << shift;
  };
  return 0xFF000000u | mix(16) | mix(8) | mix(0);
}

// Without XFixes or a cursor reply, the capture is left unchanged. The cursor's top-left is its
// position minus the hotspot, and pixels off the screen are skipped.
void draw_pointer(const Connection& connection, PixelBuffer& out) {
  if (!connection.extension(Extension::XFixes).present) return;
  xcb_connection_t* c = connection.get();
  Reply<xcb_xfixes_get_cursor_image_reply_t> r(
      xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
  if (!r) return;
  const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(r.get());
  const int32_t left = r->x - r->xhot, top = r->y - r->yhot;
  for (int32_t y = 0; y < r->height; ++y) {
    for (int32_t x = 0; x < r->width; ++x) {
      const int32_t sx = left + x, sy = top + y;
      if (sx < 0 || sy < 0 || sx >= static_cast<int32_t>(out.width) ||
          sy >= static_cast<int32_t>(out.height))
        continue;
      uint32_t& dst = out.argb[static_cast<size_t>(sy) * out.width + sx];
      // The cursor image is row-major with `width` pixels per row.
      dst = over(image[y * r->width + x], dst);
    }
  }
}

}  // namespace

Result<PixelBuffer> capture_screen(const Connection& connection, bool with_pointer) {
  PixelBuffer out;
  out.width = connection.screen()->width_in_pixels;
  out.height = connection.screen()->height_in_pixels;
  // read_root sizes and fills `argb` from `width` and `height`, which must be set before the call.
  if (auto read = read_root(connection, out); !read) return read.error();
  if (with_pointer) draw_pointer(connection, out);
  return out;
}

// Rejects a buffer whose pixel count does not match width x height, and an empty one. Alpha is
// dropped because the pixels are opaque.
Result<std::vector<uint8_t>> encode_png(const PixelBuffer& pixels) {
  if (pixels.argb.size() != static_cast<size_t>(pixels.width) * pixels.height ||
      pixels.argb.empty())
    return make_error("no pixels to encode");
  std::vector<uint8_t> rgb(pixels.argb.size() * 3);
  for (size_t i = 0; i < pixels.argb.size(); ++i) {
    rgb[i * 3] = static_cast<uint8_t>(pixels.argb[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(pixels.argb[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(pixels.argb[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = pixels.width;
  image.height = pixels.height;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first call has no buffer and only reports the size needed; the second call writes into a
  // buffer of that size. A row stride of 0 tells libpng the rows are tightly packed.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
    return make_error(std::string("PNG encoding failed: ") + image.message);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr))
    return make_error(std::string("PNG encoding failed: ") + image.message);
  // Trimmed to the number of bytes the second call reports.
  out.resize(size);
  return out;
}

// The connection opened here lives only for this call.
Result<std::vector<uint8_t>> screenshot_png(const std::string& display) {
  auto connection = Connection::open(display);
  if (!connection) return connection.error();
  auto pixels = capture_screen(**connection);
  if (!pixels) return pixels.error();
  return encode_png(*pixels);
}

}  // namespace platform::x11
