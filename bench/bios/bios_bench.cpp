// How long INT 10h AH=13h takes with a string of 65,535 line feeds written on the bottom
// row, so that every character scrolls the whole screen, and the longest gap between two
// looks of the host during it. Prints the time of the call, per character, and the gap.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "vpc/board/machine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Notes when the machine gives the host its pump.
class Stopwatch : public vpc::HostLink {
 public:
  void WaitForInput(vpc::Machine&, uint64_t) override {}
  void Pump(vpc::Machine&) override {
    Clock::time_point now = Clock::now();
    longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }
  void Start() { last_ = Clock::now(); }
  double longest() const { return longest_; }

 private:
  Clock::time_point last_;
  double longest_ = 0;
};

}  // namespace

int main() {
  constexpr uint16_t kLength = 65535;
  for (uint8_t mode : {0x03, 0x04, 0x12, 0x13}) {
    // On the host's clock, so that the pump falls due as host time passes.
    vpc::Machine m(vpc::MachineOptions{.virtual_clock = false});
    vpc::Registers r = m.cpu().regs();
    r.ax() = mode;
    m.CallInterrupt(0x10, r);
    for (uint32_t i = 0; i < kLength; ++i)
      m.memory().Write8(0x2000, static_cast<uint16_t>(i), 0x0A);
    Stopwatch host;
    m.SetHost(&host);
    r = m.cpu().regs();
    r.ax() = 0x1301;
    r.bx() = 0x000F;
    r.cx() = kLength;
    r.dx() = static_cast<uint16_t>((m.memory().Read8(0x40, 0x84) << 8) | 0);
    r.es() = 0x2000;
    r.bp() = 0;
    host.Start();
    Clock::time_point start = Clock::now();
    m.CallInterrupt(0x10, r);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    host.Pump(m);
    m.SetHost(nullptr);
    std::printf(
        "mode %02Xh: %5u line feeds in %8.1f ms (%6.2f us each), longest gap between "
        "looks of the host %6.1f ms\n",
        mode, kLength, seconds * 1e3, seconds * 1e6 / kLength, host.longest() * 1e3);
  }
  return 0;
}
