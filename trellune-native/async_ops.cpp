/*
 * Runs one window poll off the JavaScript thread and hands its result to the host's callback.
 * queueWindowDataPoll creates and queues an AsyncWindowDataWorker. Its Execute fills the changed
 * and removed lists from the shared WindowMonitor on a worker thread. OnOK, back on the JavaScript
 * thread, turns each entry into an object through windowObject and calls the callback once with
 * the whole array. A failed poll is only logged, and the callback is not called.
 */
#include "async_ops.h"

#include "platform/platform.h"
#include "system_log.h"

namespace trellune_native {

AsyncWindowDataWorker::AsyncWindowDataWorker(Napi::Env env, Napi::Value callback,
                                             WindowMonitor& monitor)
    : Napi::AsyncWorker(env, "AsyncWindowDataWorker"), monitor_(monitor) {
  // Held as a persistent reference so the function lives until OnOK; a non-function leaves
  // callback_ empty, and OnOK then builds the array but calls nothing.
  if (callback.IsFunction()) callback_ = Napi::Persistent(callback.As<Napi::Function>());
}

void AsyncWindowDataWorker::Execute() {
  // Runs on a worker thread, so it touches only the monitor and the two vectors, never JavaScript
  // values; monitor_ is a reference, so the monitor must outlive the queued poll.
  monitor_.getWindowPositions(changed_, removed_);
}

void AsyncWindowDataWorker::OnOK() {
  Napi::Env env = Env();
  Napi::HandleScope scope(env);
  // Changed windows come first, then removed ones, each list in reverse: changed {A, B} and
  // removed {C} give [B, A, C], with only C marked removed.
  auto windows = Napi::Array::New(env, changed_.size() + removed_.size());
  uint32_t index = 0;
  for (auto it = changed_.rbegin(); it != changed_.rend(); ++it)
    windows.Set(index++, windowObject(env, *it, false));
  for (auto it = removed_.rbegin(); it != removed_.rend(); ++it)
    windows.Set(index++, windowObject(env, *it, true));
  if (callback_.IsEmpty()) return;
  callback_.Call({env.Undefined(), windows});
}

void AsyncWindowDataWorker::OnError(const Napi::Error& error) {
  system_log("getWindowVisibleData: poll failed: {}", error.Message());
}

void queueWindowDataPoll(Napi::Env env, Napi::Value callback, WindowMonitor& monitor) {
  // Selected here, on the JS thread: a platform that cannot be selected is this call's thrown
  // Error, not a failure of the poll on the worker thread.
  (void)platform::current();
  // Once Queue succeeds, Node-API owns the worker and deletes it after OnOK or OnError; only a
  // throwing Queue leaves it to be deleted here.
  auto* worker = new AsyncWindowDataWorker(env, callback, monitor);
  try {
    worker->Queue();
  } catch (...) {
    delete worker;
    throw;
  }
}

Napi::Object windowObject(Napi::Env env, const window_monitor_data& data, bool removed) {
  auto object = Napi::Object::New(env);
  object.Set("x", Napi::Number::New(env, data.x));
  object.Set("y", Napi::Number::New(env, data.y));
  object.Set("w", Napi::Number::New(env, data.w));
  object.Set("h", Napi::Number::New(env, data.h));
  object.Set("level", Napi::Number::New(env, data.level));
  object.Set("title", Napi::String::New(env, data.title));
  object.Set("owner", Napi::String::New(env, data.owner));
  object.Set("nativeSubrole", Napi::String::New(env, data.nativeSubrole));
  object.Set("id", Napi::Number::New(env, data.id));
  object.Set("order", Napi::Number::New(env, data.order));
  object.Set("removed", Napi::Boolean::New(env, removed));
  object.Set("pid", Napi::Number::New(env, data.pid));
  object.Set("spaceId", Napi::Number::New(env, data.spaceId));
  object.Set("mainWindow", Napi::Boolean::New(env, data.mainWindow));
  object.Set("missionControl", Napi::Boolean::New(env, data.missionControl));
  object.Set("menuBars", Napi::Number::New(env, data.menuBars));
  object.Set("fullscreen", Napi::Number::New(env, data.fullscreen));
  return object;
}

}  // namespace trellune_native
