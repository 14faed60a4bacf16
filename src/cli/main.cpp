// zrk: the command-line tool for Vellmar data packs.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "cli/Cli.h"
#include "core/Gbk.h"

namespace zrk::cli {
namespace {
Action* g_chosen = nullptr;
std::vector<std::unique_ptr<Action>> g_actions;
}  // namespace

void AddCommand(CLI::App&, CLI::App* sub, Action action) {
  g_actions.push_back(std::make_unique<Action>(std::move(action)));
  Action* slot = g_actions.back().get();
  sub->callback([slot] { g_chosen = slot; });
}

void PrintError(const std::string& message) { std::fprintf(stderr, "zrk: %s\n", message.c_str()); }

std::unique_ptr<Pack> OpenPackOrReport(const std::string& path, OpenMode mode) {
  auto pack = Pack::Open(path, mode);
  if (!pack) {
    PrintError(pack.error());
    return nullptr;
  }
  return std::move(*pack);
}

std::optional<std::string> NameToGbk(const std::string& utf8) {
  auto gbk = Utf8ToGbk(utf8);
  if (!gbk) {
    PrintError("the name \"" + utf8 + "\" cannot be written in GBK: " + gbk.error());
    return std::nullopt;
  }
  return *gbk;
}

size_t FindEntryOrReport(const Pack& pack, const std::string& utf8Name) {
  const auto gbk = NameToGbk(utf8Name);
  if (!gbk) return 0;
  const size_t index = pack.Entries().Find(*gbk);
  if (index == 0) PrintError("no entry named \"" + utf8Name + "\" in " + pack.Path());
  return index;
}

ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), enabled_(::isatty(2)) {}

ProgressBar::~ProgressBar() {
  if (enabled_ && lastPercent_ >= 0) std::fputs("\n", stderr);
}

void ProgressBar::Update(size_t done, size_t total) {
  if (!enabled_) return;
  const int percent = total ? int(done * 100 / total) : 100;
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int WIDTH = 40;
  const int filled = percent * WIDTH / 100;
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%% (%zu/%zu)", label_.c_str(), filled,
               "########################################", WIDTH - filled, "", percent, done,
               total);
  std::fflush(stderr);
}

}  // namespace zrk::cli

int main(int argc, char** argv) {
  using namespace zrk::cli;
  CLI::App app{"zrk: list, read, change and unpack Vellmar data packs (Data.zrk)"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "zrk 1.15.4");
  RegisterPackCommands(app);
  RegisterEditCommands(app);
  RegisterPatchCommands(app);
  RegisterExportCommands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : EXIT_USAGE;
  }
  return g_chosen ? (*g_chosen)() : EXIT_USAGE;
}
