// The magazine's start under every host: the first program runs with the kernel on the
// drive handed in, and a scenario runs it on the virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "vpc/dos/drive.h"
#include "vpc/frontend/start.h"
#include "vpc/script/scenario.h"

namespace {

using namespace vpc;
using namespace vpc::frontend;

std::unique_ptr<dos::Drive> IssueDrive() {
  auto drive = std::make_unique<dos::MemoryDrive>();
  drive->AddRootFile("QZLOGO.CHR", {0xC3});
  return drive;
}

// Whether the current program can open `path`.
bool Opens(const char* path) {
  platform::DosResult result = platform::DosOpen(path, platform::DosAccess::kRead);
  if (result.ok()) platform::DosClose(result.value);
  return result.ok();
}

TEST(StartMagazine, TheMainRunsAsTheFirstProgramOnTheDriveHandedIn) {
  MagazineStart start;
  start.machine.cpu = CpuModel::k8086;
  start.drive = IssueDrive();
  std::vector<std::string> seen;
  Machine* prepared = nullptr;
  start.prepare = [&](Session& session) {
    prepared = &session.machine;
    seen.push_back("prepare");
  };
  start.main = [&] {
    Machine* machine = Machine::Current();
    EXPECT_EQ(machine, prepared);
    EXPECT_EQ(machine->options().cpu, CpuModel::k8086);
    EXPECT_TRUE(Opens("C:\\QZLOGO.CHR"));
    EXPECT_FALSE(Opens("C:\\VORK.CHR"));
    seen.push_back("main");
    return 7;
  };
  int status =
      StartMagazine(std::move(start), [&](Session& session, const std::function<int()>& program) {
        seen.push_back("host");
        EXPECT_TRUE(session.kernel.running().empty());
        return program() + 100;
      });
  EXPECT_EQ(status, 107);
  EXPECT_EQ(seen, (std::vector<std::string>{"prepare", "host", "main"}));
}

TEST(StartMagazine, AScenarioRunsTheMainOnTheVirtualClock) {
  MagazineStart start;
  start.machine.virtual_clock = false;
  start.drive = IssueDrive();
  start.main = [] {
    EXPECT_TRUE(Machine::Current()->clock().is_virtual());
    platform::ConsoleWaitKey();
    return 3;
  };
  script::Scenario scenario;
  std::string error;
  ASSERT_TRUE(script::Scenario::Parse("key Enter\n", &scenario, &error)) << error;
  script::RunResult result = script::RunScenario(std::move(start), scenario);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.program_ended);
  EXPECT_EQ(result.exit_status, 3);
}

}  // namespace
