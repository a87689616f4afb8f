/*
 * Turns a panic into a JSON report, keeps it in a private spool directory and hands it to a
 * background thread that POSTs it with libcurl. Client::start checks the endpoint and initializes
 * curl globally before the private constructor prepares the spool, opens an unbounded channel,
 * queues reports left by earlier runs and starts the sender thread. capture_panic builds the
 * report from the panic info and the breadcrumbs, writes it aside, renames it into the spool and
 * sends it down the same channel. The sender deletes a spooled file only after a 2xx response, and
 * the destructor releases the sending end before joining that thread.
 */
#include "plugin/crash_report.h"

#include <curl/curl.h>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <vector>

#include "plugin/threads.h"

namespace trellune_native_plugin::crash_report {
namespace {

constexpr std::string_view log_target = "trellune_native_plugin::crash_report";

namespace fs = std::filesystem;
namespace log = trellune_shared::log;
using ordered_json = nlohmann::ordered_json;

// A connection gets 10 seconds and the whole transfer 30, which bounds how long one report can
// hold the sender thread.
constexpr long connect_timeout_seconds = 10;
constexpr long send_timeout_seconds = 30;

std::string utc_timestamp(
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) {
  // Milliseconds past the whole second: 5123 ms since the epoch gives 123, printed after the
  // floored seconds as ".123".
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // Flooring to seconds keeps fractional digits out of the chrono format, since the milliseconds
  // are added separately and zero-padded to three digits (7 becomes "007").
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", std::chrono::floor<std::chrono::seconds>(now),
                     millis);
}

std::string new_event_id() {
  std::random_device random;
  // Four random_device draws, each padded to at least eight hex digits, give a 32-character id
  // when unsigned int is 32 bits.
  return fmt::format("{:08x}{:08x}{:08x}{:08x}", random(), random(), random(), random());
}

ordered_json field_json(const log::FieldValue& value) {
  return std::visit(
      [](const auto& v) -> ordered_json {
        // Debug-formatted values go into the JSON as their text; every other alternative is
        // converted by nlohmann directly.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, log::DebugValue>) {
          return v.text;
        } else {
          return v;
        }
      },
      value);
}

std::string demangled(const std::string& symbol) {
  // "module(mangled+0x1f) [0x...]": demangle the part between '(' and '+'.
  size_t open = symbol.find('(');
  // Searching for '+' from the '(' onward keeps a '+' in the module path before it from being
  // taken.
  size_t plus = symbol.find('+', open == std::string::npos ? 0 : open);
  // With no '(' or '+', or an empty name between them as in "module(+0x1f)", the line is returned
  // unchanged.
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return symbol;
  std::string mangled = symbol.substr(open + 1, plus - open - 1);
  int status = 0;
  // A non-zero status means the text is not a valid mangled name; on success the name is malloc'd
  // and freed below.
  char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !name) return symbol;
  // "lib(_Z3foov+0x10) [0x1]" becomes "lib(foo()+0x10) [0x1]": the part up to '(', the demangled
  // name, then everything from '+'.
  std::string out = symbol.substr(0, open + 1) + name + symbol.substr(plus);
  std::free(name);
  return out;
}

ordered_json stack_trace(const std::vector<void*>& frames) {
  ordered_json trace = ordered_json::array();
  if (frames.empty()) return trace;
  // backtrace_symbols returns one malloc'd block holding every string, so a single free releases
  // it; when it returns null, each frame is printed as its raw address.
  char** symbols = backtrace_symbols(frames.data(), static_cast<int>(frames.size()));
  for (size_t i = 0; i < frames.size(); ++i) {
    trace.push_back(symbols ? demangled(symbols[i]) : fmt::format("{}", frames[i]));
  }
  std::free(symbols);
  return trace;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened yields no characters, so the result is an empty string.
  text << in.rdbuf();
  return text.str();
}

std::string process_name() {
  std::string name = read_text("/proc/self/comm");
  // The process name file ends with a newline, which would otherwise end up inside the report's
  // name field.
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
    name.pop_back();
  return name;
}

// A private folder: created 0700 when missing, refused when it is a link or someone else's.
bool prepare_private_dir(const fs::path& dir) {
  std::error_code error;
  // Creation errors are ignored because the lstat check below decides whether the folder can be
  // used.
  fs::create_directories(dir, error);
  struct stat info {};
  // lstat does not follow links, so a symbolic link fails S_ISDIR; the folder must also belong to
  // the effective user.
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    return false;
  }
  // The mode is narrowed to 0700 even when the folder already existed with wider permissions.
  return chmod(dir.c_str(), 0700) == 0;
}

// The error text on failure; the caller removes what was written.
std::optional<std::string> write_private_file(const fs::path& path, const std::string& text,
                                              WriteCall write_call) {
  // O_EXCL fails when the file already exists, including a leftover partial file from an earlier
  // attempt; new files get mode 0600.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  std::optional<std::string> failure;
  size_t written = 0;
  // Loops because write may store only part of the buffer; an EINTR failure retries the same
  // range, and a zero return is a failure so the loop cannot spin.
  while (written < text.size() && !failure) {
    ssize_t n = write_call(fd, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n == 0) {
      failure = "nothing written";
    } else if (errno != EINTR) {
      failure = std::strerror(errno);
    }
  }
  // Flushed to disk before closing so that the rename in spool publishes a complete file.
  if (!failure && fsync(fd) != 0) failure = std::strerror(errno);
  // A close error is reported only when nothing earlier failed, so the first error text is the one
  // kept.
  if (close(fd) != 0 && !failure) failure = std::strerror(errno);
  return failure;
}

size_t discard_body(char*, size_t size, size_t count, void*) {
  // Returning the full size tells libcurl the response body was consumed; without this callback
  // libcurl writes the body to standard output.
  return size * count;
}

// POSTs the report; the error text on failure.
std::optional<std::string> post_report(const std::string& endpoint, const std::string& body) {
  CURL* curl = curl_easy_init();
  if (!curl) return "curl_easy_init failed";
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, endpoint.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which matters because this runs on a worker
  // thread of a larger process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, send_timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "trellune-native-plugin-crash-reporter");
  // libcurl does not copy these fields, so body must stay alive through curl_easy_perform, which
  // it does as the caller's reference.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // The status stays 0 when no response arrived; it is only consulted after the transfer code is
  // known to be CURLE_OK.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return std::string(curl_easy_strerror(code));
  // Anything outside 200-299, redirects included, counts as a failure, so the spooled copy is
  // kept.
  if (status < 200 || status >= 300) return fmt::format("HTTP status {}", status);
  return std::nullopt;
}

void send_pending(trellune_shared::Receiver<Client::Pending> queue, std::string endpoint) {
  // Runs on the sender thread and handles one report at a time, in the order they were queued.
  while (auto pending = queue.recv()) {
    if (auto error = post_report(endpoint, pending->body)) {
      TLOG_WARN("crash report {} not sent: {}", pending->event_id, *error)
          .field("kept", pending->spooled.has_value());
      // A failed report is not retried in this run; its spool file, if any, stays for the next
      // start.
      continue;
    }
    if (pending->spooled) {
      std::error_code ignored;
      // The spool file is removed only after a successful POST, and a removal error is ignored.
      fs::remove(*pending->spooled, ignored);
    }
    TLOG_INFO("crash report {} sent", pending->event_id);
  }
}

// Set by install_terminate_handler and called after the report so any earlier handler still runs.
std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
  std::exception_ptr failure = std::current_exception();
  // An active exception supplies its own panic info; otherwise the info is captured here with a
  // fixed message and no location.
  PanicInfo info = failure
                       ? panic_info_from(failure)
                       : capture_panic_info("terminate called without an active exception", "", 0);
  // Printed to standard error before reporting, so the message survives even if reporting fails.
  std::fprintf(stderr, "Panic: %s\n", panic_debug_form(info).c_str());
  report_panic(info);
  if (previous_terminate) previous_terminate();
  // Reached when there is no earlier handler or when it returns, so the function never returns.
  std::abort();
}

}  // namespace

Options options_from_environment() {
  Options options;
  const char* url = std::getenv("TRELLUNE_CRASH_REPORT_URL");
  // A set but empty TRELLUNE_CRASH_REPORT_URL gives an empty endpoint, which turns reporting off.
  options.endpoint = url ? url : std::string(default_endpoint);
  // An empty TRELLUNE_CRASH_REPORT_DIR counts as unset and falls through to HOME.
  if (const char* dir = std::getenv("TRELLUNE_CRASH_REPORT_DIR"); dir && *dir) {
    options.spool_dir = dir;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    options.spool_dir = fs::path(home) / "Library/Application Support/Trellune/crash-reports";
  } else {
    // The effective user id in the name keeps users who share the temporary directory apart.
    options.spool_dir =
        fs::temp_directory_path() / fmt::format("trellune-crash-reports-{}", geteuid());
  }
  return options;
}

void Breadcrumbs::record(const log::Event& event) {
  // A capacity of zero keeps no breadcrumbs and skips the copy.
  if (capacity_ == 0) return;
  // The crumb is built before taking the lock, so the lock covers only the deque change.
  Crumb crumb{std::chrono::system_clock::now(), event.metadata.level,
              std::string(event.metadata.target), event.fields};
  std::lock_guard lock(mutex_);
  // At capacity the oldest is dropped first: with capacity 100, the 101st event evicts the first.
  if (crumbs_.size() == capacity_) crumbs_.pop_front();
  crumbs_.push_back(std::move(crumb));
}

std::string Breadcrumbs::json_array() const {
  std::deque<Crumb> crumbs;
  {
    std::lock_guard lock(mutex_);
    // The crumbs are copied under the lock and the JSON is built outside it, so recording is not
    // held up by formatting.
    crumbs = crumbs_;
  }
  ordered_json array = ordered_json::array();
  for (const Crumb& crumb : crumbs) {
    ordered_json entry;
    entry["timestamp"] = utc_timestamp(crumb.when);
    entry["level"] = std::string(log::level_name(crumb.level));
    entry["category"] = crumb.target;
    entry["message"] = "";
    ordered_json data = ordered_json::object();
    for (const auto& field : crumb.fields) {
      // A field named "message" fills the entry's message; every other field goes under data,
      // where a repeated name keeps its last value.
      if (field.name == "message") {
        entry["message"] = field_json(field.value);
      } else {
        data[field.name] = field_json(field.value);
      }
    }
    entry["data"] = std::move(data);
    array.push_back(std::move(entry));
  }
  // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing while a panic is being
  // reported.
  return array.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string build_report(const PanicInfo& info, const std::string& event_id,
                         const std::string& breadcrumbs_json) {
  ordered_json report;
  report["event_id"] = event_id;
  report["timestamp"] = utc_timestamp();
  report["level"] = "fatal";
  report["message"] = info.message;
  // An empty file name gives a JSON null location rather than ":0".
  report["location"] = info.file.empty() ? ordered_json(nullptr)
                                         : ordered_json(fmt::format("{}:{}", info.file, info.line));
  report["thread"] = info.thread;
  report["stacktrace"] = stack_trace(info.frames);
  std::error_code ignored;
  report["process"] = {
      {"pid", getpid()},
      {"name", process_name()},
      {"executable", fs::read_symlink("/proc/self/exe", ignored).string()},
  };
  // Parsed with exceptions off, so malformed breadcrumb text does not throw here.
  report["breadcrumbs"] = ordered_json::parse(breadcrumbs_json, nullptr, false);
  return report.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

trellune_shared::Result<std::unique_ptr<Client>> Client::start(Options options) {
  const std::string& endpoint = options.endpoint;
  // An empty endpoint passes this check and yields a client with reporting off.
  if (!endpoint.empty() && !endpoint.starts_with("http://") && !endpoint.starts_with("https://")) {
    return trellune_shared::make_error(
        fmt::format("crash report endpoint is not an http or https address: {:?}", endpoint));
  }
  // Global curl setup happens here, before the constructor starts the sender thread that uses
  // curl.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The constructor is private, so the object is created with new rather than make_unique.
  return std::unique_ptr<Client>(new Client(std::move(options)));
}

Client::Client(Options options)
    : options_(std::move(options)), breadcrumbs_(options_.max_breadcrumbs) {
  // With reporting off, no spool, channel or thread is set up, and the destructor has nothing to
  // join.
  if (!enabled()) return;
  spool_usable_ = prepare_private_dir(options_.spool_dir);
  if (!spool_usable_) {
    // No subscriber listens yet while the client starts: say it on stderr.
    std::fprintf(stderr,
                 "crash report spool %s is not usable; reports are sent without being kept\n",
                 options_.spool_dir.c_str());
  }
  auto [sender, receiver] = trellune_shared::unbounded<Pending>();
  // The sender must be set before queue_spooled_reports, which sends through it.
  pending_ = std::move(sender);
  queue_spooled_reports();
  // The receiver moves into a shared_ptr captured by the lambda and is moved out once the thread
  // runs; the endpoint is captured by value.
  sender_ = spawn_plugin_thread(
      "crash-report-sender",
      [receiver = std::make_shared<decltype(receiver)>(std::move(receiver)),
       endpoint = options_.endpoint]() mutable { send_pending(std::move(*receiver), endpoint); });
}

Client::~Client() {
  // Releasing the sending end before joining lets the thread's receive loop end; joining first
  // would wait on a channel that still has a sender.
  pending_.reset();
  if (sender_.joinable()) sender_.join();
}

void Client::queue_spooled_reports() {
  if (!spool_usable_) return;
  std::vector<fs::path> reports;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(options_.spool_dir, error)) {
    // Only regular ".json" files count, so "id.json.partial" leftovers, whose extension is
    // ".partial", are skipped.
    if (entry.is_regular_file() && entry.path().extension() == ".json") {
      reports.push_back(entry.path());
    }
  }
  // Sorting by name queues them in capture order, since each id starts with the capture time as 16
  // zero-padded hex digits.
  std::sort(reports.begin(), reports.end());
  for (const auto& path : reports) {
    // The file stem is the event id, and the path is kept so the sender can delete the file once
    // it is sent.
    auto sent = pending_.send(Pending{path.stem().string(), read_text(path), path});
    (void)sent;
  }
}

std::optional<fs::path> Client::spool(const std::string& event_id, const std::string& body) {
  if (!spool_usable_) return std::nullopt;
  // Trimming first leaves room for the report about to be written.
  trim_spool();
  // Written aside and renamed, so a later start never reads half a report.
  fs::path temporary = options_.spool_dir / (event_id + ".json.partial");
  fs::path final_path = options_.spool_dir / (event_id + ".json");
  std::error_code error;
  auto failure = write_private_file(temporary, body, options_.write);
  if (!failure) {
    // The rename stays within one directory, so a reader sees either no report or the whole one.
    fs::rename(temporary, final_path, error);
    if (error) failure = error.message();
  }
  if (!failure) return final_path;
  // Any failure, in writing or in renaming, removes the partial file.
  fs::remove(temporary, error);
  // Said on stderr: the log may be what is failing, and this runs while a panic is reported.
  std::fprintf(stderr,
               "crash report %s could not be kept in %s: %s; it is sent without being kept\n",
               event_id.c_str(), options_.spool_dir.c_str(), failure->c_str());
  return std::nullopt;
}

void Client::trim_spool() {
  std::vector<fs::directory_entry> reports;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(options_.spool_dir, error)) {
    // Every ".json" entry counts here, whatever its type.
    if (entry.path().extension() == ".json") reports.push_back(entry);
  }
  // Below the limit nothing is removed.
  if (reports.size() < max_spooled_reports) return;
  // Oldest modification time first; an entry whose time cannot be read is compared with the error
  // value.
  std::sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) {
    std::error_code ignored;
    return a.last_write_time(ignored) < b.last_write_time(ignored);
  });
  // Removes the oldest until one fewer than the limit remains: with 100 entries and a limit of
  // 100, only i = 0 runs, leaving 99, so the new report brings it back to 100.
  for (size_t i = 0; i + max_spooled_reports <= reports.size(); ++i) {
    fs::remove(reports[i].path(), error);
  }
}

std::optional<std::string> Client::capture_panic(const PanicInfo& info) {
  if (!enabled()) return std::nullopt;
  // Report names sort in capture order, so the next start sends the oldest first.
  std::string event_id = fmt::format(
      "{:016x}-{}", std::chrono::system_clock::now().time_since_epoch().count(), new_event_id());
  std::string body = build_report(info, event_id, breadcrumbs_.json_array());
  // A spool failure still lets the report be sent, just without a kept copy.
  auto spooled = spool(event_id, body);
  // The send result is ignored; the id is returned whether or not the report is sent.
  auto sent = pending_.send(Pending{event_id, std::move(body), std::move(spooled)});
  (void)sent;
  return event_id;
}

void Client::install_terminate_handler() {
  std::terminate_handler current = std::get_terminate();
  // Installing twice would make on_terminate its own previous handler and call itself, so a second
  // call does nothing.
  if (current == on_terminate) return;
  previous_terminate = current;
  std::set_terminate(on_terminate);
}

}  // namespace trellune_native_plugin::crash_report
