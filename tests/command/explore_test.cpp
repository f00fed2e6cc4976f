/*
 * Runs each newline-separated command of the LINES variable through the interpreter on one DOS
 * machine and prints its console text and result code, then the folder's final listing; it checks
 * nothing, so the output is for reading.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "tests/vpc/dos/dos_test_util.h"
namespace vpc::dos {
using testing::DosMachine;
TEST(Explore, Print) {
  const char* env = std::getenv("LINES");
  std::string all = env ? env : "DIR";
  DosMachine dos;
  dos.dir.Write("A.TXT", "hello");
  dos.dir.Write("BIG.DAT", std::string(12345, 'x'));
  dos.dir.Write("SUB/INNER.TXT", "in");
  dos.dir.Write("T.BAT", "echo hi\r\n@echo off\r\necho two\r\nif exist T.BAT echo yes\r\nif not exist NO.TXT echo no\r\nfor %%a in (x y) do echo [%%a]\r\nset FOO=bar\r\necho %FOO% %0 %1 %2\r\nshift\r\necho %1\r\nif \"%1\"==\"b\" echo eq\r\ngoto end\r\necho skipped\r\n:end\r\necho\r\necho on\r\nrem x\r\n");
  if (const char* in = std::getenv("INPUT")) dos.kernel->InjectConsoleInput(in);
  size_t at = 0;
  // With <=, a trailing newline yields one last empty command: "DIR\n" runs "DIR", then "".
  while (at <= all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    dos.console.clear();
    // A lone "-" starts the interpreter with an empty command tail instead of /C.
    int code = line == "-" ? dos.Run(kInterpreterPath, "") : dos.Run(kInterpreterPath, " /C " + line);
    std::printf("=== %s (%d)\n%s<<<\n", line.c_str(), code, dos.console.c_str());
    at = end + 1;
  }
  for (auto& n : dos.dir.Listing()) std::printf("  %s\n", n.c_str());
}
}
