#include "vpc/machine/machine.h"

#include <sstream>

#include "vpc/bios/keyboard.h"
#include "vpc/bios/timer.h"
#include "vpc/bios/video.h"
#include "vpc/devices/vga.h"
#include "vpc/mouse/mouse.h"

namespace vpc {

namespace {

thread_local Machine* g_current = nullptr;

constexpr uint8_t kIret = 0xCF;
constexpr uint8_t kJmpShort = 0xEB;
// Instructions per run of the processor between two looks at timers and input.
constexpr uint64_t kSliceInstructions = 20000;
// Empty keyboard or mouse polls in a row that make an input wait.
constexpr uint32_t kIdlePolls = 32;
constexpr uint64_t kPumpIntervalUs = 16667;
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

Machine::Machine(const MachineOptions& options) : options_(options), clock_(options.virtual_clock) {
  cpu_ = std::make_unique<Cpu>(memory_, static_cast<CpuHost&>(*this), options_.cpu);
  Registers& r = cpu_->regs();
  r.ss() = kBootStackSegment;
  r.sp() = kBootStackPointer;
  r.flags = static_cast<uint16_t>(r.flags | kFlagIF);
  BuildRom();
  vga_ = std::make_unique<Vga>(*this);
  video_ = std::make_unique<VideoBios>(*this);
  keyboard_ = std::make_unique<KeyboardBios>(*this);
  timer_ = std::make_unique<TimerBios>(*this);
  mouse_ = std::make_unique<MouseDriver>(*this);
  memory_.SetWriteLimit(kRomBase);
}

Machine::~Machine() {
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
}

void Machine::CallInterrupt(uint8_t vector, Registers& regs) {
  if (!servicing_) ServiceEvents(false);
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
      // HLT waits for the next interrupt: the next timer tick or a key.
      uint64_t deadline = timer_->next_tick_us();
      if (host_ != nullptr && keyboard_->host_queue_empty()) host_->Sleep(*this, deadline);
      clock_.AdvanceTo(deadline);
      continue;
    }
    uint64_t executed = cpu_->Execute(kSliceInstructions);
    clock_.AddInstructions(executed);
  }
}

void Machine::ServiceEvents(bool on_cpu) {
  if (servicing_) return;
  servicing_ = true;
  try {
    timer_->DeliverDue(on_cpu);
    keyboard_->DeliverPending(on_cpu);
    MaybePump();
  } catch (...) {
    servicing_ = false;
    throw;
  }
  servicing_ = false;
}

void Machine::MaybePump() {
  if (host_ == nullptr) return;
  uint64_t now = clock_.now_us();
  if (now < next_pump_us_) return;
  next_pump_us_ = now + kPumpIntervalUs;
  host_->Pump(*this);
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
  if (!keyboard_->host_queue_empty()) return;
  uint64_t deadline = timer_->next_tick_us();
  if (host_ != nullptr) {
    host_->WaitForInput(*this, deadline);
  } else if (blocking) {
    throw MachineStop("a program waits for a key, and no keyboard is connected to the machine");
  }
  clock_.AdvanceTo(deadline);
  empty_polls_ = 0;
}

void Machine::Log(const std::string& line) {
  log_.push_back(line);
}

}  // namespace vpc
