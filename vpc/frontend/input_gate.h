// The order in which a host's input reaches the machine. The mouse driver keeps only the
// present state of the buttons, and programs poll it: a press and its release handed on
// together would leave no trace. So of the input that came in together (one look at the
// host) one change of buttons goes on; the next, and everything behind it, waits until
// the program has looked for input again. A change that comes in apart goes on at once:
// the driver keeps an unseen press readable for a while.
#ifndef VORK_VPC_FRONTEND_INPUT_GATE_H_
#define VORK_VPC_FRONTEND_INPUT_GATE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace vpc::frontend {

// Longest held input waits for a program that never looks for input.
inline constexpr uint64_t kMouseHoldUs = 100000;
// Keys kept while the reader cannot see the screen; what comes beyond is dropped, as a
// full keyboard buffer drops keys.
inline constexpr size_t kMaxWaitingKeys = 64;

// What the gate needs to know of one event of a host.
struct InputInfo {
  // A key for the PC, as opposed to the host's own keys, answers and buttons.
  bool pc_key = false;
  // A mouse event: the buttons it holds.
  std::optional<uint16_t> buttons;
};

class InputGate {
 public:
  // What follows came in together (a host's look at its input).
  void NewBatch() { changed_in_batch_ = false; }
  // Whether the next event in arrival order may reach the machine at `now_us` (machine
  // time). Once one is refused, so is everything after it until the program looks, or
  // kMouseHoldUs has passed.
  bool Admit(const InputInfo& info, uint64_t now_us);
  // The program waits for input or sleeps: it has seen the buttons as they are.
  void ProgramLooked();
  // An event waits for the program.
  bool holding() const { return holding_; }
  // The buttons handed on last.
  uint16_t buttons() const { return buttons_; }

 private:
  uint16_t buttons_ = 0;
  bool changed_in_batch_ = false;
  bool holding_ = false;
  uint64_t held_since_us_ = 0;
};

// A host's input on its way to the machine, in arrival order, through a gate.
template <typename Event>
class InputQueue {
 public:
  explicit InputQueue(InputGate& gate) : gate_(gate) {}

  void Push(Event event, const InputInfo& info) { queue_.push_back({std::move(event), info}); }

  // While the reader cannot see the screen (a terminal too small for it), keys for the
  // PC wait, in order, for it to show again: nobody can see what they would do.
  void SetScreenHidden(bool hidden) { hidden_ = hidden; }

  // Hands on what may reach the machine now, in order, through `deliver` (which returns
  // whether the machine got input; it may throw to stop the machine). True when the
  // machine got any.
  template <typename Deliver>
  bool Flush(uint64_t now_us, Deliver&& deliver) {
    gate_.NewBatch();
    if (!hidden_) {
      while (!waiting_keys_.empty()) {
        queue_.push_front(std::move(waiting_keys_.back()));
        waiting_keys_.pop_back();
      }
    }
    bool delivered = false;
    while (!queue_.empty()) {
      if (hidden_ && queue_.front().info.pc_key) {
        if (waiting_keys_.size() < kMaxWaitingKeys)
          waiting_keys_.push_back(std::move(queue_.front()));
        queue_.pop_front();
        continue;
      }
      if (!gate_.Admit(queue_.front().info, now_us)) break;
      Entry entry = std::move(queue_.front());
      queue_.pop_front();
      delivered = deliver(entry.event) || delivered;
    }
    return delivered;
  }

  bool empty() const { return queue_.empty() && waiting_keys_.empty(); }

 private:
  struct Entry {
    Event event;
    InputInfo info;
  };
  InputGate& gate_;
  std::deque<Entry> queue_;
  std::deque<Entry> waiting_keys_;
  bool hidden_ = false;
};

}  // namespace vpc::frontend

#endif  // VORK_VPC_FRONTEND_INPUT_GATE_H_
