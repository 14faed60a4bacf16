// Standard output: names as text, and the one check that what was printed arrived; the
// command line that finishes a job a signal stopped.
#include "cli/Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Cli.h"
#include "core/names/Gbk.h"

namespace zrk::cli {

namespace {
// The error of the first large write that failed: stdio keeps only a flag, and after a
// failed large write the final flush finds nothing left to fail on.
int g_writeErrno = 0;
}  // namespace

std::string NameText(std::string_view gbk) { return GbkNameToText(gbk); }

bool WriteOut(std::string_view bytes) {
  if (g_writeErrno != 0 || std::ferror(stdout)) return false;
  if (bytes.empty())
    return true;  // an empty view may hold a null pointer, which fwrite must not get
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) return true;
  g_writeErrno = errno ? errno : EIO;
  return false;
}

int FinishOutput(int status) {
  // Small prints (printf) stay in stdio's buffer until this flush, which then fails itself.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout) && g_writeErrno == 0) return status;
  const int err = g_writeErrno ? g_writeErrno : errno;
  PrintError(std::string("cannot write to standard output") +
             (err ? std::string(": ") + std::strerror(err) : std::string()));
  return EXIT_FAILED;
}

std::string ShellCommand(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789%+,-./:=@_") == std::string::npos;
    if (plain) {
      line += word;
      continue;
    }
    line += '\'';
    for (const char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

void ReportInterrupted(const std::string& summary, const std::vector<std::string>& notDone,
                       bool verbose, const std::vector<std::string>& finish) {
  if (notDone.empty() || !verbose) {
    PrintError(summary + (notDone.empty() ? "" : " (-v lists them)"));
  } else {
    PrintError(summary + ":");
    std::string lines;
    for (const std::string& line : notDone) lines += "  " + line + "\n";
    std::fputs(lines.c_str(), stderr);
  }
  PrintError("to finish, run: " + ShellCommand(finish));
}

}  // namespace zrk::cli
