// Scenario text of any bytes: the parser gives commands that are in range or an error
// that names a line of the text and holds nothing a terminal would act on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/fuzz_driver.h"
#include "vpc/script/scenario.h"

namespace {

void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "scenario parser: %s: %s\n", what, detail.c_str());
  std::abort();
}

int LineCount(const std::string& text) {
  int lines = 0;
  for (char ch : text) lines += ch == '\n';
  return lines + (text.empty() || text.back() == '\n' ? 0 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  vpc::script::Scenario scenario;
  std::string error;
  int lines = LineCount(text);
  if (!vpc::script::Scenario::Parse(text, &scenario, &error)) {
    int line = 0;
    if (std::sscanf(error.c_str(), "line %d: ", &line) != 1 || line < 1 || line > lines)
      Fail("the error names no line of the text", error);
    for (char ch : error) {
      if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
        Fail("the error holds a control byte", error);
    }
    return 0;
  }
  for (const vpc::script::Command& command : scenario.commands()) {
    if (command.line < 1 || command.line > lines)
      Fail("a command outside the text", command.source);
    switch (command.op) {
      case vpc::script::Op::kKey:
      case vpc::script::Op::kText:
        if (command.op == vpc::script::Op::kKey && command.keys.empty())
          Fail("a key line without keys", command.source);
        break;
      case vpc::script::Op::kMouse:
        if (command.row < 1 || command.row > 25 || command.column < 1 || command.column > 80)
          Fail("a mouse cell off the screen", command.source);
        break;
      case vpc::script::Op::kDump:
        if (command.file.empty()) Fail("a dump without a file", command.source);
        break;
      default: break;
    }
  }
  return 0;
}
