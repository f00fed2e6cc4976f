// The demo issue built into vorkmag: `vorkmag --demo` runs a fresh scratch copy of it in
// memory, so that no way out, not even SIGKILL, leaves a copy behind.
#ifndef VORK_APP_DEMO_H_
#define VORK_APP_DEMO_H_

#include <cstddef>
#include <memory>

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

}  // namespace vorkmag

#endif  // VORK_APP_DEMO_H_
