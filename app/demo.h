// The demo issue built into vorkmag: `vorkmag --demo` runs a fresh scratch copy of it in
// memory, so that no way out, not even SIGKILL, leaves a copy behind.
#ifndef VORK_APP_DEMO_H_
#define VORK_APP_DEMO_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "vpc/dos/drive.h"

namespace vorkmag {

struct DemoFile {
  const char* name;
  const unsigned char* bytes;
  size_t size;
};
extern const DemoFile kDemoFiles[];
extern const size_t kDemoFileCount;

// A scratch drive holding the demo issue's files.
std::unique_ptr<vpc::dos::MemoryDrive> MakeDemoDrive();

// Earlier builds of vorkmag copied the demo issue into $TMPDIR/vorkmag-demo-XXXXXX, and a
// signal could leave the copy behind. Removes those of the user's copies that no process
// has open (a run held its copy open while it ran) and that hold files only; returns the
// folders removed.
std::vector<std::string> RemoveStaleDemoCopies();

}  // namespace vorkmag

#endif  // VORK_APP_DEMO_H_
