#include "vpc/board/machine.h"

#include <algorithm>
#include <sstream>
#include <thread>

#include "vpc/bios/bda.h"
#include "vpc/bios/controllers.h"
#include "vpc/bios/keyboard.h"
#include "vpc/bios/system.h"
#include "vpc/bios/timer.h"
#include "vpc/bios/video.h"
#include "vpc/board/board.h"
#include "vpc/board/speed.h"
#include "vpc/cpu/opcodes.h"
#include "vpc/devices/coprocessor_latch.h"
#include "vpc/devices/dma.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/devices/pic.h"
#include "vpc/devices/pit.h"
#include "vpc/devices/vga.h"
#include "vpc/mouse/mouse.h"
#include "vpc/sound/mixer.h"
#include "vpc/sound/speaker.h"

namespace vpc {

namespace {

thread_local Machine* g_current = nullptr;

constexpr uint8_t kIret = 0xCF;
constexpr uint8_t kJmpShort = 0xEB;
// Instructions per run of the processor at most between two looks at the events (on
// the host clock, the only bound).
constexpr uint64_t kSliceInstructions = 20000;
// Reads of an unchanged tick count, no more than kClockPollInstructions apart, that
// make a wait for the clock.
constexpr uint32_t kClockPolls = 16;
constexpr uint64_t kClockPollInstructions = 2000;
// How long a halt or clock wait sleeps at most when no event is due at all.
constexpr uint64_t kIdleLimitNs = 55000000;
// Empty keyboard or mouse polls in a row that make an input wait.
constexpr uint32_t kIdlePolls = 32;
// Native interrupt calls on the host clock between two looks at the clock and the events
// due: console output makes a call or two a character, and reading the host's clock for
// each cost more than the drawing. Some microseconds of calls at most.
constexpr uint32_t kNativeCallsPerClockRead = 32;
constexpr uint64_t kPumpIntervalNs = 16666667;
// How far a paced machine may run ahead of the host's clock before the host sleeps.
constexpr uint64_t kPaceAheadNs = 1000000;
// Where native callers' interrupt frames go when no program has set up a stack.
constexpr uint16_t kBootStackSegment = 0x0F00;
constexpr uint16_t kBootStackPointer = 0x1000;

std::string Hex4(uint16_t value) {
  std::ostringstream out;
  out.setf(std::ios::hex, std::ios::basefield);
  out.setf(std::ios::uppercase);
  out.width(4);
  out.fill('0');
  out << value;
  return out.str();
}

}  // namespace

unsigned AddressLines(CpuModel model) {
  switch (model) {
    case CpuModel::k8086:
    case CpuModel::k80186: return 20;
    case CpuModel::k80286: return 24;
    default: return 32;
  }
}

// The board INT 15h describes: an XT for the 8086 and 80186 (as the IBM XT of 1986),
// an AT for the others.
static SystemBoard BoardOf(CpuModel model) {
  SystemBoard board;
  if (AddressLines(model) == 20) {
    board.at_class = false;
    board.has_32_bit_regs = false;
    board.model = 0xFB;
    board.submodel = 0x00;
    board.revision = 0x01;
    board.feature1 = 0x00;
  } else if (model == CpuModel::k80286) {
    board.has_32_bit_regs = false;
  }
  return board;
}

uint32_t MemoryBytes(const MachineOptions& options) {
  const uint32_t mb = std::clamp<uint32_t>(options.memory_mb, 1, kMaxMemoryMb);
  const unsigned lines = AddressLines(options.cpu);
  if (lines >= 32) return mb << 20;
  return std::min<uint32_t>(mb << 20, 1u << lines);
}

Machine::Machine(const MachineOptions& options)
    : options_(options),
      memory_(MemoryBytes(options), AddressLines(options.cpu)),
      clock_(options.virtual_clock) {
  cpu_ = std::make_unique<Cpu>(memory_, static_cast<CpuHost&>(*this), options_.cpu,
                               options_.coprocessor);
  clock_.SetRunProgress([this] {
    return Clock::RunWork{cpu_->instructions_in_run(), cpu_->clocks() - clocks_reported_};
  });
  SetSpeed(options_.speed);
  scheduler_.SetOnEarlier([this] { cpu_->Stop(); });
  mixer_ = std::make_unique<Mixer>([this] { return clock_.now_ns(); });
  BuildChips();
  speaker_ = std::make_unique<Speaker>(*pit_, *mixer_, [this] { return clock_.now_ns(); });
  mixer_->AddSource(speaker_.get());
  pump_event_ = scheduler_.Add([this](uint64_t at) { PumpHost(at); });
  Registers& r = cpu_->regs();
  r.ss() = kBootStackSegment;
  r.sp() = kBootStackPointer;
  r.flags = static_cast<uint16_t>(r.flags | kFlagIF);
  BuildRom();
  video_ = std::make_unique<VideoBios>(*this, *vga_, options_.adapter);
  // The equipment word says whether a coprocessor is there (INT 11h, bit 1).
  if (cpu_->coprocessor() != nullptr) {
    const uint32_t equipment = Linear(bda::kSegment, bda::kEquipment);
    memory_.Write16(equipment, memory_.Read16(equipment) | bda::kEquipCoprocessor);
  }
  controllers_ = std::make_unique<ControllersBios>(*this, cpu_->coprocessor() != nullptr);
  keyboard_ = std::make_unique<KeyboardBios>(*this, *keyboard_controller_);
  timer_ = std::make_unique<TimerBios>(*this);
  system_ = std::make_unique<SystemBios>(*this, BoardOf(options_.cpu));
  mouse_ = std::make_unique<MouseDriver>(*this, *video_, options_.mouse);
  InstallVector(kInvalidOpcodeVector, "invalid opcode", [this](Registers& r) { InvalidOpcode(r); });
  memory_.SetWriteLimit(kRomBase);
}

void Machine::PumpHost(uint64_t at) {
  if (host_ == nullptr || pumping_) return;
  // A pump that comes late (the host waited for input past it) does not catch up on
  // the frames it missed: one look at the host is as good as several.
  scheduler_.Set(pump_event_, std::max(at, clock_.now_ns()) + kPumpIntervalNs);
  pumping_ = true;
  try {
    // The sound first, so that a host hears it as soon as it looks; a sleeping mixer
    // costs nothing here.
    if (mixer_->awake()) mixer_->PullUntil(clock_.now_ns());
    host_->Pump(*this);
  } catch (...) {
    pumping_ = false;
    throw;
  }
  pumping_ = false;
}

void Machine::LookAtHost() {
  const uint64_t due = scheduler_.at(pump_event_);
  if (due <= clock_.now_ns()) PumpHost(due);
}

void Machine::SetIrqLine(int irq, bool high) {
  if (irq >= 0 && irq < 8) {
    pic_->SetLine(irq, high);
  } else if (irq >= 8 && irq < 16 && slave_pic_ != nullptr) {
    slave_pic_->SetLine(irq - 8, high);
  }
}

void Machine::PulseIrq(int irq) {
  if (irq >= 0 && irq < 8) {
    pic_->Pulse(irq);
  } else if (irq >= 8 && irq < 16 && slave_pic_ != nullptr) {
    slave_pic_->Pulse(irq - 8);
  }
}

void Machine::BuildChips() {
  for (const ChipRow& row : BoardChips()) {
    const int line = row.irq;
    Wiring wiring{ports_, memory_, scheduler_, clock_, static_cast<Idle&>(*this),
                  [this] { return clock_.now_ns(); },
                  [this, line](bool high) { SetIrqLine(line, high); },
                  [this, line] { PulseIrq(line); },
                  // A request that rises while the processor runs ends its run, so that the
                  // interrupt is taken at the next instruction boundary where IF allows it.
                  [this] {
                    cpu_->SetInterruptRequest(true);
                    cpu_->Stop();
                  },
                  [this](int irq, bool high) { SetIrqLine(irq, high); }, dma_, mixer_.get()};
    wiring.sound_card = options_.sound;
    const size_t ranges_before = ports_.Ranges().size();
    chips_.push_back(row.make(wiring));
    const std::vector<PortRange> all = ports_.Ranges();
    const std::string wrong =
        CheckChipPorts(row, std::vector<PortRange>(all.begin() + ranges_before, all.end()));
    if (!wrong.empty()) throw std::logic_error(wrong);
    Chip* chip = chips_.back().get();
    if (auto* pic = dynamic_cast<Pic*>(chip)) {
      if (pic_ == nullptr) {
        pic_ = pic;
      } else {
        slave_pic_ = pic;
        pic_->AttachSlave(kCascadeIrq, slave_pic_);
      }
    }
    if (dma_ == nullptr) dma_ = dynamic_cast<Dma*>(chip);
  }
  coprocessor_latch_ = FindChip<CoprocessorLatch>();
  pit_ = FindChip<Pit>();
  keyboard_controller_ = FindChip<KeyboardController>();
  vga_ = FindChip<Vga>();
  sound_blaster_ = FindChip<SoundBlaster>();
}

Machine::~Machine() {
  // Whoever listens hears the sound up to the machine's end.
  mixer_->CatchUp(clock_.now_ns());
  if (g_current == this) g_current = nullptr;
}

Machine* Machine::Current() {
  return g_current;
}

MachineScope::MachineScope(Machine& machine) : previous_(g_current) {
  g_current = &machine;
}
MachineScope::~MachineScope() {
  g_current = previous_;
}

uint16_t Machine::EmitRom(std::initializer_list<uint8_t> bytes) {
  uint16_t start = rom_next_;
  for (uint8_t byte : bytes) memory_.WriteRom8(Linear(kRomSegment, rom_next_++), byte);
  return start;
}

void Machine::BuildRom() {
  iret_offset_ = EmitRom({kIret});
  // Every vector starts out pointing at a lone IRET, as an unused vector does on a PC.
  for (int vector = 0; vector < 256; ++vector) {
    SetVector(static_cast<uint8_t>(vector), kRomSegment, iret_offset_);
  }
  return_service_ = static_cast<uint16_t>(services_.size());
  return_stub_offset_ = EmitRom({kTrapOpcode, kTrapModrm, static_cast<uint8_t>(return_service_),
                                 static_cast<uint8_t>(return_service_ >> 8), kIret});
  services_.push_back({"return to native code", nullptr, return_stub_offset_});
}

uint16_t Machine::AddService(const std::string& name, NativeService handler, bool mouse_entry) {
  uint16_t number = static_cast<uint16_t>(services_.size());
  uint16_t entry = rom_next_;
  if (mouse_entry) EmitRom({kJmpShort, 0x00});
  EmitRom({kTrapOpcode, kTrapModrm, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
           kIret});
  services_.push_back({name, std::move(handler), entry});
  return entry;
}

uint16_t Machine::AddFarService(const std::string& name, NativeService handler) {
  constexpr uint8_t kNop = 0x90;
  constexpr uint8_t kRetf = 0xCB;
  const auto number = static_cast<uint16_t>(services_.size());
  const uint16_t entry = EmitRom({kJmpShort, 0x03, kNop, kNop, kNop});
  EmitRom({kTrapOpcode, kTrapModrm, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
           kRetf});
  services_.push_back({name, std::move(handler), entry, true});
  return entry;
}

void Machine::InstallVector(uint8_t vector, const std::string& name, NativeService handler,
                            bool mouse_entry) {
  uint16_t entry = AddService(name, std::move(handler), mouse_entry);
  SetVector(vector, kRomSegment, entry);
}

void Machine::SetVector(uint8_t vector, uint16_t segment, uint16_t offset) {
  memory_.Write16(vector * 4u, offset);
  memory_.Write16(vector * 4u + 2, segment);
}

uint16_t Machine::VectorSegment(uint8_t vector) const {
  return memory_.Read16(vector * 4u + 2);
}
uint16_t Machine::VectorOffset(uint8_t vector) const {
  return memory_.Read16(vector * 4u);
}

void Machine::DispatchNative(uint16_t service, Registers& regs) {
  if (service >= services_.size() || !services_[service].handler) {
    Log("trap to unknown native service " + std::to_string(service));
    return;
  }
  services_[service].handler(regs);
}

void Machine::Trap(uint16_t service) {
  if (service == return_service_) {
    if (!native_return_flags_.empty()) *native_return_flags_.back() = true;
    cpu_->Stop();
    return;
  }
  Registers& live = cpu_->regs();
  if (service < services_.size() && services_[service].far_call) {
    Registers regs = live;
    DispatchNative(service, regs);
    cpu_->regs() = regs;
    return;
  }
  // The INT that reached the stub pushed the caller's FLAGS, CS and IP; the service
  // works on the caller's flags, and the stub's IRET hands them back.
  Registers regs = live;
  uint32_t flags_at = Linear(regs.ss(), static_cast<uint16_t>(regs.sp() + 4));
  uint16_t cpu_flags = live.flags;
  regs.flags = memory_.Read16(flags_at);
  DispatchNative(service, regs);
  Registers& after = cpu_->regs();
  after = regs;
  after.flags = cpu_flags;
  memory_.Write16(flags_at, regs.flags);
  // On the host clock a run is a number of instructions, and services take host time:
  // once the next event is due the run ends, so that a program calling many services
  // does not hold the timer's ticks back until they are lost.
  if (!clock_.is_virtual() && clock_.now_ns() >= scheduler_.next_ns()) cpu_->Stop();
}

void Machine::CallInterrupt(uint8_t vector, Registers& regs) {
  // The virtual clock costs nothing to read, and a headless run stays the same.
  if (!servicing_ &&
      (clock_.is_virtual() || ++native_calls_unserviced_ >= kNativeCallsPerClockRead)) {
    native_calls_unserviced_ = 0;
    ServiceEvents(false);
  }
  uint16_t segment = VectorSegment(vector);
  uint16_t offset = VectorOffset(vector);
  if (segment == kRomSegment) {
    if (offset == iret_offset_) return;
    for (uint16_t service = 0; service < services_.size(); ++service) {
      if (services_[service].stub_offset == offset && services_[service].handler) {
        DispatchNative(service, regs);
        return;
      }
    }
  }
  RunProgramHandler(vector, regs);
}

void Machine::CallInterrupt(uint8_t vector, pc::Regs& in_out) {
  Registers regs = cpu_->regs();
  regs.ax() = in_out.ax;
  regs.bx() = in_out.bx;
  regs.cx() = in_out.cx;
  regs.dx() = in_out.dx;
  regs.si() = in_out.si;
  regs.di() = in_out.di;
  regs.bp() = in_out.bp;
  regs.ds() = in_out.ds;
  regs.es() = in_out.es;
  regs.flags = in_out.flags;
  CallInterrupt(vector, regs);
  in_out.ax = regs.ax();
  in_out.bx = regs.bx();
  in_out.cx = regs.cx();
  in_out.dx = regs.dx();
  in_out.si = regs.si();
  in_out.di = regs.di();
  in_out.bp = regs.bp();
  in_out.ds = regs.ds();
  in_out.es = regs.es();
  in_out.flags = regs.flags;
}

void Machine::RunProgramHandler(uint8_t vector, Registers& regs) {
  Registers saved = cpu_->regs();
  Registers& live = cpu_->regs();
  live = regs;
  live.ss() = saved.ss();
  live.sp() = saved.sp();
  auto push = [&](uint16_t value) {
    live.sp() = static_cast<uint16_t>(live.sp() - 2);
    memory_.Write16(live.ss(), live.sp(), value);
  };
  // An interrupt frame whose return address is the machine's return stub: the
  // handler's IRET lands there and hands control back to native code.
  push(regs.flags);
  push(kRomSegment);
  push(return_stub_offset_);
  live.flags = static_cast<uint16_t>(regs.flags & ~(kFlagIF | kFlagTF));
  live.cs() = VectorSegment(vector);
  live.ip = VectorOffset(vector);
  bool done = false;
  native_return_flags_.push_back(&done);
  try {
    RunUntil(done);
  } catch (...) {
    native_return_flags_.pop_back();
    throw;
  }
  native_return_flags_.pop_back();
  Registers result = cpu_->regs();
  cpu_->regs() = saved;
  result.seg[kCS] = regs.cs();
  result.ip = regs.ip;
  result.seg[kSS] = regs.ss();
  result.sp() = regs.sp();
  regs = result;
}

void Machine::RunUntil(const bool& done) {
  while (!done) {
    ServiceEvents(true);
    if (done) break;
    if (cpu_->halted()) {
      if (!cpu_->regs().flag(kFlagIF)) {
        throw MachineStop("the processor halted with interrupts disabled at " +
                          Hex4(cpu_->regs().cs()) + ":" + Hex4(cpu_->regs().ip));
      }
      if (servicing_) {
        // No event fires inside an interrupt that native code delivers, so nothing can
        // end this halt; time passes as in any idle wait, and the host keeps its looks.
        IdleWithoutEvents();
        continue;
      }
      // HLT waits for the next interrupt: the next event or a key.
      IdleToNextEvent();
      continue;
    }
    cpu_->SetInterruptRequest(pic_->interrupt_pending());
    // Inside an interrupt that native code delivers no event can fire: full slices, and
    // the host's pump is called from here, so that its keys, its signals and a
    // headless run's bound on machine time reach a handler that never returns.
    uint64_t executed =
        servicing_ ? cpu_->Execute(kSliceInstructions) : cpu_->Execute(Budget(), ClockBudget());
    // A run inside a trap handler reported its own clocks: these are the rest.
    const uint64_t clocks = cpu_->clocks() - clocks_reported_;
    clocks_reported_ = cpu_->clocks();
    clock_.AddWork(executed, clocks);
    const uint64_t ahead = clock_.AheadOfHostNs();
    if (ahead >= kPaceAheadNs) {
      if (host_ != nullptr) {
        host_->Pace(*this, ahead);
      } else {
        std::this_thread::sleep_for(std::chrono::nanoseconds(ahead));
      }
    }
    if (servicing_) LookAtHost();
  }
}

void Machine::IdleWithoutEvents() {
  if (host_ == nullptr) {
    throw MachineStop("the machine waits for an interrupt, and nothing is left to raise one");
  }
  const uint64_t next = std::max(clock_.now_ns(), scheduler_.at(pump_event_));
  const uint64_t until = std::min(next, clock_.now_ns() + kIdleLimitNs);
  host_->Sleep(*this, (until + 999) / 1000);
  clock_.AdvanceToNs(until);
  LookAtHost();
}

void HostLink::Pace(Machine& machine, uint64_t ahead_ns) {
  (void)machine;
  std::this_thread::sleep_for(std::chrono::nanoseconds(ahead_ns));
}

void Machine::SetSpeed(const Speed& speed) {
  clock_.SetSpeed(speed);
  // The processor counts clocks only when they make the time.
  cpu_->CountClocks(speed.paced() && speed.unit == Speed::Unit::kClocks);
  clocks_reported_ = cpu_->clocks();
}

uint64_t Machine::Budget() const {
  const Speed& speed = clock_.speed();
  const bool by_instructions = speed.paced() && speed.unit == Speed::Unit::kInstructions;
  if (!clock_.is_virtual() && !by_instructions) return kSliceInstructions;
  uint64_t next = scheduler_.next_ns();
  uint64_t now = clock_.now_ns();
  if (next <= now) return 1;
  // At a clock rate the clocks bound the run (ClockBudget).
  if (speed.paced() && !by_instructions) return kSliceInstructions;
  const uint64_t ns_per_1000 = clock_.WorkNs(1000, 0);
  const uint64_t gap = std::min<uint64_t>(next - now, kIdleLimitNs);
  uint64_t until = (gap * 1000 + ns_per_1000 - 1) / ns_per_1000;
  return until < kSliceInstructions ? until : kSliceInstructions;
}

uint64_t Machine::ClockBudget() const {
  const Speed& speed = clock_.speed();
  if (!speed.paced() || speed.unit != Speed::Unit::kClocks) return UINT64_MAX;
  uint64_t next = scheduler_.next_ns();
  uint64_t now = clock_.now_ns();
  if (next <= now) return 1;
  const uint64_t gap = std::min<uint64_t>(next - now, kIdleLimitNs);
  // Rounded up, so that the run reaches the event rather than stopping just short of it.
  return (gap * (speed.per_second / 1000) + 999999) / 1000000 + 1;
}

uint64_t Machine::IdleDeadline() const {
  // The host pumps itself while it waits: its own event does not end the wait.
  return scheduler_.next_ns_except(pump_event_);
}

void Machine::IdleToNextEvent() {
  uint64_t now = clock_.now_ns();
  uint64_t next = IdleDeadline();
  if (next == kNever || next - now > kIdleLimitNs) {
    if (host_ == nullptr && next == kNever) {
      throw MachineStop("the machine waits for an interrupt, and nothing is left to raise one");
    }
    if (next == kNever) next = now + kIdleLimitNs;
  }
  if (host_ != nullptr && keyboard_queue_empty()) host_->Sleep(*this, (next + 999) / 1000);
  clock_.AdvanceToNs(next);
  native_calls_unserviced_ = kNativeCallsPerClockRead;
  // A wait inside a service the processor called: its run ends, so that the event that
  // is now due fires before the program goes on.
  cpu_->Stop();
}

void Machine::ServiceEvents(bool on_cpu) {
  if (servicing_) return;
  servicing_ = true;
  native_calls_unserviced_ = 0;
  try {
    scheduler_.RunDue(clock_.now_ns());
    keyboard_controller_->Update();
    TakeInterrupt(on_cpu);
  } catch (...) {
    servicing_ = false;
    throw;
  }
  servicing_ = false;
}

void Machine::TakeInterrupt(bool on_cpu) {
  if (on_cpu) {
    if (!pic_->interrupt_pending() || !cpu_->regs().flag(kFlagIF)) return;
    cpu_->HardwareInterrupt(pic_->Acknowledge());
    return;
  }
  // Native code takes what is pending now, each handler's EOI letting the next through.
  for (int taken = 0; taken < 8 && native_interrupts_ && pic_->interrupt_pending(); ++taken) {
    Registers r = cpu_->regs();
    CallInterrupt(pic_->Acknowledge(), r);
  }
}

void Machine::ClockPoll(uint32_t count) {
  uint64_t at = cpu_->instructions();
  bool same = count == last_clock_count_ && at - last_clock_poll_at_ <= kClockPollInstructions;
  last_clock_count_ = count;
  last_clock_poll_at_ = at;
  if (!same) {
    same_clock_polls_ = 0;
    return;
  }
  if (++same_clock_polls_ < kClockPolls) return;
  same_clock_polls_ = 0;
  IdleToNextEvent();
}

void Machine::StatusPoll(bool changed, uint64_t next_change_us) {
  // A run of polls is reads from one place of the program less than 20 us apart;
  // between runs the program draws. A host that takes the processor away for a moment
  // also makes a gap, so a few runs that end elsewhere than on a change are forgiven;
  // more in a row (a program that waits for the horizontal retrace) end the sleeping.
  constexpr uint64_t kRunGapUs = 20;
  constexpr uint32_t kRunsBeforeSleeping = 3;
  // Longer than any wait for the horizontal retrace (a line is 32 us) can poll.
  constexpr uint32_t kReadsBeforeSleeping = 1000;
  constexpr uint32_t kForgivenRuns = 3;
  // A read moves a virtual clock on by the time it takes: once that passes the next
  // event, the run ends there, so that the event (a timer tick) comes on time.
  if (clock_.is_virtual() && clock_.now_ns() >= scheduler_.next_ns()) cpu_->Stop();
  // Native code waits a line at most (the window library, a cell a horizontal retrace),
  // and all of it at one place: on the host clock it is never taken for a wait for the
  // vertical retrace. (A virtual clock's jump costs the host nothing.)
  if (!processor_reading_ && !clock_.is_virtual()) {
    same_status_reads_ = 0;
    status_runs_ = 0;
    last_status_poll_place_ = 0;
    return;
  }
  const uint64_t now_us = clock_.now_us();
  const Registers& regs = cpu_->regs();
  const uint32_t place = Linear(regs.cs(), regs.ip);
  const bool elsewhere = place != last_status_poll_place_;
  last_status_poll_place_ = place;
  if (elsewhere || now_us - last_status_poll_us_ > kRunGapUs) {
    if (same_status_reads_ == 0) {
      ++status_runs_;
      other_status_runs_ = 0;
    } else if (++other_status_runs_ > kForgivenRuns) {
      status_runs_ = 0;
    }
    same_status_reads_ = 0;
  } else if (changed) {
    same_status_reads_ = 0;
  } else {
    ++same_status_reads_;
  }
  last_status_poll_us_ = now_us;
  if (status_runs_ < kRunsBeforeSleeping || same_status_reads_ < kReadsBeforeSleeping) return;
  // A virtual clock jumps there; on the host clock the host sleeps (and reads input),
  // waking a little early, as a sleep can end late and the retrace is short: the
  // program's own reads see the change come.
  constexpr uint64_t kWakeEarlyUs = 200;
  if (clock_.is_virtual()) {
    clock_.AdvanceTo(next_change_us);
  } else if (host_ != nullptr && next_change_us > now_us + kWakeEarlyUs) {
    host_->Sleep(*this, next_change_us - kWakeEarlyUs);
  }
  last_status_poll_us_ = clock_.now_us();
}

Registers& Machine::program_registers() {
  return cpu_->regs();
}

void Machine::InputPoll(bool found) {
  if (found) {
    empty_polls_ = 0;
    return;
  }
  if (++empty_polls_ < kIdlePolls) return;
  empty_polls_ = 0;
  WaitForInput(false);
}

void Machine::WaitForInput(bool blocking) {
  ++input_waits_;
  uint64_t now = clock_.now_ns();
  uint64_t deadline = IdleDeadline();
  if (deadline == kNever || deadline - now > kIdleLimitNs) deadline = now + kIdleLimitNs;
  if (!keyboard_queue_empty()) {
    // Keys are on their way: time passes until the keyboard's next byte (or whatever
    // event comes first).
    if (host_ != nullptr) host_->Sleep(*this, (deadline + 999) / 1000);
  } else if (host_ != nullptr) {
    host_->WaitForInput(*this, (deadline + 999) / 1000);
  } else if (blocking) {
    throw MachineStop("a program waits for a key, and no keyboard is connected to the machine");
  }
  clock_.AdvanceToNs(deadline);
  cpu_->Stop();
  empty_polls_ = 0;
  // What came during the wait (a key's interrupt) is taken at the next native call.
  native_calls_unserviced_ = kNativeCallsPerClockRead;
}

bool Machine::keyboard_queue_empty() const {
  return keyboard_controller_->idle();
}

void Machine::SetHost(HostLink* host) {
  host_ = host;
  scheduler_.Set(pump_event_, host_ != nullptr ? clock_.now_ns() + kPumpIntervalNs : kNever);
}

void Machine::InvalidOpcode(const Registers& r) {
  // The interrupt frame holds the address of the opcode itself.
  const uint16_t ip = memory_.Read16(r.ss(), r.sp());
  const uint16_t cs = memory_.Read16(r.ss(), static_cast<uint16_t>(r.sp() + 2));
  uint8_t bytes[3];
  for (int i = 0; i < 3; ++i) bytes[i] = memory_.Read8(cs, static_cast<uint16_t>(ip + i));
  const std::string message = InvalidOpcodeMessage(options_.cpu, bytes, cs, ip);
  Log(message);
  if (!fault_handler_) throw MachineStop(message);
  fault_handler_(message);
}

// The clock rates the counter assumes until the pacing sets one: a 486DX2 at 66 MHz and
// a Pentium at 100 MHz; the models without the counter never ask.
uint64_t Machine::Clocks() {
  // At a clock rate the counter counts the machine's clocks; otherwise those of the
  // model's typical PC.
  const Speed& speed = clock_.speed();
  const uint64_t hz = speed.paced() && speed.unit == Speed::Unit::kClocks
                          ? speed.per_second
                          : DefaultSpeed(options_.cpu).per_second;
  const uint64_t ns = clock_.now_ns();
  return ns / 1000000000 * hz + ns % 1000000000 * hz / 1000000000;
}

void Machine::CoprocessorError() {
  coprocessor_latch_->Error();
}

void Machine::Unsupported(const char* what) {
  std::string message = "Stopped: ";
  message += what;
  Log(message);
  if (!fault_handler_) throw MachineStop(message);
  fault_handler_(message);
}

void Machine::Log(const std::string& line) {
  log_.push_back(line);
}

}  // namespace vpc
