// Test support: the simulated desktop with every accessibility query counted.
#pragma once

#include <atomic>
#include <memory>

#include "platform/platform.h"

namespace test_support {

// Accessibility that counts every query before handing it to the simulated desktop.
class CountingAccessibility : public platform::Accessibility {
 public:
  // Holds a reference, so the wrapped accessibility object must outlive this one; CountingPlatform
  // ensures that by keeping the inner platform alive.
  explicit CountingAccessibility(platform::Accessibility& inner) : inner_(inner) {}
  // Atomic, so calls made from any thread are counted without a data race.
  std::atomic<int> queries = 0;

  // Each override uses the comma operator to bump the counter and then returns the inner result
  // unchanged, so the count covers every call, trust checks and observer setup included, not just
  // attribute reads.
  bool ax_is_process_trusted() override { return ++queries, inner_.ax_is_process_trusted(); }
  bool ax_is_process_trusted_with_options(bool prompt) override {
    return ++queries, inner_.ax_is_process_trusted_with_options(prompt);
  }
  platform::AxResult<platform::Value> ax_ui_element_copy_attribute_value(
      const platform::AxElement& e, std::string_view a) override {
    return ++queries, inner_.ax_ui_element_copy_attribute_value(e, a);
  }
  platform::AxResult<platform::Array> ax_ui_element_copy_attribute_values(
      const platform::AxElement& e, std::string_view a, int64_t i, int64_t n) override {
    return ++queries, inner_.ax_ui_element_copy_attribute_values(e, a, i, n);
  }
  platform::AxResult<int64_t> ax_ui_element_get_attribute_value_count(const platform::AxElement& e,
                                                                      std::string_view a) override {
    return ++queries, inner_.ax_ui_element_get_attribute_value_count(e, a);
  }
  platform::AxResult<std::vector<std::string>> ax_ui_element_copy_attribute_names(
      const platform::AxElement& e) override {
    return ++queries, inner_.ax_ui_element_copy_attribute_names(e);
  }
  platform::AxResult<bool> ax_ui_element_is_attribute_settable(const platform::AxElement& e,
                                                               std::string_view a) override {
    return ++queries, inner_.ax_ui_element_is_attribute_settable(e, a);
  }
  platform::AxError ax_ui_element_set_attribute_value(const platform::AxElement& e,
                                                      std::string_view a,
                                                      const platform::Value& v) override {
    return ++queries, inner_.ax_ui_element_set_attribute_value(e, a, v);
  }
  platform::AxResult<std::vector<std::string>> ax_ui_element_copy_action_names(
      const platform::AxElement& e) override {
    return ++queries, inner_.ax_ui_element_copy_action_names(e);
  }
  platform::AxError ax_ui_element_perform_action(const platform::AxElement& e,
                                                 std::string_view a) override {
    return ++queries, inner_.ax_ui_element_perform_action(e, a);
  }
  platform::AxResult<platform::Pid> ax_ui_element_get_pid(const platform::AxElement& e) override {
    return ++queries, inner_.ax_ui_element_get_pid(e);
  }
  platform::AxResult<platform::WindowId> ax_ui_element_get_window(
      const platform::AxElement& e) override {
    return ++queries, inner_.ax_ui_element_get_window(e);
  }
  platform::AxResult<platform::AxObserver> ax_observer_create(
      platform::Pid pid, platform::AxObserverCallback callback) override {
    return ++queries, inner_.ax_observer_create(pid, std::move(callback));
  }
  platform::AxError ax_observer_add_notification(const platform::AxObserver& o,
                                                 const platform::AxElement& e,
                                                 std::string_view n) override {
    return ++queries, inner_.ax_observer_add_notification(o, e, n);
  }
  platform::AxError ax_observer_remove_notification(const platform::AxObserver& o,
                                                    const platform::AxElement& e,
                                                    std::string_view n) override {
    return ++queries, inner_.ax_observer_remove_notification(o, e, n);
  }

 private:
  platform::Accessibility& inner_;
};

// The simulated desktop with its accessibility counted.
class CountingPlatform : public platform::Platform {
 public:
  // inner_ is declared before accessibility_, so it is already set when accessibility_ binds to
  // its accessibility(); swapping the fields would dereference an empty inner_.
  explicit CountingPlatform(std::shared_ptr<platform::Platform> inner)
      : inner_(std::move(inner)), accessibility_(inner_->accessibility()) {}
  // All other services are passed through uncounted, so only accessibility calls reach queries().
  platform::WindowServer& window_server() override { return inner_->window_server(); }
  platform::Accessibility& accessibility() override { return accessibility_; }
  platform::Events& events() override { return inner_->events(); }
  platform::AppKit& appkit() override { return inner_->appkit(); }
  platform::Workspace& workspace() override { return inner_->workspace(); }
  platform::Pasteboard& pasteboard() override { return inner_->pasteboard(); }
  platform::System& system() override { return inner_->system(); }
  std::string_view backend_name() const override { return inner_->backend_name(); }
  // Reads the atomic counter; tests compare it before and after a call to see whether
  // accessibility was touched.
  int queries() const { return accessibility_.queries; }

 private:
  std::shared_ptr<platform::Platform> inner_;
  CountingAccessibility accessibility_;
};

}  // namespace test_support
