// zrk: the command-line tool for Vellmar data packs.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string_view>

#include "cli/Cli.h"
#include "cli/Output.h"

namespace zrk::cli {
namespace {

// Commands that print progress or a summary, and so take -q.
constexpr std::string_view QUIET_COMMANDS[] = {"add",     "replace", "create", "patch",
                                               "extract", "unpack",  "verify", "rm",
                                               "mv",      "compact", "diff",   "sync"};

// Commands whose patterns or search text match A-Z in any case, and so take --case-sensitive.
constexpr std::string_view CASE_COMMANDS[] = {"extract", "find"};

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The command closest to a mistyped one, or empty when none is close.
std::string NearestCommand(const CLI::App& app, std::string_view typed) {
  std::string best;
  size_t bestDistance = 3;  // at most two edits
  for (const CLI::App* sub : app.get_subcommands({})) {
    const std::string& name = sub->get_name();
    const size_t d = name.starts_with(typed) && !typed.empty() ? 1 : EditDistance(typed, name);
    if (d < bestDistance) {
      bestDistance = d;
      best = name;
    }
  }
  return best;
}

const CLI::App* FindCommand(const CLI::App& app, const std::string& name) {
  for (const CLI::App* sub : app.get_subcommands({}))
    if (sub->get_name() == name) return sub;
  return nullptr;
}

int UnknownCommand(const CLI::App& app, const std::string& typed) {
  const std::string near = NearestCommand(app, typed);
  PrintError("unknown command '" + typed + "'" +
             (near.empty() ? "; 'zrk help' lists the commands" : "; did you mean '" + near + "'?"));
  return EXIT_USAGE;
}

// The usage line that a command's help starts with: "Usage: zrk create [OPTIONS] PACK DIR".
std::string UsageLine(const CLI::App& sub) {
  const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(sub.get_formatter());
  return formatter ? formatter->make_usage(&sub, "zrk " + sub.get_name()) : std::string();
}

bool LooksLikeOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// A parse error in the words of this tool: what was wrong, and where to read more.
int ReportParseError(const CLI::App& app, const CLI::ParseError& e) {
  const CLI::App* sub = nullptr;
  for (const CLI::App* s : app.get_subcommands()) sub = s;
  const std::string where = sub ? "zrk " + sub->get_name() : "zrk";
  std::string message = e.what();
  // The words the parse could not place, in the order typed. An unknown option among them is
  // the mistake to name, whatever the parse tripped over because of it: the value meant for
  // it taken as PACK makes PACK an "unexpected argument", or a required one "missing".
  const std::vector<std::string> left = app.remaining(true);
  const auto option = std::ranges::find_if(left, LooksLikeOption);
  if (option != left.end())
    message = "unknown option '" + *option + "' for '" + where + "'";
  else if (dynamic_cast<const CLI::ExtrasError*>(&e) && !left.empty())
    message = "unexpected argument '" + left.front() + "' for '" + where + "'";
  PrintError(message);
  std::fprintf(stderr, "Try '%s --help'.\n", where.c_str());
  return EXIT_USAGE;
}

// Help and the version go to standard output through the same checked writes as everything
// else, so that a full disk or a closed pipe is reported with its reason.
int PrintHelp(const CLI::App& app, const CLI::Error& e) {
  std::ostringstream text;
  const int status = app.exit(e, text, std::cerr);
  WriteOut(text.str());
  return FinishOutput(status);
}

void RegisterHelpCommand(CLI::App& app) {
  static std::string command;
  auto* help = app.add_subcommand("help", "Show the commands, or what COMMAND does and takes");
  help->add_option("COMMAND", command, "A command");
  help->footer("\nExample:\n  zrk help extract");
  AddCommand(app, help, [&app] {
    // App::help() would describe the command that was run, "help" itself.
    if (command.empty()) {
      std::cout << app.get_formatter()->make_help(&app, "zrk", CLI::AppFormatMode::Normal);
      return 0;
    }
    const CLI::App* sub = FindCommand(app, command);
    if (!sub) return UnknownCommand(app, command);
    std::cout << sub->get_formatter()->make_help(sub, "zrk " + command, CLI::AppFormatMode::Normal);
    return 0;
  });
}

// A pack is read at many offsets and written in place; a pipe allows neither. "-" as a pack
// would otherwise be looked for as a file of that name.
bool RefusesStandardInputAsPack(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands())
    for (const CLI::Option* option : sub->get_options())
      if (option->get_name().starts_with("PACK") && option->count() > 0 &&
          option->results().front() == "-") {
        PrintError(
            "a pack must be a file that can be read at any offset; standard input "
            "cannot be used");
        return true;
      }
  return false;
}

// A folder where a pack file belongs, said with what each argument is and the usage line. The
// folder is most often the other argument typed first: where that one looks like a pack, the
// command line with the two swapped is offered. create's PACK is the pack to make, so there a
// DIR that does not exist yet looks like one too.
bool RefusesFolderAsPack(const CLI::App& app, const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  for (const CLI::App* sub : app.get_subcommands()) {
    std::string pack, other;
    for (const CLI::Option* option : sub->get_options()) {
      if (!option->get_positional() || option->count() != 1) continue;
      if (option->get_name().starts_with("PACK"))
        pack = option->results().front();
      else if (option->get_name() == "DIR" || option->get_name() == "FOLDER")
        other = option->results().front();
    }
    std::error_code ec;
    if (pack.empty() || !fs::is_directory(pack, ec)) continue;
    const std::string& command = sub->get_name();
    const bool create = command == "create";
    std::string lower = other;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool otherIsPack =
        !other.empty() && (lower.ends_with(".zrk") ||
                           (create ? !fs::exists(other, ec) : fs::is_regular_file(other, ec)));
    std::string message =
        create ? "create makes PACK from the files below DIR: '" + pack + "' is a folder"
               : "'" + pack + "' is a folder; PACK must be a pack file";
    if (otherIsPack) {
      // The command line as typed, from the command on, with the two swapped.
      std::vector<std::string> swapped = {"zrk"};
      auto at = std::ranges::find(args.begin() + 1, args.end(), command);
      bool packSeen = false, otherSeen = false;
      for (; at != args.end(); ++at) {
        if (!packSeen && *at == pack) {
          swapped.push_back(other);
          packSeen = true;
        } else if (!otherSeen && *at == other) {
          swapped.push_back(pack);
          otherSeen = true;
        } else {
          swapped.push_back(*at);
        }
      }
      message += "; did you mean '" + ShellCommand(swapped) + "'?";
    }
    PrintError(message);
    std::fputs(UsageLine(*sub).c_str(), stderr);
    return true;
  }
  return false;
}

}  // namespace
}  // namespace zrk::cli

int main(int argc, char** argv) {
  using namespace zrk::cli;
  CLI::App app{"zrk: list, read, change and unpack Vellmar data packs (Data.zrk)"};
  app.name("zrk");  // "Usage: zrk extract", not the path the program was started by
  app.set_version_flag("--version", "zrk " ZRK_VERSION);
  app.footer(
      "\nNames are UTF-8 on the command line; an entry may also be named by the path that\n"
      "'zrk unpack' writes it to, e.g. data/config/game.ini for ..\\data\\config\\game.ini.\n"
      "Exit status: 0 done, 1 failed (or find matched nothing), 2 bad command line.\n"
      "Run 'zrk help COMMAND' for a command's options and an example.");
  static bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "No progress bar and no summary lines");
  RegisterPackCommands(app);
  RegisterEditCommands(app);
  RegisterPatchCommands(app);
  RegisterExportCommands(app);
  RegisterModifyCommands(app);
#ifdef ZRK_HAVE_FUSE
  RegisterMountCommands(app);
#endif
  RegisterRoundTripCommands(app);
  RegisterHelpCommand(app);
  static bool caseSensitive = false;
  for (CLI::App* sub : app.get_subcommands({})) {
    if (std::ranges::find(QUIET_COMMANDS, sub->get_name()) != std::end(QUIET_COMMANDS))
      sub->add_flag("-q,--quiet", quiet, "No progress bar and no summary lines");
    if (std::ranges::find(CASE_COMMANDS, sub->get_name()) != std::end(CASE_COMMANDS))
      sub->add_flag("--case-sensitive", caseSensitive,
                    sub->get_name() == "find" ? "Match the letters A-Z of TEXT exactly"
                                              : "Match the letters A-Z of patterns exactly");
  }

  // The command is looked at before the parse, so that a mistyped one is named.
  int first = 1;
  while (first < argc &&
         (std::string_view(argv[first]) == "-q" || std::string_view(argv[first]) == "--quiet"))
    ++first;
  if (first >= argc) {
    PrintError("a command is required; 'zrk help' lists the commands");
    return EXIT_USAGE;
  }
  const std::string_view word = argv[first];
  const bool isHelp = word == "-h" || word == "--help" || word == "--version";
  if (word.starts_with('-') && !isHelp) {
    PrintError("unknown option '" + std::string(word) + "'; 'zrk help' lists the commands");
    return EXIT_USAGE;
  }
  if (!isHelp && !FindCommand(app, std::string(word)))
    return UnknownCommand(app, std::string(word));

  app.require_subcommand(isHelp ? 0 : 1, 1);
  // "zrk create -9 ...", as gzip and zip take a level: "-10" would otherwise read as -1 -0.
  std::vector<std::string> args(argv, argv + argc);
  if (word == "create")
    for (std::string& a : args)
      if (a.size() >= 2 && a.size() <= 3 && a[0] == '-' &&
          a.find_first_not_of("0123456789", 1) == std::string::npos)
        a = "--level=" + a.substr(1);
  std::vector<char*> rewritten;
  for (std::string& a : args) rewritten.push_back(a.data());
  try {
    app.parse(int(rewritten.size()), rewritten.data());
  } catch (const CLI::CallForHelp& e) {
    return PrintHelp(app, e);
  } catch (const CLI::CallForAllHelp& e) {
    return PrintHelp(app, e);
  } catch (const CLI::CallForVersion& e) {
    return PrintHelp(app, e);
  } catch (const CLI::ParseError& e) {
    return ReportParseError(app, e);
  }
  if (RefusesStandardInputAsPack(app)) return EXIT_USAGE;
  if (RefusesFolderAsPack(app, std::vector<std::string>(argv, argv + argc))) return EXIT_USAGE;
  SetQuiet(quiet);
  SetCaseSensitive(caseSensitive);
  return FinishOutput(RunChosenCommand());
}
