// vork-article SOURCE OUTPUT: builds the DOS program that shows an article.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/article/article.h"
#include "tools/article/output.h"

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "vork-article: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(
        stderr,
        "usage: vork-article SOURCE OUTPUT\n"
        "  SOURCE  an .ANS (ANSI art), .TXT (CP437 text) or .BIN (160-byte rows of cells)\n"
        "  OUTPUT  the DOS program to write (a .COM, whatever its name)\n");
    return 2;
  }
  std::string source = argv[1];
  std::string output = argv[2];
  std::optional<article::SourceKind> kind = article::KindOfPath(source);
  if (!kind) return Fail(source + ": not an .ANS, .TXT or .BIN file");

  std::ifstream in(source, std::ios::binary);
  if (!in) return Fail(source + ": cannot be read");
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return Fail(source + ": reading failed");

  article::Page page;
  std::string error;
  if (!article::Render(*kind, file, &page, &error)) return Fail(source + ": " + error);
  std::vector<uint8_t> program;
  if (!article::BuildProgram(page, &program, &error)) return Fail(source + ": " + error);

  if (!article::WriteOutput(source, output, program, &error)) return Fail(error);
  return 0;
}
