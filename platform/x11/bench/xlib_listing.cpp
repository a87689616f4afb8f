#include <X11/Xlib.h>

#include <chrono>
#include <vector>

#include "measure.h"

namespace bench {

namespace {
// A window that went away between the list and a read is not an error to end on.
int ignore_error(Display*, XErrorEvent*) {
  return 0;
}
}  // namespace

// What a program without the backend does: open the display, then ask for each property of
// each client window in turn, each a round trip.
Measure xlib_listing(const std::string& display) {
  static const char* kProperties[] = {"_NET_WM_NAME",
                                      "WM_NAME",
                                      "WM_CLASS",
                                      "_NET_WM_PID",
                                      "_NET_WM_WINDOW_TYPE",
                                      "_NET_WM_STATE",
                                      "_NET_WM_DESKTOP",
                                      "WM_TRANSIENT_FOR",
                                      "_NET_WM_WINDOW_OPACITY",
                                      "_NET_FRAME_EXTENTS",
                                      "WM_STATE",
                                      "_TRELLUNE_WINDOW_LEVEL"};
  Measure m;
  auto start = std::chrono::steady_clock::now();
  XSetErrorHandler(ignore_error);
  Display* d = XOpenDisplay(display.c_str());
  const unsigned long first = NextRequest(d);
  Window root = DefaultRootWindow(d);
  Atom stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
  std::vector<Atom> atoms;
  for (const char* name : kProperties)
    atoms.push_back(XInternAtom(d, name, False));
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, root, stacking, 0, 65536, False, AnyPropertyType, &type, &format, &count,
                     &after, &data);
  std::vector<Window> windows;
  if (data && format == 32) {
    auto* ids = reinterpret_cast<unsigned long*>(data);
    windows.assign(ids, ids + count);
  }
  XFree(data);
  for (Window w : windows) {
    for (Atom a : atoms) {
      unsigned char* value = nullptr;
      XGetWindowProperty(d, w, a, 0, 16384, False, AnyPropertyType, &type, &format, &count, &after,
                         &value);
      XFree(value);
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(d, w, &attributes);
    int x, y;
    Window child;
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
  }
  m.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  m.requests = NextRequest(d) - first;
  m.listed = windows.size();
  XCloseDisplay(d);
  return m;
}

}  // namespace bench
