// How long a folder of 5,000, 20,000 and 100,000 small files takes to copy into memory
// (CopyIntoMemory, as vorkmag does with an issue it cannot write). Prints the time of
// each copy and per file; the time a file should not grow with the folder.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vpc/dos/drive.h"

int main() {
  namespace fs = std::filesystem;
  for (int files : {5000, 20000, 100000}) {
    char dir_template[] = "/tmp/vork-copy-bench-XXXXXX";
    if (::mkdtemp(dir_template) == nullptr) return 1;
    const std::string dir = dir_template;
    for (int i = 0; i < files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/F%07d.TXT", i);
      int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 || ::write(fd, "page", 4) != 4) return 1;
      ::close(fd);
    }
    std::string error;
    std::unique_ptr<vpc::dos::Drive> host = vpc::dos::MakeHostDrive(dir, &error);
    auto copy = vpc::dos::MemoryDrive::MakeScratch(128ull << 20);
    auto start = std::chrono::steady_clock::now();
    bool ok = vpc::dos::CopyIntoMemory(*host, copy.get(), 64ull << 20, &error);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%7d files: copied %s in %9.1f ms (%.2f us a file)\n", files,
                ok ? "all" : error.c_str(), seconds * 1e3, seconds * 1e6 / files);
    fs::remove_all(dir);
  }
  return 0;
}
