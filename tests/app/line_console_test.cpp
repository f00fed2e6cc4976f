// The line console as the machine's host: a program that waits for a key costs a wake-up
// per timer tick, not a stream of empty polls.
#include "app/line_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vpc/board/machine.h"

namespace vorkmag {
namespace {

constexpr uint8_t kKeyboardVector = 0x16;
constexpr auto kWaitSpan = std::chrono::milliseconds(330);

// Native code waiting for a key through INT 16h, as a blocked read or as a poller.
void ReadKey(vpc::Machine& machine, bool polling) {
  vpc::Registers r = machine.cpu().regs();
  if (polling) {
    do {
      r.set_ah(0x01);
      machine.CallInterrupt(kKeyboardVector, r);
    } while (r.flag(vpc::kFlagZF));
  }
  r.set_ah(0x00);
  machine.CallInterrupt(kKeyboardVector, r);
  EXPECT_EQ(r.al(), 'x');
}

TEST(LineConsole, AKeyWaitWakesForTheTimersTicksOnly) {
  for (bool polling : {false, true}) {
    SCOPED_TRACE(polling ? "polling with service 01h" : "blocked in service 00h");
    vpc::MachineOptions options;
    options.virtual_clock = false;
    vpc::Machine machine(options);
    vpc::MachineScope scope(machine);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int null = open("/dev/null", O_WRONLY);
    LineConsole console(fds[0], null);
    machine.SetHost(&console);
    // The key comes after a while; closing the pipe then ends a wait that missed it.
    std::thread typist([&] {
      std::this_thread::sleep_for(kWaitSpan);
      EXPECT_EQ(write(fds[1], "x", 1), 1);
      close(fds[1]);
    });
    try {
      ReadKey(machine, polling);
    } catch (const vpc::MachineStop& stop) {
      ADD_FAILURE() << "the key was never read: " << stop.what();
    }
    typist.join();
    machine.SetHost(nullptr);
    close(fds[0]);
    close(null);
    // 330 ms hold six ticks of 55 ms. A wait that ends at every frame of the host's pump
    // makes about twenty; one that spins on a deadline less than a millisecond away,
    // hundreds.
    EXPECT_LE(machine.input_waits(), 10u);
    EXPECT_GE(machine.input_waits(), 1u);
  }
}

}  // namespace
}  // namespace vorkmag
