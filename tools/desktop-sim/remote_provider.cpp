/*
 * Lets the desktop read pasteboard data from a provider living in a connected process:
 * provide_data opens a request id on the owning connection's ProviderRequests, pushes it to that
 * process, and waits up to its timeout for the connection to answer it. Closing the requests wakes
 * every waiter at once. When the desktop drops the provider, its registry entry is removed and a
 * release notice is queued on the main run loop.
 */
#include "remote_provider.h"

#include "handlers.h"
#include "platform/run_loop.h"

namespace desktop_sim {

uint64_t ProviderRequests::open() {
  std::lock_guard lock(mutex_);
  // Once closed, no request opens; ids otherwise start at 1, so 0 signals failure to the caller.
  if (closed_) return 0;
  uint64_t request = ++next_;
  // Inserts an empty slot, marking the request open but not yet answered.
  pending_[request];
  return request;
}

std::optional<platform::Bytes> ProviderRequests::await(uint64_t request,
                                                       std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  auto it = pending_.find(request);
  if (it == pending_.end()) return std::nullopt;
  answered_.wait_for(lock, timeout, [&] { return it->second.has_value() || closed_; });
  // A request that was never answered, was woken by close, or was answered without data gives
  // nothing here.
  std::optional<platform::Bytes> data = it->second.value_or(std::nullopt);
  // Erasing the entry makes a late answer to this id return false.
  pending_.erase(it);
  return data;
}

bool ProviderRequests::answer(uint64_t request, std::optional<platform::Bytes> data) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(request);
  // A second answer to the same id is refused.
  if (it == pending_.end() || it->second) return false;
  it->second = std::move(data);
  answered_.notify_all();
  return true;
}

void ProviderRequests::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  answered_.notify_all();
}

RemoteProvider::~RemoteProvider() {
  auto owner = owner_.lock();
  if (!owner) return;
  {
    std::lock_guard lock(owner->providers_mutex);
    // The entry is erased only when no live provider still holds it.
    if (auto it = owner->providers.find(id_); it != owner->providers.end() && it->second.expired())
      owner->providers.erase(it);
  }
  // The desktop may drop its last reference under its own lock: the notice leaves from the
  // main run loop, after any "finished" notice queued there before it.
  platform::dispatch_async_main([weak = owner_, id = id_] {
    if (auto c = weak.lock()) c->send({{"push", "pasteboard_provider_release"}, {"provider", id}});
  });
}

std::optional<platform::Bytes> RemoteProvider::provide_data(const std::string& type) {
  auto owner = owner_.lock();
  if (!owner) return std::nullopt;
  uint64_t request = owner->provider_requests.open();
  if (request == 0) return std::nullopt;
  if (!owner->send({{"push", "pasteboard_provide"},
                    {"request", request},
                    {"provider", id_},
                    {"type", type}}))
    owner->provider_requests.answer(request, std::nullopt);
  return owner->provider_requests.await(request, timeout_);
}

void RemoteProvider::finished() {
  if (auto owner = owner_.lock()) owner->send({{"push", "pasteboard_finished"}, {"provider", id_}});
}

}  // namespace desktop_sim
