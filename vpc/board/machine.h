// The virtual PC: one object owns memory, ports, processor, BIOS, mouse driver, clock
// and whatever devices (the DOS kernel) are added to it. Many machines may exist at
// once; native system code works on the one made current by MachineScope.
#ifndef VORK_VPC_BOARD_MACHINE_H_
#define VORK_VPC_BOARD_MACHINE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "vpc/bios/adapter.h"
#include "vpc/core/clock.h"
#include "vpc/core/memory.h"
#include "vpc/core/ports.h"
#include "vpc/core/registers.h"
#include "vpc/core/scheduler.h"
#include "vpc/core/services.h"
#include "vpc/cpu/cpu.h"
#include "vpc/sound/blaster.h"

namespace vpc {

class Vga;
class VideoBios;
class KeyboardBios;
class ControllersBios;
class TimerBios;
class SystemBios;
class MouseDriver;
class CoprocessorLatch;
class Dma;
class Pic;
class Pit;
class Mixer;
class Speaker;
class KeyboardController;
class Machine;

struct MachineOptions {
  Adapter adapter = Adapter::kColour;
  bool mouse = true;
  CpuModel cpu = CpuModel::k80386;
  // A 387 beside a processor whose socket takes one (the 386); kNone leaves it empty.
  Coprocessor coprocessor = Coprocessor::k387;
  // Headless runs use a clock driven by executed instructions and idle waits, so the
  // same input gives the same screens; interactive runs use the host clock.
  bool virtual_clock = true;
  // The memory fitted, in MiB (1 to kMaxMemoryMb), as far as the processor addresses it:
  // 1 MiB on the 8086 and 80186, 16 MiB on the 286.
  uint32_t memory_mb = 16;
  // EMS in extended memory, with its page frame at E000h (DOS's memory manager).
  bool ems = true;
  // How fast machine time goes with the processor's work (vpc/board/speed.h has the
  // presets). Max: as fast as the host runs.
  Speed speed;
  // The sound card at 220h, with its FM chip also at 388h (--sound).
  SoundCard sound = SoundCard::kSb16;
};

// The bytes of memory a machine with `options` has, and its processor's address lines.
uint32_t MemoryBytes(const MachineOptions& options);
unsigned AddressLines(CpuModel model);

// Something added to a machine that lives as long as it (the DOS kernel).
class Device {
 public:
  virtual ~Device() = default;
};

// What the machine asks of whatever connects it to the outside: a terminal, a
// scenario, a test.
class HostLink {
 public:
  virtual ~HostLink() = default;
  // The running code waits for input and nothing is queued. Return once input may have
  // arrived or, at the latest, when the machine clock reaches `deadline_us`.
  virtual void WaitForInput(Machine& machine, uint64_t deadline_us) = 0;
  // The processor halted until the next interrupt: sleep until `deadline_us` of machine
  // time or until input arrives. Not an input wait.
  virtual void Sleep(Machine& machine, uint64_t deadline_us) {
    (void)machine;
    (void)deadline_us;
  }
  // Called about 60 times a second of machine time while the machine runs.
  virtual void Pump(Machine& machine) { (void)machine; }
  // A paced machine ran ahead of the host's clock by `ahead_ns`: sleep about that long
  // of host time (earlier when input comes), without spinning.
  virtual void Pace(Machine& machine, uint64_t ahead_ns);
  // No key will come any more: the host's input (a pipe, a file) is used up. Once the
  // keys already typed are read, DOS reads of the console give the end of file.
  virtual bool InputEnded() const { return false; }
};

// Thrown to stop a machine from anywhere inside it (a scenario that is done, a host
// that quits, an input wait that no input can ever end). Caught by whoever started
// the machine's program.
class MachineStop : public std::runtime_error {
 public:
  explicit MachineStop(const std::string& why) : std::runtime_error(why) {}
};

// Where native programs hand data to DOS when no kernel has given them a block of their
// own: segment 0x1000, 32 KiB.
inline constexpr uint16_t kDefaultTransferSegment = 0x1000;
inline constexpr uint16_t kDefaultTransferSize = 0x8000;

class Machine final : private CpuHost, public Services {
 public:
  explicit Machine(const MachineOptions& options = {});
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineOptions& options() const { return options_; }
  Memory& memory() override { return memory_; }
  PortBus& ports() override { return ports_; }
  Cpu& cpu() { return *cpu_; }
  Clock& clock() override { return clock_; }
  Scheduler& scheduler() override { return scheduler_; }
  Registers& program_registers() override;
  Pic& pic() { return *pic_; }
  // The second interrupt controller, IRQ 8-15 on the master's IRQ 2.
  Pic& slave_pic() { return *slave_pic_; }
  Dma& dma() { return *dma_; }
  // Request line 0-7 of the master or 8-15 of the slave, as a chip's wiring drives it.
  void SetIrqLine(int irq, bool high);
  void PulseIrq(int irq);
  Pit& pit() { return *pit_; }
  KeyboardController& keyboard_controller() { return *keyboard_controller_; }
  Vga& vga() { return *vga_; }
  VideoBios& video() { return *video_; }
  KeyboardBios& keyboard() { return *keyboard_; }
  TimerBios& timer() { return *timer_; }
  SystemBios& system_bios() { return *system_; }
  MouseDriver& mouse() { return *mouse_; }
  SoundBlaster& sound_blaster() { return *sound_blaster_; }
  // Where the chips' sound is mixed and heard (vpc/sound/mixer.h).
  Mixer& mixer() { return *mixer_; }

  // --- Interrupt vectors and native services ---------------------------------------
  // Adds a native service with a ROM stub of its own (trap, service number, IRET) and
  // returns the stub's offset in kRomSegment. With `mouse_entry` the stub starts with a
  // short jump (EB 00), as a mouse driver's entry does.
  uint16_t AddService(const std::string& name, NativeService handler, bool mouse_entry = false);
  // A native service that programs reach with a far CALL (an XMS driver's entry): its
  // stub starts with a short jump over three NOPs, for a program to hook it, and ends
  // with RETF; the service works on the caller's flags directly.
  uint16_t AddFarService(const std::string& name, NativeService handler);
  // Adds a service and points vector `vector` at its stub.
  void InstallVector(uint8_t vector, const std::string& name, NativeService handler,
                     bool mouse_entry = false) override;
  void SetVector(uint8_t vector, uint16_t segment, uint16_t offset) override;
  uint16_t VectorSegment(uint8_t vector) const override;
  uint16_t VectorOffset(uint8_t vector) const override;
  // Offset in kRomSegment of a lone IRET, for vectors nobody serves.
  uint16_t IretOffset() const override { return iret_offset_; }

  // An interrupt called by native code: the native handler directly when the vector
  // still points at its stub; otherwise the program's handler runs on the processor
  // until its IRET. `regs` carries registers in and out.
  void CallInterrupt(uint8_t vector, Registers& regs) override;
  void CallInterrupt(uint8_t vector, pc::Regs& regs);

  // --- Speed ------------------------------------------------------------------------
  // Machine time by the processor's clocks at a clock rate, by instructions at an
  // instruction rate, or as fast as the host goes; it may change while the machine runs.
  void SetSpeed(const Speed& speed);
  const Speed& speed() const { return clock_.speed(); }

  // --- Running code ------------------------------------------------------------------
  // Runs the processor until `done` becomes true (set by a native handler, such as the
  // one that ends a program) while delivering timer and keyboard interrupts.
  void RunUntil(const bool& done);

  // Fires the events that are due and takes a pending hardware interrupt if interrupts
  // are enabled. `on_cpu`: the processor is between two of its own instructions (the
  // interrupt enters through the processor); otherwise native code is running and the
  // handler is called as native callers call interrupts.
  void ServiceEvents(bool on_cpu) override;

  // Gives the host its pump (its keys, signals and frames) if one is due. Native work
  // that may run long (a long string of teletype output, a huge scroll) calls it between
  // bounded pieces, as the running processor meets the pump between slices.
  void LookAtHost() override;

  // Interrupt flag of native code (pc::DisableInterrupts / EnableInterrupts).
  void SetNativeInterrupts(bool enabled) { native_interrupts_ = enabled; }
  bool native_interrupts() const { return native_interrupts_; }

  // --- Faults ---------------------------------------------------------------------------
  // What ends the running program when the processor meets an instruction it cannot run
  // and the program has not hooked INT 6 (the DOS kernel sets it: a message on the
  // console and the program's end). Without one the machine stops with the message.
  void SetFaultHandler(std::function<void(const std::string& message)> handler) {
    fault_handler_ = std::move(handler);
  }

  // --- Input waits ---------------------------------------------------------------------
  // A poll of the keyboard or mouse: `found` says whether it found anything new. Many
  // empty polls in a row make an input wait.
  void InputPoll(bool found) override;
  // The running code waits for input: the host gets to wait for it, bounded by the next
  // timer tick. `blocking`: a read that cannot return without a key; with no host
  // connected such a wait can never end, and the machine stops with a message.
  void WaitForInput(bool blocking) override;
  // A read of the BIOS tick count (INT 1Ah service 00h). A program that reads the same
  // count over and over in a short loop waits for the clock: the machine lets time pass
  // to the next event (a headless machine jumps its clock there).
  void ClockPoll(uint32_t count) override;
  // A read of a status bit that changes with machine time (the VGA's retrace). Reads
  // from one place of the program in a tight loop that keep seeing the same value wait
  // for the change: the host sleeps, a headless clock jumps.
  void StatusPoll(bool changed, uint64_t next_change_us) override;
  // Counts input waits; scenarios and tests use it to tell that the machine is idle.
  uint64_t input_waits() const { return input_waits_; }

  void SetHost(HostLink* host);
  // No key waits anywhere between the host and the BIOS buffer.
  bool keyboard_queue_empty() const;
  HostLink* host() const { return host_; }

  // --- The native program's data -------------------------------------------------------
  pc::Area transfer_area() const { return transfer_area_; }
  void SetTransferArea(pc::Area area) { transfer_area_ = area; }

  // --- Devices and the log -------------------------------------------------------------
  template <typename T>
  T* AddDevice(std::unique_ptr<T> device) {
    T* raw = device.get();
    devices_.push_back(std::move(device));
    return raw;
  }
  template <typename T>
  T* FindDevice() const {
    for (const auto& device : devices_) {
      if (auto* typed = dynamic_cast<T*>(device.get())) return typed;
    }
    return nullptr;
  }

  void Log(const std::string& line);
  const std::vector<std::string>& log() const { return log_; }

  // The machine that native system code is working on (see MachineScope).
  static Machine* Current();

 private:
  friend class MachineScope;

  // CpuHost
  void Trap(uint16_t service) override;
  uint8_t PortIn8(uint16_t port) override {
    processor_reading_ = true;
    const uint8_t value = ports_.In8(port);
    processor_reading_ = false;
    return value;
  }
  // A program asked for protected mode: it ends as after an invalid opcode.
  void Unsupported(const char* what) override;
  void PortOut8(uint16_t port, uint8_t value) override { ports_.Out8(port, value); }
  // The time-stamp counter's clocks: the machine's time at the clock rate the model is
  // taken to run at.
  uint64_t Clocks() override;
  void CoprocessorError() override;

  void BuildChips();
  template <typename T>
  T* FindChip() const {
    for (const auto& chip : chips_) {
      if (auto* typed = dynamic_cast<T*>(chip.get())) return typed;
    }
    return nullptr;
  }
  void BuildRom();
  uint16_t EmitRom(std::initializer_list<uint8_t> bytes);
  void DispatchNative(uint16_t service, Registers& regs);
  void RunProgramHandler(uint8_t vector, Registers& regs);
  void TakeInterrupt(bool on_cpu);
  void PumpHost(uint64_t at_ns);
  // A halt inside an interrupt native code delivered: up to the host's next pump.
  void IdleWithoutEvents();
  // The BIOS's INT 6: names the opcode and the processor model that has it.
  void InvalidOpcode(const Registers& r);
  // Lets machine time pass to the next event: the host sleeps (bounded by it), a
  // headless clock jumps.
  void IdleToNextEvent();
  uint64_t IdleDeadline() const;
  // Instructions the processor may run before the next event is due, and at a clock
  // rate the clocks.
  uint64_t Budget() const;
  uint64_t ClockBudget() const;

  struct Service {
    std::string name;
    NativeService handler;
    uint16_t stub_offset;
    bool far_call = false;
  };

  MachineOptions options_;
  Memory memory_;
  PortBus ports_;
  Clock clock_;
  Scheduler scheduler_;
  std::unique_ptr<Cpu> cpu_;
  // The board's chips, in the order of its table, and the ones the machine itself
  // talks to.
  std::vector<std::unique_ptr<Chip>> chips_;
  Pic* pic_ = nullptr;
  Pic* slave_pic_ = nullptr;
  Dma* dma_ = nullptr;
  CoprocessorLatch* coprocessor_latch_ = nullptr;
  Pit* pit_ = nullptr;
  KeyboardController* keyboard_controller_ = nullptr;
  Vga* vga_ = nullptr;
  SoundBlaster* sound_blaster_ = nullptr;
  std::unique_ptr<Mixer> mixer_;
  std::unique_ptr<Speaker> speaker_;
  Scheduler::EventId pump_event_ = 0;
  std::vector<Service> services_;
  uint16_t rom_next_ = 0;
  uint16_t iret_offset_ = 0;
  uint16_t return_stub_offset_ = 0;
  uint16_t return_service_ = 0;
  std::vector<bool*> native_return_flags_;

  std::unique_ptr<VideoBios> video_;
  std::unique_ptr<KeyboardBios> keyboard_;
  std::unique_ptr<ControllersBios> controllers_;
  std::unique_ptr<TimerBios> timer_;
  std::unique_ptr<SystemBios> system_;
  std::unique_ptr<MouseDriver> mouse_;
  std::vector<std::unique_ptr<Device>> devices_;

  bool native_interrupts_ = true;
  bool servicing_ = false;
  bool pumping_ = false;
  uint32_t native_calls_unserviced_ = 0;
  uint32_t empty_polls_ = 0;
  uint64_t input_waits_ = 0;
  // The processor's clocks already reported to the clock.
  uint64_t clocks_reported_ = 0;
  uint32_t last_clock_count_ = 0;
  uint64_t last_clock_poll_at_ = 0;
  uint32_t same_clock_polls_ = 0;
  // The status polling StatusPoll watches: the last read's time and place, the reads
  // in this run of polls that saw no change, how many runs ended on a change, and how
  // many since ended elsewhere.
  uint64_t last_status_poll_us_ = 0;
  uint32_t last_status_poll_place_ = 0;
  // A port read by an IN of the processor; otherwise by native code.
  bool processor_reading_ = false;
  uint32_t same_status_reads_ = 0;
  uint32_t status_runs_ = 0;
  uint32_t other_status_runs_ = 0;
  HostLink* host_ = nullptr;
  std::function<void(const std::string&)> fault_handler_;
  pc::Area transfer_area_{kDefaultTransferSegment, 0, kDefaultTransferSize};
  std::vector<std::string> log_;
};

// Makes a machine current for native system code for the scope's life.
class MachineScope {
 public:
  explicit MachineScope(Machine& machine);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

}  // namespace vpc

#endif  // VORK_VPC_BOARD_MACHINE_H_
