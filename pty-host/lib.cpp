// libpty_host.node: a program on a pseudo-terminal whose output reaches the host as two streams,
// `client` for remote participants and `host` for the local user.
#include <napi.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "pty-host/terminal.h"

namespace pty_host {
namespace {

// Tags that tell our handles from any other external value the host might pass.
constexpr napi_type_tag terminal_tag = {0x7a1c0e5b3f2d4c61, 0x9e8f00d4b7a2c315};
constexpr napi_type_tag worker_tag = {0x2b6d91c47e0f3a58, 0x04c3f7e9a1d6b82f};

constexpr size_t read_buffer_size = 65536;
// How long a reader waits for output before checking whether its program has exited.
constexpr int exit_check_interval_ms = 200;
// How long a reader goes on after its program has exited, while processes the program left
// behind still hold the terminal open.
constexpr auto output_after_exit = std::chrono::seconds(3);
// How long a resize of a filtered terminal judges rows before the redraw it returns; rows left
// are covered for the participants until the reader's next frames have judged them.
constexpr auto resize_judging = std::chrono::milliseconds(40);

using TerminalRef = std::shared_ptr<PtyProcess>;

// Holds a worker thread; released by the host's garbage collector, which detaches it.
struct PtyCallbackHandle {
  std::thread thread;
  ~PtyCallbackHandle() {
    if (thread.joinable()) thread.detach();
  }
};

[[noreturn]] void throw_type_error(Napi::Env env, const std::string& text) {
  throw Napi::TypeError::New(env, text);
}

[[noreturn]] void throw_error(Napi::Env env, const std::string& text) {
  throw Napi::Error::New(env, text);
}

Napi::Value argument(const Napi::CallbackInfo& info, size_t index) {
  if (info.Length() <= index) throw_type_error(info.Env(), "not enough arguments");
  return info[index];
}

Napi::String string_argument(const Napi::CallbackInfo& info, size_t index) {
  Napi::Value value = argument(info, index);
  if (!value.IsString()) throw_type_error(info.Env(), "expected a string");
  return value.As<Napi::String>();
}

Napi::Function function_argument(const Napi::CallbackInfo& info, size_t index) {
  Napi::Value value = argument(info, index);
  if (!value.IsFunction()) throw_type_error(info.Env(), "expected a function");
  return value.As<Napi::Function>();
}

Napi::Number number_argument(const Napi::CallbackInfo& info, size_t index) {
  Napi::Value value = argument(info, index);
  if (!value.IsNumber()) throw_type_error(info.Env(), "expected a number");
  return value.As<Napi::Number>();
}

TerminalRef terminal_argument(const Napi::CallbackInfo& info, size_t index) {
  Napi::Value value = argument(info, index);
  if (!value.IsExternal() || !value.As<Napi::Object>().CheckTypeTag(&terminal_tag)) {
    throw_type_error(info.Env(), "expected a terminal handle");
  }
  return *value.As<Napi::External<TerminalRef>>().Data();
}

// Clamped to 0..65535, fraction dropped, NaN to 0.
uint16_t terminal_dimension(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 65535) return 65535;
  return static_cast<uint16_t>(value);
}

std::vector<std::pair<std::string, std::string>> read_env(Napi::Env env, Napi::Value value) {
  if (!value.IsObject()) throw_error(env, "Unable to parse provided env.");
  Napi::Object object = value.As<Napi::Object>();
  napi_value names_value;
  if (napi_get_all_property_names(
          env, object, napi_key_own_only,
          static_cast<napi_key_filter>(napi_key_enumerable | napi_key_skip_symbols),
          napi_key_numbers_to_strings, &names_value) != napi_ok) {
    throw_error(env, "Unable to get env keys.");
  }
  Napi::Array names(env, names_value);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (uint32_t i = 0; i < names.Length(); ++i) {
    Napi::Value name = names.Get(i);
    if (!name.IsString()) throw_error(env, "Unable to parse provided env key.");
    Napi::Value entry = object.Get(name);
    if (!entry.IsString()) throw_error(env, "Unable to parse provided env value.");
    std::string key = name.As<Napi::String>().Utf8Value();
    std::string text = entry.As<Napi::String>().Utf8Value();
    bool replaced = false;
    for (auto& pair : pairs) {
      if (pair.first == key) {
        pair.second = text;
        replaced = true;
      }
    }
    if (!replaced) pairs.emplace_back(std::move(key), std::move(text));
  }
  return pairs;
}

SpawnOptions read_options(Napi::Env env, Napi::Object options) {
  SpawnOptions result;
  if (auto name = options.Get("name"); name.IsString()) {
    result.term_name = name.As<Napi::String>().Utf8Value();
  }
  if (auto cols = options.Get("cols"); cols.IsNumber()) {
    result.size.cols = terminal_dimension(cols.As<Napi::Number>().DoubleValue());
  }
  if (auto rows = options.Get("rows"); rows.IsNumber()) {
    result.size.rows = terminal_dimension(rows.As<Napi::Number>().DoubleValue());
  }
  if (auto cwd = options.Get("cwd"); cwd.IsString()) {
    result.cwd = cwd.As<Napi::String>().Utf8Value();
  }
  result.env = read_env(env, options.Get("env"));
  if (auto encoding = options.Get("encoding"); encoding.IsString()) {
    result.encoding = encoding.As<Napi::String>().Utf8Value();
  }
  if (auto filter = options.Get("filter_secrets"); filter.IsBoolean()) {
    result.filter_secrets = filter.As<Napi::Boolean>().Value();
  }
  return result;
}

// UTF-16LE code units; unpaired surrogates and a trailing odd byte become U+FFFD.
std::u16string decode_utf16(const std::string& bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2 + 1);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                          (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t unit = units[i];
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;
    } else if (high || low) {
      units[i] = 0xFFFD;
    }
  }
  if (bytes.size() % 2) units.push_back(0xFFFD);
  return units;
}

// V8 replaces every invalid UTF-8 sequence with U+FFFD.
Napi::String decode(Napi::Env env, const std::string& bytes, const std::string& encoding) {
  if (encoding == "utf16") return Napi::String::New(env, decode_utf16(bytes));
  return Napi::String::New(env, bytes.data(), bytes.size());
}

Napi::Value wrap_worker(Napi::Env env, std::thread thread) {
  auto* handle = new PtyCallbackHandle{std::move(thread)};
  auto external = Napi::External<PtyCallbackHandle>::New(
      env, handle, [](Napi::Env, PtyCallbackHandle* h) { delete h; });
  external.TypeTag(&worker_tag);
  return external;
}

Napi::ThreadSafeFunction host_channel(Napi::Env env, Napi::Function callback, const char* name) {
  // Unbounded queue: a worker never waits for the host.
  return Napi::ThreadSafeFunction::New(env, callback, name, 0, 1);
}

std::thread start_worker(Napi::Env env, std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    throw_error(env, std::string("failed to spawn thread: ") + e.what());
  }
}

struct QueuedChunk {
  std::string encoding;
  OutputChunk chunk;
};

// Closed: every holder of the terminal's slave end has closed it; no output can come.
enum class ReadOutcome { Data, Idle, Failed, Closed };

// Waits for output up to the exit-check interval, then reads what is there. A pty hands out at
// most a few KiB per read; what is already waiting is taken in the same chunk, up to the buffer's
// size, so a busy program costs one filter pass per 64 KiB rather than per few KiB. `drained`
// tells whether the read stopped because nothing more was waiting.
ReadOutcome read_some(int fd, std::array<char, read_buffer_size>& buffer, size_t& size,
                      bool& drained, int wait_ms = exit_check_interval_ms) {
  pollfd poller{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&poller, 1, wait_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return ReadOutcome::Idle;
  size = 0;
  drained = false;
  do {
    ssize_t got;
    do {
      got = ready < 0 ? -1 : ::read(fd, buffer.data() + size, buffer.size() - size);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The master end does not block; another reader of it may have taken what was there.
      if (size == 0) return ReadOutcome::Idle;
      drained = true;
      break;
    }
    if (got < 0) {
      if (size > 0) break;  // deliver what was read; the error shows on the next read
      if (errno == EIO) return ReadOutcome::Closed;
      std::printf("Error reading from pty: %s (os error %d)\n", std::strerror(errno), errno);
      std::fflush(stdout);
      return ReadOutcome::Failed;
    }
    if (got == 0) {
      drained = true;
      break;
    }
    size += static_cast<size_t>(got);
    if (size == buffer.size()) break;
    poller.revents = 0;
    drained = !(::poll(&poller, 1, 0) > 0 && (poller.revents & POLLIN));
  } while (!drained);
  return ReadOutcome::Data;
}

// Takes what is already waiting on the pty into a spare buffer on a thread of its own, so that
// while output floods a filtered terminal the next piece is read (each 4 KiB of it waits for the
// kernel's tty worker) while the reader filters the last one. It never waits for output to
// arrive, and a keystroke's echo never goes through it.
class ReadAhead {
 public:
  using Buffer = std::array<char, read_buffer_size>;
  struct Piece {
    ReadOutcome outcome = ReadOutcome::Idle;
    size_t size = 0;
    bool drained = true;
  };

  explicit ReadAhead(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~ReadAhead() {
    {
      std::lock_guard guard(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  void start(Buffer& into) {
    {
      std::lock_guard guard(mutex_);
      into_ = &into;
      state_ = State::Reading;
    }
    changed_.notify_all();
  }
  // Whether a piece was started and not yet finished.
  bool reading() {
    std::lock_guard guard(mutex_);
    return state_ != State::Free;
  }
  // The piece the last `start` took; waits for it.
  Piece finish() {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [this] { return state_ == State::Done; });
    state_ = State::Free;
    return piece_;
  }

 private:
  enum class State : uint8_t { Free, Reading, Done };

  void run() {
    std::unique_lock guard(mutex_);
    for (;;) {
      changed_.wait(guard, [this] { return quit_ || state_ == State::Reading; });
      if (quit_) return;
      Buffer& into = *into_;
      guard.unlock();
      Piece piece;
      piece.outcome = read_some(fd_, into, piece.size, piece.drained, 0);
      guard.lock();
      piece_ = piece;
      state_ = State::Done;
      changed_.notify_all();
    }
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Free;
  Buffer* into_ = nullptr;
  Piece piece_;
  bool quit_ = false;
  std::thread thread_;  // last: starts once the rest is in place
};

// Whether a reader should go on, by whether the program has exited: until it has, and after
// that, while the processes it left behind still hold the terminal, for a bounded time. The
// first call that sees the exit lets go of the terminal's own slave end, so that the reader
// sees the end of output once the last holder has closed it. A program ended by `stop` is not
// waited for: the terminal stays open, and a reader ends when it sees the exit.
class ExitWatch {
 public:
  explicit ExitWatch(PtyProcess& terminal) : terminal_(terminal) {}

  bool keep_reading() {
    const auto now = std::chrono::steady_clock::now();
    last_check_ = now;
    if (!exited_at_) {
      std::lock_guard guard(terminal_.lock);
      auto exited = terminal_.child().try_wait();
      if (!exited) return false;
      if (!*exited) return true;
      if (terminal_.stop_count > 0) return false;
      exited_at_ = now;
      terminal_.release_slave();
    }
    return now - *exited_at_ < output_after_exit;
  }
  // While output keeps coming the exit is looked for as often as when it pauses.
  bool due() const {
    return std::chrono::steady_clock::now() - last_check_ >=
           std::chrono::milliseconds(exit_check_interval_ms);
  }

 private:
  PtyProcess& terminal_;
  std::optional<std::chrono::steady_clock::time_point> exited_at_;
  std::chrono::steady_clock::time_point last_check_ = std::chrono::steady_clock::now();
};

// Reads the program's output until `stop`, a read error, or the end of output: every holder of
// the terminal has closed it after the program exited, or the time after the exit is up.
void run_reader(TerminalRef terminal, Napi::ThreadSafeFunction channel) {
  UniqueFd reader;
  std::string encoding;
  uint64_t started_after_stops;
  {
    std::lock_guard guard(terminal->lock);
    terminal->running = true;
    started_after_stops = terminal->stop_count;
    auto cloned = terminal->pty().clone_reader();
    if (!cloned) {
      std::fprintf(stderr, "Unable to clone reader for pty.: %s\n", cloned.error_message().c_str());
      channel.Release();
      return;
    }
    reader = std::move(*cloned);
    encoding = terminal->encoding;
  }
  // Two buffers: the piece being filtered is in `buffers[current]`, a read ahead fills the other.
  std::array<ReadAhead::Buffer, 2> buffers;
  int current = 0;
  std::optional<ReadAhead> ahead;
  if (terminal->filter) {
    try {
      ahead.emplace(reader.get());
    } catch (const std::system_error&) {
      // Without a thread to spare, the reader reads everything itself.
    }
  }
  // Takes the piece read ahead, if one is being read: then it is the current one.
  auto take_read_ahead = [&](size_t& size, bool& drained) -> ReadOutcome {
    if (!ahead || !ahead->reading()) return ReadOutcome::Idle;
    const ReadAhead::Piece piece = ahead->finish();
    if (piece.outcome == ReadOutcome::Idle) return ReadOutcome::Idle;
    current = 1 - current;
    size = piece.size;
    drained = piece.drained;
    return piece.outcome;
  };
  FramePacer pacer;
  ExitWatch exit_watch(*terminal);
  for (;;) {
    {
      std::lock_guard guard(terminal->lock);
      if (!terminal->running || terminal->stop_count != started_after_stops) break;
    }
    // Rows the last frame had no time to judge are judged by frames of their own when no output
    // comes.
    const bool judging = terminal->filter && [&] {
      std::lock_guard guard(terminal->lock);
      return terminal->filter->judging();
    }();
    size_t size = 0;
    bool drained = false;
    ReadOutcome outcome = take_read_ahead(size, drained);
    if (outcome == ReadOutcome::Idle) {
      outcome = read_some(reader.get(), buffers[current], size, drained,
                          judging ? 0 : exit_check_interval_ms);
    }
    if (outcome == ReadOutcome::Failed || outcome == ReadOutcome::Closed) break;
    if (outcome == ReadOutcome::Idle && !judging) {
      if (!exit_watch.keep_reading()) break;
      continue;
    }
    if (outcome == ReadOutcome::Idle) {
      size = 0;
      drained = true;
    }
    bool read_ended = false;  // while taking a frame: the frame goes out, then stop
    auto filtered = [&]() -> Result<OutputChunk> {
      const std::string_view first(buffers[current].data(), size);
      if (!terminal->filter) {
        std::lock_guard guard(terminal->lock);
        return terminal->filter_output(first);
      }
      // The frame goes on with output that is already waiting. Each piece is filtered after
      // this returns it, so the next one is read ahead meanwhile.
      auto read_waiting = [&](std::chrono::steady_clock::duration wait) -> std::string_view {
        const bool no_wait = wait <= std::chrono::steady_clock::duration{};
        size_t more = 0;
        ReadOutcome waiting = take_read_ahead(more, drained);
        // When the last read has just seen that nothing more was waiting (a keystroke's echo),
        // no second look.
        if (waiting == ReadOutcome::Idle && !(no_wait && drained)) {
          const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
          waiting =
              read_some(reader.get(), buffers[current], more, drained, static_cast<int>(wait_ms));
        }
        read_ended = waiting == ReadOutcome::Failed || waiting == ReadOutcome::Closed;
        if (waiting != ReadOutcome::Data) return {};
        if (ahead) ahead->start(buffers[1 - current]);
        return std::string_view(buffers[current].data(), more);
      };
      auto frame = filter_frame(*terminal->filter, terminal->lock, first, read_waiting, pacer);
      if (!frame) return frame.error();
      return OutputChunk{std::move(frame->client), std::move(frame->host)};
    }();
    if (!filtered) {
      std::fprintf(stderr, "%s\n", filtered.error_message().c_str());
      break;
    }
    const bool nothing_to_send =
        size == 0 && filtered->client.empty() && filtered->host.empty();  // judging, no change
    if (nothing_to_send) continue;
    auto* queued = new QueuedChunk{encoding, std::move(*filtered)};
    napi_status status = channel.NonBlockingCall(
        queued, [](Napi::Env env, Napi::Function callback, QueuedChunk* chunk) {
          std::unique_ptr<QueuedChunk> owned(chunk);
          if (!env) return;
          callback.Call(env.Undefined(), {decode(env, owned->chunk.client, owned->encoding),
                                          decode(env, owned->chunk.host, owned->encoding)});
        });
    if (status != napi_ok) {
      delete queued;
      break;
    }
    if (read_ended) break;
    if (exit_watch.due() && !exit_watch.keep_reading()) break;
  }
  channel.Release();
}

void run_exit_watcher(TerminalRef terminal, Napi::ThreadSafeFunction channel) {
  for (;;) {
    Result<bool> exited = [&] {
      std::lock_guard guard(terminal->lock);
      return terminal->child().try_wait();
    }();
    if (!exited) break;
    if (*exited) {
      channel.NonBlockingCall([](Napi::Env env, Napi::Function callback) {
        if (env) callback.Call(env.Undefined(), {});
      });
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  channel.Release();
}

Napi::Value Spawn(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::string file = string_argument(info, 0).Utf8Value();
  Napi::Value args_value = argument(info, 1);
  if (!args_value.IsArray()) throw_type_error(env, "expected an array");
  Napi::Value options_value = argument(info, 2);
  if (!options_value.IsObject()) throw_type_error(env, "expected an object");

  Napi::Array args_array = args_value.As<Napi::Array>();
  std::vector<std::string> args;
  for (uint32_t i = 0; i < args_array.Length(); ++i) {
    Napi::Value arg = args_array.Get(i);
    if (!arg.IsString()) throw_error(env, "args element " + std::to_string(i) + " is not a string");
    args.push_back(arg.As<Napi::String>().Utf8Value());
  }
  SpawnOptions options = read_options(env, options_value.As<Napi::Object>());

  auto terminal = PtyProcess::spawn(file, args, options);
  if (!terminal) throw_error(env, terminal.error_message());
  // The garbage collector is told what a terminal holds, so that terminals the host let go of
  // are collected as soon as their memory, not their small handles, asks for it.
  (*terminal)->held_memory = (*terminal)->memory_estimate(options.size);
  Napi::MemoryManagement::AdjustExternalMemory(env, (*terminal)->held_memory);
  auto external = Napi::External<TerminalRef>::New(
      env, new TerminalRef(std::move(*terminal)), [](Napi::Env env, TerminalRef* ref) {
        Napi::MemoryManagement::AdjustExternalMemory(env, -(*ref)->held_memory);
        delete ref;
      });
  external.TypeTag(&terminal_tag);
  return external;
}

Napi::Value OnData(const Napi::CallbackInfo& info) {
  TerminalRef terminal = terminal_argument(info, 0);
  auto channel = host_channel(info.Env(), function_argument(info, 1), "pty_host onData");
  std::thread thread;
  try {
    thread = start_worker(info.Env(), [terminal, channel] { run_reader(terminal, channel); });
  } catch (...) {
    channel.Release();
    throw;
  }
  return wrap_worker(info.Env(), std::move(thread));
}

Napi::Value Write(const Napi::CallbackInfo& info) {
  TerminalRef terminal = terminal_argument(info, 0);
  std::string data = string_argument(info, 1).Utf8Value();
  if (auto written = terminal->write(data); !written) {
    throw_error(info.Env(), "Unable to write to pty.: " + written.error_message());
  }
  return info.Env().Undefined();
}

Napi::Value Stop(const Napi::CallbackInfo& info) {
  TerminalRef terminal = terminal_argument(info, 0);
  std::lock_guard guard(terminal->lock);
  if (auto killed = terminal->child().kill(); !killed) {
    throw_error(info.Env(), "failed to kill the terminal's program: " + killed.error_message());
  }
  terminal->running = false;
  ++terminal->stop_count;
  return info.Env().Undefined();
}

Napi::Value OnExit(const Napi::CallbackInfo& info) {
  TerminalRef terminal = terminal_argument(info, 0);
  auto channel = host_channel(info.Env(), function_argument(info, 1), "pty_host onExit");
  std::thread thread;
  try {
    thread = start_worker(info.Env(), [terminal, channel] { run_exit_watcher(terminal, channel); });
  } catch (...) {
    channel.Release();
    throw;
  }
  return wrap_worker(info.Env(), std::move(thread));
}

Napi::Value Resize(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  TerminalRef terminal = terminal_argument(info, 0);
  TerminalSize size;
  size.cols = terminal_dimension(number_argument(info, 1).DoubleValue());
  size.rows = terminal_dimension(number_argument(info, 2).DoubleValue());

  std::lock_guard guard(terminal->lock);
  if (auto resized = terminal->pty().resize(size); !resized) {
    throw_error(env, "Unable to resize pty.: " + resized.error_message());
  }
  const int64_t held = terminal->memory_estimate(size);
  Napi::MemoryManagement::AdjustExternalMemory(env, held - terminal->held_memory);
  terminal->held_memory = held;
  Napi::Object result = Napi::Object::New(env);
  if (terminal->filter) {
    auto states = terminal->filter->resize(size.rows, size.cols,
                                           std::chrono::steady_clock::now() + resize_judging);
    // The local view's scrollback stays: it reflows it itself.
    std::string host = "\x1b[2J\x1b[H" + states.host;
    const std::string& client = states.client;
    if (napi_set_named_property(env, result, "client", decode(env, client, "utf8")) != napi_ok) {
      throw_error(env, "Unable to set client on resize result.");
    }
    if (napi_set_named_property(env, result, "host", decode(env, host, "utf8")) != napi_ok) {
      throw_error(env, "Unable to set host on resize result.");
    }
  }
  return result;
}

Napi::Value GetIFrameData(const Napi::CallbackInfo& info) {
  TerminalRef terminal = terminal_argument(info, 0);
  std::lock_guard guard(terminal->lock);
  if (!terminal->filter) throw_error(info.Env(), "get_iframe_data - filter not defined");
  return decode(info.Env(), terminal->filter->client_formatted_state(), "utf8");
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("spawn", Napi::Function::New(env, Spawn, "spawn"));
  exports.Set("onData", Napi::Function::New(env, OnData, "onData"));
  exports.Set("write", Napi::Function::New(env, Write, "write"));
  exports.Set("stop", Napi::Function::New(env, Stop, "stop"));
  exports.Set("onExit", Napi::Function::New(env, OnExit, "onExit"));
  exports.Set("resize", Napi::Function::New(env, Resize, "resize"));
  exports.Set("getIFrameData", Napi::Function::New(env, GetIFrameData, "getIFrameData"));
  return exports;
}

}  // namespace
}  // namespace pty_host

Napi::Object InitPtyHost(Napi::Env env, Napi::Object exports) {
  return pty_host::Init(env, exports);
}

NODE_API_MODULE(pty_host, InitPtyHost)
