// How long a program takes to list a folder of many files with FindFirst and FindNext
// (INT 21h 4Eh/4Fh), as DIR does: folders of 2,000, 6,000 and 10,000 files. Prints the
// time of each whole listing and per file; the target is 10,000 files in under a second.
#include <chrono>
#include <cstdio>
#include <string>

#include "tests/vpc/dos/dos_test_util.h"

namespace {

using vpc::dos::testing::DosMachine;

// Lists "*.*" from native code through the kernel; the number of names found.
int ListAll(DosMachine& dos) {
  uint16_t dta = dos.Put("", 0x300);
  dos.Int21(0x1A00, 0, 0, dta);
  int found = 0;
  vpc::Registers r = dos.Int21(0x4E00, 0, 0, dos.Put("*.*"));
  while (!vpc::dos::testing::Carry(r)) {
    ++found;
    r = dos.Int21(0x4F00);
  }
  return found;
}

}  // namespace

int main() {
  for (int files : {2000, 6000, 10000}) {
    DosMachine dos;
    for (int i = 0; i < files; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%07d.TXT", i);
      dos.dir.Write(name, "x");
    }
    auto start = std::chrono::steady_clock::now();
    int found = ListAll(dos);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%6d files: listed %6d in %8.1f ms (%.2f us a file)%s\n", files, found,
                seconds * 1e3, seconds * 1e6 / files,
                files == 10000 ? (seconds < 1.0 ? "  under a second" : "  OVER A SECOND") : "");
  }
  return 0;
}
