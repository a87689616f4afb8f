/*
 * Chooses and holds the process-wide Platform. select_from_environment builds one from environment
 * variables: an X11 connection, a client connected to a socket, or a simulated desktop from a
 * scene file or the default spec. current() picks one lazily on first use and caches it behind an
 * atomic raw pointer, so later calls take no lock. install() swaps in another platform under the
 * same mutex and hands back the previous one.
 */
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/client/client_platform.h"
#include "platform/platform.h"
#include "platform/selection_error.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_platform.h"
#include "platform/x11/x11_platform.h"

namespace platform {

namespace {

// Serializes the first selection in current() with install(), so two threads never both select a
// platform.
std::mutex& selection_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The platform in use; ownership is kept here so that references handed out stay valid until
// the platform is replaced.
std::shared_ptr<Platform>& installed() {
  // Allocated and never deleted, so the holder is not destroyed during static destruction and the
  // installed platform is not released by it at exit.
  static auto* platform = new std::shared_ptr<Platform>();
  return *platform;
}

// Lock-free copy of installed().get() for current()'s fast path. It is stored with release after
// installed() is assigned, so an acquire load that sees it non-null also sees the finished
// platform.
std::atomic<Platform*>& installed_raw() {
  static std::atomic<Platform*> raw{nullptr};
  return raw;
}

// An unset variable and an empty one both give an empty string, so both fall through to the next
// choice.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

trellune_shared::Result<std::shared_ptr<Platform>> select_from_environment() {
  if (std::string desktop = env("TRELLUNE_DESKTOP");
      desktop == "x11" || desktop.starts_with("x11:")) {
    // "x11:" is four characters, so "x11::1" connects to display ":1" and a bare "x11" passes an
    // empty display name.
    std::string display = desktop == "x11" ? std::string() : desktop.substr(4);
    auto x11 = x11::X11Platform::connect(display);
    if (!x11)
      return trellune_shared::make_error("TRELLUNE_DESKTOP=" + desktop + ": " +
                                         x11.error_message());
    return std::shared_ptr<Platform>(std::move(*x11));
  }
  // Any other non-empty value is taken as a socket path for the client platform; the error names
  // the variable and its value.
  if (std::string socket = env("TRELLUNE_DESKTOP"); !socket.empty()) {
    auto client = client::ClientPlatform::connect(socket);
    if (!client)
      return trellune_shared::make_error("TRELLUNE_DESKTOP=" + socket + ": " +
                                         client.error_message());
    return std::shared_ptr<Platform>(std::move(*client));
  }
  // With TRELLUNE_DESKTOP empty or unset, a simulated desktop is built from
  // TRELLUNE_DESKTOP_SCENE, or from the default spec when that is empty too.
  sim::DesktopSpec spec;
  std::string scene = env("TRELLUNE_DESKTOP_SCENE");
  if (!scene.empty()) {
    auto loaded = sim::load_scene_file(scene);
    if (!loaded) return trellune_shared::make_error(loaded.error_message());
    spec = std::move(*loaded);
  } else {
    spec = sim::default_desktop_spec();
  }
  auto desktop = sim::Desktop::create(std::move(spec));
  if (!desktop) {
    std::string where = scene.empty() ? "default desktop" : "scene " + scene;
    return trellune_shared::make_error(where + ": " + desktop.error_message());
  }
  return std::shared_ptr<Platform>(std::make_shared<sim::SimPlatform>(std::move(*desktop)));
}

Platform& current() {
  // Fast path: once a platform is published, no lock is taken.
  if (Platform* p = installed_raw().load(std::memory_order_acquire)) return *p;
  std::lock_guard lock(selection_mutex());
  // Checked again under the lock, because another thread may have selected or installed a platform
  // between the atomic load and taking the lock.
  if (!installed()) {
    auto selected = select_from_environment();
    // On failure nothing is stored, so the next call to current() tries the selection again.
    if (!selected) throw SelectionError("platform selection failed: " + selected.error_message());
    installed() = std::move(*selected);
    installed_raw().store(installed().get(), std::memory_order_release);
  }
  return *installed();
}

std::shared_ptr<Platform> install(std::shared_ptr<Platform> platform) {
  std::lock_guard lock(selection_mutex());
  // The previous platform goes back to the caller, who decides when it is released.
  std::shared_ptr<Platform> previous = std::move(installed());
  installed() = std::move(platform);
  installed_raw().store(installed().get(), std::memory_order_release);
  return previous;
}

}  // namespace platform
