#include "app/demo.h"

#include <string>
#include <vector>

#include "vpc/dos/names.h"

namespace vorkmag {

std::unique_ptr<vpc::dos::MemoryDrive> MakeDemoDrive() {
  auto drive = std::make_unique<vpc::dos::MemoryDrive>(/*writable_root=*/true);
  vpc::dos::EntryInfo entry;
  entry.date = (14 << 9) | (3 << 5) | 1;  // 1 March 1994
  for (size_t i = 0; i < kDemoFileCount; ++i) {
    const DemoFile& file = kDemoFiles[i];
    std::optional<std::string> name = vpc::dos::HostNameAsDos(file.name);
    if (!name) continue;
    drive->AddFile(*name, std::vector<uint8_t>(file.bytes, file.bytes + file.size), entry);
  }
  return drive;
}

}  // namespace vorkmag
