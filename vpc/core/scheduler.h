// The machine's one list of future events on the machine clock: timer outputs, the
// keyboard's next byte, the host's pump. The processor runs up to the earliest of them.
#ifndef VORK_VPC_CORE_SCHEDULER_H_
#define VORK_VPC_CORE_SCHEDULER_H_

#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace vpc {

inline constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

class Scheduler {
 public:
  using EventId = size_t;
  // `fire` runs when machine time reaches the event's time, with that time in ns.
  EventId Add(std::function<void(uint64_t now_ns)> fire) {
    events_.push_back({kNever, std::move(fire)});
    return events_.size() - 1;
  }
  // Sets (or with kNever clears) when event `id` fires next.
  void Set(EventId id, uint64_t at_ns) {
    events_[id].at_ns = at_ns;
    if (at_ns < next_ns_) {
      next_ns_ = at_ns;
      if (earlier_) earlier_();
    } else {
      Recompute();
    }
  }
  // Called when an event is set before every other: the processor, which runs up to
  // the next event, must stop early.
  void SetOnEarlier(std::function<void()> earlier) { earlier_ = std::move(earlier); }
  uint64_t at(EventId id) const { return events_[id].at_ns; }
  // The earliest event but `id`.
  uint64_t next_ns_except(EventId id) const {
    uint64_t next = kNever;
    for (EventId other = 0; other < events_.size(); ++other) {
      if (other != id && events_[other].at_ns < next) next = events_[other].at_ns;
    }
    return next;
  }
  uint64_t next_ns() const { return next_ns_; }

  // Fires every event due at `now_ns`, earliest first; an event may set itself again.
  void RunDue(uint64_t now_ns) {
    while (next_ns_ <= now_ns) {
      EventId first = 0;
      for (EventId id = 1; id < events_.size(); ++id) {
        if (events_[id].at_ns < events_[first].at_ns) first = id;
      }
      uint64_t at = events_[first].at_ns;
      events_[first].at_ns = kNever;
      Recompute();
      events_[first].fire(at);
    }
  }

 private:
  struct Event {
    uint64_t at_ns;
    std::function<void(uint64_t)> fire;
  };
  void Recompute() {
    next_ns_ = kNever;
    for (const Event& event : events_) {
      if (event.at_ns < next_ns_) next_ns_ = event.at_ns;
    }
  }
  std::vector<Event> events_;
  uint64_t next_ns_ = kNever;
  std::function<void()> earlier_;
};

}  // namespace vpc

#endif  // VORK_VPC_CORE_SCHEDULER_H_
