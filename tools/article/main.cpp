// vork-article SOURCE OUTPUT: builds the DOS program that shows an article.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/article/article.h"
#include "tools/article/output.h"
#include "tools/cli/cli.h"

namespace {

const char kDescription[] =
    "Builds the DOS program that shows an article: a .COM of 8086 code with the page's\n"
    "cells packed behind it. A page of one screen is drawn and the program ends; a\n"
    "longer one is read with the cursor keys, PgUp, PgDn, Space, Home and End, and\n"
    "Escape or Enter leaves it.\n";

const char kFooter[] =
    "SOURCE is read by its extension:\n"
    "  .TXT  text: UTF-8 (with or without BOM) or CP437, any line ends, tabs every\n"
    "        8 columns, lines over 80 columns go on in the next row\n"
    "  .ANS  ANSI art for the DOS console; stops at 0x1A, reads SAUCE (width, iCE)\n"
    "  .BIN  raw screen cells, 160 bytes a row\n"
    "UTF-8 characters that CP437 lacks become ? with a warning naming line and column.\n"
    "\n"
    "Exit status: 0 built (warnings or not), 64 a bad command line, 65 a source that\n"
    "cannot become a program (the message says why; a source longer than any page\n"
    "of its kind comes from is refused by its size), 66 a source that is missing,\n"
    "73 an output that cannot be written. A source that is a folder, a pipe or a\n"
    "device is a bad command line.\n";

// A message on standard error and the status to leave with; by default that of an output
// that cannot be written.
int Fail(const std::string& what, int status = vork::cli::kCantCreate) {
  std::fprintf(stderr, "vork-article: %s\n", what.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source;
  std::string output;
  std::string encoding_name = "auto";
  std::unique_ptr<CLI::App> app = vork::cli::MakeApp("vork-article", kDescription);
  app->add_option("SOURCE", source, "the page: an .ANS, .TXT or .BIN file")->required();
  app->add_option("OUTPUT", output, "the DOS program to write (a .COM, whatever its name)")
      ->required();
  app->add_option("--encoding", encoding_name,
                  "how .TXT and .ANS sources are written: auto, cp437\n"
                  "or utf-8 (default: auto, UTF-8 when the bytes are)")
      ->type_name("NAME");
  app->footer(kFooter);
  int status = vork::cli::Finish(
      "vork-article", vork::cli::Parse(*app, std::vector<std::string>(argv + 1, argv + argc)));
  if (status >= 0) return status;
  article::RenderOptions options;
  if (encoding_name != "auto") {
    std::optional<article::Encoding> encoding = article::ParseEncoding(encoding_name);
    if (!encoding) {
      return Fail("--encoding takes auto, cp437 or utf-8, not \"" + encoding_name +
                      "\" (see vork-article --help)",
                  vork::cli::kUsage);
    }
    options.encoding = *encoding;
  }
  std::optional<article::SourceKind> kind = article::KindOfPath(source);
  if (!kind) return Fail(source + ": not an .ANS, .TXT or .BIN file", vork::cli::kUsage);
  vork::cli::PathProblem problem = vork::cli::CheckFile("the source", source);
  if (!problem.ok()) return Fail(problem.message, problem.status);

  std::ifstream in(source, std::ios::binary);
  if (!in) return Fail(source + ": cannot be read", vork::cli::kNoInput);
  // By its size first: a source longer than any page comes from is never read whole.
  // Reading stops one byte past the limit in case the file grows meanwhile.
  const size_t largest = article::LargestSource(*kind);
  auto too_long = [&](uint64_t size) {
    return Fail(source + ": " + std::to_string(size) + " bytes, more than any page of its kind " +
                    "comes from (" + std::to_string(largest) + " bytes)",
                vork::cli::kDataError);
  };
  std::error_code size_error;
  const uint64_t size = std::filesystem::file_size(source, size_error);
  if (!size_error && size > largest) return too_long(size);
  std::vector<uint8_t> file(static_cast<size_t>(size_error ? 0 : size));
  in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
  file.resize(static_cast<size_t>(in.gcount()));
  for (char byte; file.size() <= largest && in.get(byte);)
    file.push_back(static_cast<uint8_t>(byte));
  if (in.bad()) return Fail(source + ": reading failed", vork::cli::kNoInput);
  if (file.size() > largest) return too_long(file.size());

  article::Page page;
  std::string error;
  if (!article::Render(*kind, file, options, &page, &error)) {
    return Fail(source + ": " + error, vork::cli::kDataError);
  }
  for (const article::Warning& warning : page.warnings) {
    std::fprintf(stderr, "%s:%d:%d: warning: %s\n", source.c_str(), warning.line, warning.column,
                 warning.text.c_str());
  }
  std::vector<uint8_t> program;
  if (!article::BuildProgram(page, &program, &error)) {
    return Fail(source + ": " + error, vork::cli::kDataError);
  }

  if (!article::WriteOutput(source, output, program, &error)) return Fail(error);
  return 0;
}
