// The command lines of vorkmag and vork-article: one way to declare options (CLI11), the
// same messages for the same mistakes, and one scheme of exit statuses.
#ifndef VORK_TOOLS_CLI_CLI_H_
#define VORK_TOOLS_CLI_CLI_H_

#include <sysexits.h>

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace vork::cli {

// The tools' own failures take the BSD sysexits codes, so that scripts can tell them
// from a DOS program's return code (which vorkmag passes through) and from 0.
inline constexpr int kUsage = EX_USAGE;        // 64: a bad command line
inline constexpr int kDataError = EX_DATAERR;  // 65: an input that cannot be used
inline constexpr int kNoInput = EX_NOINPUT;    // 66: a file or folder missing or of the wrong kind
inline constexpr int kSoftware = EX_SOFTWARE;  // 70: the virtual PC stopped on an error
inline constexpr int kCantCreate = EX_CANTCREAT;  // 73: an output that cannot be written

// The version both programs show: the project's.
inline constexpr const char* kVersion = VORK_VERSION;

// Where the help's second column starts.
inline constexpr size_t kOptionColumn = 28;

// An app that prints its help to standard output with one column for every option, and
// takes --help/-h and --version.
std::unique_ptr<CLI::App> MakeApp(const std::string& name, const std::string& description);

struct ParseResult {
  enum class Kind { kGo, kHelp, kVersion, kError };
  Kind kind = Kind::kGo;
  // The help or version text, or the message for a bad command line (without the
  // program's name in front).
  std::string text;
};

// Parses `args` (without the program name). Unknown options and operands the app does
// not take are told apart in the message.
ParseResult Parse(CLI::App& app, const std::vector<std::string>& args);

// Prints what a ParseResult asks for and returns the exit status, or -1 when the program
// goes on.
int Finish(const std::string& program, const ParseResult& result);

// Why a path named on the command line cannot be used, and the status to leave with: a
// path that is there but of the wrong kind is a bad command line (kUsage), one that is
// missing or cannot be looked at is kNoInput. No message: it can be used.
struct PathProblem {
  std::string message;
  int status = 0;
  bool ok() const { return message.empty(); }
};

// `path` as a folder, or as a regular file to read; `what` names it for the message ("the
// magazine folder").
PathProblem CheckFolder(const std::string& what, const std::string& path);
PathProblem CheckFile(const std::string& what, const std::string& path);

}  // namespace vork::cli

#endif  // VORK_TOOLS_CLI_CLI_H_
