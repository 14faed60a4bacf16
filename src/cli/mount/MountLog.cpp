#include "cli/mount/MountLog.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace zrk::cli {
namespace {

constexpr size_t LINE_BYTES = 8192;

// Lines come from the thread that serves requests, from the watcher and from libfuse; each
// one is made in the buffers below, under the mutex, so that none needs memory of its own.
std::mutex g_mutex;
bool g_detached = false;
std::string g_folder;   // set before any thread starts
std::string g_logPath;  // empty: the system log alone
char g_text[LINE_BYTES];
char g_clean[LINE_BYTES];
char g_line[LINE_BYTES + 4096 + 128];  // time, process, folder and the line

// Copies `size` bytes of `text` into g_clean with control bytes shown as "%XX", as every
// other message of zrk shows them, cut where it would not fit.
void Clean(const char* text, size_t size) {
  static const char HEX[] = "0123456789ABCDEF";
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool control = c < 0x20 || c == 0x7F;
    if (n + (control ? 3 : 1) >= sizeof g_clean) break;
    if (control) {
      g_clean[n++] = '%';
      g_clean[n++] = HEX[c >> 4];
      g_clean[n++] = HEX[c & 15];
    } else {
      g_clean[n++] = char(c);
    }
  }
  g_clean[n] = '\0';
}

// Writes all of `size` bytes, or gives up at the first failure.
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

// Appends g_clean to the log file as one line, with the time, this process and the folder.
// The file is opened for each line, so that a file removed or rotated meanwhile is made
// again; one write of a whole line keeps lines of several mounts apart.
void AppendToLogFile() {
  if (g_logPath.empty()) return;
  const int fd = ::open(g_logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  char stamp[64] = "";
  if (::localtime_r(&now.tv_sec, &local))
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S %z", &local);
  int n = std::snprintf(g_line, sizeof g_line, "%s zrk[%d] %s: %s\n", stamp, int(::getpid()),
                        g_folder.c_str(), g_clean);
  if (n > 0) {
    if (size_t(n) >= sizeof g_line) {
      n = int(sizeof g_line - 1);
      g_line[n - 1] = '\n';
    }
    WriteAll(fd, g_line, size_t(n));
  }
  ::close(fd);
}

// Reports `size` bytes of `text`, under the mutex.
void Emit(const char* text, size_t size) {
  while (size > 0 && text[size - 1] == '\n') --size;  // libfuse ends its lines with one
  Clean(text, size);
  if (!g_detached) {
    const int n = std::snprintf(g_line, sizeof g_line, "zrk: %s\n", g_clean);
    if (n > 0) WriteAll(STDERR_FILENO, g_line, std::min(size_t(n), sizeof g_line - 1));
    return;
  }
  const int priority = std::strncmp(g_clean, "note: ", 6) == 0 ? LOG_NOTICE : LOG_ERR;
  ::syslog(priority, "%s: %s", g_folder.c_str(), g_clean);
  AppendToLogFile();
}

// Makes `dir` and the folders above it that are missing, for this user alone.
bool MakeFolders(const std::string& dir) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    struct stat st;
    if (::mkdir(part.c_str(), 0700) != 0 &&
        (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
      return false;
  }
  return true;
}

}  // namespace

std::string MountLogPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/zrk/mount.log";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = h;
  } else {
    passwd entry{}, *found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &entry, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  if (home.empty()) return {};
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/") home.clear();
  return home + "/.local/state/zrk/mount.log";
}

void StartMountLog(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_mutex);
  g_folder = folder;
}

void DetachMountLog() {
  std::string path = MountLogPath();
  if (!path.empty() && !MakeFolders(path.substr(0, path.rfind('/')))) path.clear();
  std::lock_guard<std::mutex> hold(g_mutex);
  g_logPath = std::move(path);
  // The time zone is read now: localtime_r reads it only the first time, and may need memory
  // for it then.
  ::tzset();
  ::openlog("zrk", LOG_PID | LOG_NDELAY, LOG_USER);
  g_detached = true;
}

void MountReport(const char* line) noexcept {
  std::lock_guard<std::mutex> hold(g_mutex);
  Emit(line, std::strlen(line));
}

void MountReport(const std::string& line) noexcept {
  std::lock_guard<std::mutex> hold(g_mutex);
  Emit(line.data(), line.size());
}

void MountReportv(const char* format, va_list args) noexcept {
  std::lock_guard<std::mutex> hold(g_mutex);
  const int n = std::vsnprintf(g_text, sizeof g_text, format, args);
  if (n < 0) return;
  Emit(g_text, std::min(size_t(n), sizeof g_text - 1));
}

void MountReportf(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  MountReportv(format, args);
  va_end(args);
}

}  // namespace zrk::cli
