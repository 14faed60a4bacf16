#pragma once
// The messages of a running mount, one line each. While the command still answers to its
// caller (before the folder is ready, and all along with -f), they go to standard error as
// "zrk: ...". Once the mount has gone to the background, nobody reads its standard error: each
// line goes to the system log (ident "zrk") and is appended to the log file (MountLogPath),
// both with the mount's folder, so that a save refused hours later can still be found.

#include <cstdarg>
#include <string>

namespace zrk::cli {

/// The log file of background mounts for this user: $XDG_STATE_HOME/zrk/mount.log, or
/// ~/.local/state/zrk/mount.log when XDG_STATE_HOME is unset, empty or not absolute; empty
/// when neither place can be found.
std::string MountLogPath();

/// Names the folder that each line of this mount carries once it is in the background.
void StartMountLog(const std::string& folder);

/// From now on lines go to the system log and the log file, not to standard error. Called in
/// the background process before it lets go of standard error; makes the log file's folder
/// (the system log alone takes the lines when it cannot be made or written).
void DetachMountLog();

/// Reports one line (without "zrk: "). Allocates nothing, so that it can say that memory ran
/// out: control bytes show as "%XX" and a line longer than a few kilobytes is cut.
void MountReport(const char* line) noexcept;
/// The same for a line made by the caller.
void MountReport(const std::string& line) noexcept;
/// Reports a line formatted as printf formats it, in a fixed buffer.
void MountReportf(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
/// The same with the arguments as a va_list.
void MountReportv(const char* format, va_list args) noexcept;

}  // namespace zrk::cli
