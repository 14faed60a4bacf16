#pragma once
// What the commands that stop part-way tell the user: the command line that finishes the job.

#include <string>
#include <vector>

namespace zrk::cli {

/// `words` as one line that a POSIX shell reads back as the same words: a word that holds
/// anything but letters, digits and `%+,-./:=@_` is put in single quotes.
std::string ShellCommand(const std::vector<std::string>& words);

/// Prints on standard error what a command stopped by a signal left: `summary` (what was done
/// and what was not) with, when `verbose`, `notDone` below it one line each (shown as they
/// are: escape them first), then `finish`, the command that does the rest.
void ReportInterrupted(const std::string& summary, const std::vector<std::string>& notDone,
                       bool verbose, const std::vector<std::string>& finish);

}  // namespace zrk::cli
