// vorkmag: the magazine and its DOS programs on the virtual PC.
#include <csignal>
#include <string>
#include <vector>

#include "app/run.h"

int main(int argc, char** argv) {
  // Under a file-size limit a write past it fails with EFBIG, which DOS programs get as a
  // full disk; the signal would end vorkmag with the names still changed.
  std::signal(SIGXFSZ, SIG_IGN);
  return vorkmag::Main(std::vector<std::string>(argv + 1, argv + argc));
}
