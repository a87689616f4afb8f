/*
 * Renders an SVG string into a new ARGB32 cairo image with librsvg, optionally layering an extra
 * CSS stylesheet. Every failure becomes an error carrying librsvg's message when it gave one, else
 * a fixed text.
 */
#include "gui/svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <memory>
#include <string>

namespace gui {
namespace {

// Owns the GError librsvg fills in on failure and frees it at scope exit. take copies the message
// out, or the fallback when no error was set.
struct ErrorText {
  GError* error = nullptr;
  ~ErrorText() {
    if (error) g_error_free(error);
  }
  std::string take(std::string_view fallback) const {
    return error ? error->message : std::string(fallback);
  }
};

}  // namespace

trellune_shared::Result<Image> render_svg(std::string_view document, int width, int height,
                                          std::string_view stylesheet) {
  // A zero or negative size is rejected before the document is parsed.
  if (width <= 0 || height <= 0) return trellune_shared::make_error("empty image size");
  ErrorText err;
  // The handle is released with g_object_unref on every return path.
  std::unique_ptr<RsvgHandle, decltype(&g_object_unref)> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.data()), document.size(),
                                &err.error),
      g_object_unref);
  if (!handle) return trellune_shared::make_error(err.take("unreadable SVG"));
  if (!stylesheet.empty() &&
      !rsvg_handle_set_stylesheet(handle.get(), reinterpret_cast<const guint8*>(stylesheet.data()),
                                  stylesheet.size(), &err.error))
    return trellune_shared::make_error("stylesheet: " + err.take("rejected"));
  Image image = Image::adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(image.surface()) != CAIRO_STATUS_SUCCESS)
    return trellune_shared::make_error("the image could not be allocated");
  cairo_t* cr = cairo_create(image.surface());
  // The viewport spans the whole image, so the document is scaled to fill width by height.
  RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  const bool drawn = rsvg_handle_render_document(handle.get(), cr, &viewport, &err.error);
  cairo_destroy(cr);
  if (!drawn) return trellune_shared::make_error(err.take("the SVG could not be drawn"));
  // Flushing finishes cairo's drawing before the surface's pixels are read directly.
  cairo_surface_flush(image.surface());
  return image;
}

}  // namespace gui
