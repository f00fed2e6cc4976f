#include "tools/cli/cli.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace vork::cli {

namespace {

// "--colour MODE" rather than CLI11's "--colour TEXT:MODE REQUIRED".
class Formatter : public CLI::Formatter {
 public:
  Formatter() {
    column_width(kOptionColumn);
    label("REQUIRED", "");
    label("OPTIONS", "OPTION...");
    label("Positionals", "Operands");
  }
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_positional() || option->get_items_expected_max() == 0) return "";
    return " " + option->get_type_name();
  }
};

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something other than a file";
}

}  // namespace

std::unique_ptr<CLI::App> MakeApp(const std::string& name, const std::string& description) {
  auto app = std::make_unique<CLI::App>(description, name);
  // An option given again overrides, as in most Unix tools (an alias can be overridden).
  app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app->formatter(std::make_shared<Formatter>());
  app->set_help_flag("-h,--help", "show this help and leave");
  app->set_version_flag("--version", name + " " + kVersion, "show the version and leave");
  app->allow_extras();
  return app;
}

ParseResult Parse(CLI::App& app, const std::vector<std::string>& args) {
  ParseResult result;
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    result.kind = ParseResult::Kind::kHelp;
    result.text = app.help();
    return result;
  } catch (const CLI::CallForVersion&) {
    result.kind = ParseResult::Kind::kVersion;
    result.text = app.version() + "\n";
    return result;
  } catch (const CLI::ParseError& error) {
    result.kind = ParseResult::Kind::kError;
    result.text = error.what();
    return result;
  }
  std::vector<std::string> rest = app.remaining();
  if (!rest.empty()) {
    result.kind = ParseResult::Kind::kError;
    const std::string& first = rest.front();
    if (first.size() > 1 && first[0] == '-') {
      result.text = "unknown option \"" + first + "\"";
    } else {
      result.text = "unexpected operand \"" + first + "\"";
    }
  }
  return result;
}

int Finish(const std::string& program, const ParseResult& result) {
  switch (result.kind) {
    case ParseResult::Kind::kGo: return -1;
    case ParseResult::Kind::kHelp:
    case ParseResult::Kind::kVersion: std::cout << result.text; return 0;
    case ParseResult::Kind::kError:
      std::cerr << program << ": " << result.text << " (see " << program << " --help)\n";
      return kUsage;
  }
  return kUsage;
}

PathProblem CheckFolder(const std::string& what, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return {what + " " + path + ": " + std::strerror(errno), kNoInput};
  }
  if (!S_ISDIR(st.st_mode)) return {what + " " + path + " is a file, not a folder", kUsage};
  return {};
}

PathProblem CheckFile(const std::string& what, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return {what + " " + path + ": " + std::strerror(errno), kNoInput};
  }
  if (!S_ISREG(st.st_mode)) {
    return {what + " " + path + " is " + KindOf(st.st_mode) + ", not a file", kUsage};
  }
  return {};
}

}  // namespace vork::cli
