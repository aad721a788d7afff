/*
 * Routes the media libraries' log callback and the program's own messages to one handler. The
 * library callback records the last error-level line per thread whatever the threshold, drops
 * messages above the atomic threshold, prefixes new lines with "[name @ context]", and gathers
 * text in a thread-local buffer until newlines complete it. Log filters the program's messages
 * against the logger's level. Deliver copies the handler under lock_ and calls it outside the
 * lock, directly or through CallInMainThread. Logger() returns the registered logger, or creates
 * and owns one when none is registered.
 */
#include "media/engine_log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <strings.h>
#include <vector>

#include "media/av_entries.h"
#include "media/dispatcher.h"

namespace zelvo {

namespace {

// Mirrors the library level that ApplyLevel last set, read without locking by the callback.
// AV_LOG_INFO (32) maps to llInfo, so a logger made before any ApplyLevel starts at llInfo.
std::atomic<int> g_threshold{AV_LOG_INFO};

std::mutex g_singletonLock;
EngineLog* g_instance = nullptr;             // guarded by g_singletonLock; not owning
std::unique_ptr<EngineLog> g_ownedInstance;  // the logger Logger() created, if it did

// The kernel's thread id (gettid), truncated to 32 bits for LogInfo.
std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

// The unfinished line of the calling thread.
thread_local std::string t_pending;
// The libraries' last error-level line in the calling thread, whatever the
// level lets through ("name: text").
thread_local std::string t_lastError;

// Library warnings that state a choice the output format's settings made on
// purpose (the iPod formats' .mp4 extension), which the user cannot act on:
// logged as verbose.
bool IsFormatsOwnChoice(const char* format) {
  static const char* const kChoices[] = {"extension is not .m4a nor .m4v"};
  for (const char* choice : kChoices)
    if (format && std::strstr(format, choice)) return true;
  return false;
}

}  // namespace

// Example: 24 gives 24 / 8 + 1 = 4, llWarning; 31 gives 4 as well; -8 gives llQuiet; 56 gives
// llDebug.
LogLevel LibraryLevelToLogLevel(int n) {
  if (n < 0) return LogLevel::llQuiet;
  if (n >= 48) return LogLevel::llDebug;
  return static_cast<LogLevel>(n / 8 + 1);
}

// Inverse for multiples of 8: llQuiet gives -8, llWarning 24, llDebug 48.
int LogLevelToLibraryLevel(LogLevel v) { return (static_cast<int>(v) - 1) * 8; }

EngineLog::EngineLog() : level_(LibraryLevelToLogLevel(g_threshold.load())) {
  std::lock_guard<std::mutex> guard(g_singletonLock);
  // Registration happens under the lock, so of two constructors racing only one registers and the
  // other throws.
  if (g_instance != nullptr) throw std::logic_error("Allow creating only one instance of TEngineLog.");
  g_instance = this;
}

EngineLog::~EngineLog() {
  std::lock_guard<std::mutex> guard(g_singletonLock);
  // Only the registered logger clears the registration; a rejected second instance never
  // registered.
  if (g_instance == this) g_instance = nullptr;
}

EngineLog& EngineLog::Logger() {
  static std::mutex createLock;  // serialises creation; the constructor registers itself
  // createLock spans the check and the creation, so two first callers cannot both construct (the
  // second would throw). The inner scope releases g_singletonLock before make_unique because the
  // constructor takes that non-recursive mutex itself.
  std::lock_guard<std::mutex> creating(createLock);
  {
    std::lock_guard<std::mutex> guard(g_singletonLock);
    if (g_instance != nullptr) return *g_instance;
  }
  g_ownedInstance = std::make_unique<EngineLog>();
  return *g_ownedInstance;
}

void EngineLog::AttachLibraryLog() {
  if (lib::avutil.av_log_set_callback == nullptr) return;
  lib::avutil.av_log_set_callback(&EngineLog::LibraryCallback);
  ApplyLevel();
}

void EngineLog::DetachLibraryLog() {
  if (lib::avutil.av_log_set_callback && lib::avutil.av_log_default_callback)
    lib::avutil.av_log_set_callback(lib::avutil.av_log_default_callback);
}

void EngineLog::ApplyLevel() {
  if (lib::avutil.av_log_set_level == nullptr) return;
  int n = LogLevelToLibraryLevel(Level());
  // The callback's own threshold is updated together with the library's level, so both filter at
  // the same number.
  g_threshold = n;
  lib::avutil.av_log_set_level(n);
}

LogLevel EngineLog::Level() const {
  std::lock_guard<std::mutex> guard(lock_);
  return level_;
}

void EngineLog::SetLogLevel(LogLevel v) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // An unchanged level returns before ApplyLevel touches the library.
    if (v == level_) return;
    level_ = v;
  }
  ApplyLevel();
}

void EngineLog::SetLogLevelByName(const std::string& name) {
  static const struct { const char* name; int level; } kNames[] = {
      {"quiet", -8}, {"panic", 0}, {"fatal", 8}, {"error", 16},
      {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48},
  };
  for (const auto& n : kNames) {
    if (strcasecmp(n.name, name.c_str()) == 0) {
      SetLogLevel(LibraryLevelToLogLevel(n.level));
      return;
    }
  }
  // Decimal fallback: "24" gives llWarning; "24x" stops at 2 of 3 characters and throws; "" or an
  // out-of-range number makes stoi throw, leaving used at 0, which also throws.
  size_t used = 0;
  int level = 0;
  try {
    level = std::stoi(name, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != name.size())
    throw std::invalid_argument("'" + name + "' is not a valid integer value");
  SetLogLevel(LibraryLevelToLogLevel(level));
}

void EngineLog::SetOnLog(LogEvent handler) {
  std::lock_guard<std::mutex> guard(lock_);
  onLog_ = std::move(handler);
}

int EngineLog::LibraryThreshold() { return g_threshold.load(); }

// A copy of the calling thread's value; other threads' errors are not seen.
std::string EngineLog::LastLibraryError() { return t_lastError; }

void EngineLog::ClearLastLibraryError() { t_lastError.clear(); }

void EngineLog::LibraryCallback(void* context, int level, const char* format, va_list args) {
  // The library packs extra bits above the low byte of the level; only the low byte is compared
  // below.
  if (level >= 0) level &= 0xff;  // strip the colour bits
  if (level == AV_LOG_WARNING && IsFormatsOwnChoice(format)) level = AV_LOG_VERBOSE;
  if (level <= AV_LOG_ERROR) {
    const AVClass* cls = context ? *static_cast<const AVClass* const*>(context) : nullptr;
    const char* name = (cls && cls->item_name) ? cls->item_name(context) : nullptr;
    // va_copy because args is formatted again below for the delivered line; texts over 1023
    // characters are cut.
    char text[1024] = "";
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    if (!line.empty()) t_lastError = name ? std::string(name) + ": " + line : line;
  }
  // Higher library numbers are more verbose, so anything above the threshold is dropped here,
  // after the error capture.
  if (level > g_threshold.load()) return;

  char prefix[256] = "";
  if (context != nullptr) {
    const AVClass* cls = *static_cast<const AVClass* const*>(context);
    const char* name = (cls && cls->item_name) ? cls->item_name(context) : "NULL";
    std::snprintf(prefix, sizeof prefix, "[%s @ %p]", name ? name : "NULL", context);
  }
  char message[2048] = {0};
  std::vsnprintf(message, sizeof message, format, args);

  // Only the start of a line gets the prefix; later fragments of the same line are appended bare.
  if (t_pending.empty()) {
    t_pending = prefix;
  }
  t_pending += message;

  std::vector<std::string> lines;
  // Each complete line is taken out; text after the last newline waits for the next call. "[x @
  // p]abc\ndef" delivers "[x @ p]abc" and keeps "def".
  for (size_t lf; (lf = t_pending.find('\n')) != std::string::npos;) {
    lines.push_back(t_pending.substr(0, lf));
    t_pending.erase(0, lf + 1);
  }
  if (lines.empty()) return;
  EngineLog& log = Logger();
  // Every line takes this call's level, even text gathered from earlier fragments.
  for (const std::string& line : lines) log.Deliver(&log, LibraryLevelToLogLevel(level), line);
}

void EngineLog::Log(const void* sender, LogLevel level, const std::string& message) {
  LogLevel current = Level();
  // Verbose messages pass at any level but quiet. With llWarning set, llVerbose passes and llDebug
  // does not.
  bool pass = current >= level || (level == LogLevel::llVerbose && current != LogLevel::llQuiet);
  if (pass) Deliver(sender, level, message);
}

void EngineLog::LogFmt(const void* sender, LogLevel level, const char* format, ...) {
  char message[2048] = {0};
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  Log(sender, level, message);
}

// The handler is copied under lock_ and called outside it, so a handler that calls SetOnLog or
// Level does not deadlock on that non-recursive mutex.
void EngineLog::Deliver(const void* sender, LogLevel level, const std::string& message) {
  LogEvent handler;
  {
    std::lock_guard<std::mutex> guard(lock_);
    handler = onLog_;
  }
  if (!handler) return;
  LogInfo info{sender, CurrentThreadId(), level, message};
  auto call = [&] { handler(info.Sender, info.ThreadID, info.Level, info.LogMsg); };
  if (triggerInMainThread_) CallInMainThread(call);
  else call();
}

}  // namespace zelvo
