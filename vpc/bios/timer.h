// The system timer and the time-of-day services: the start-up programming of the
// timer chip (IRQ 0 at 18.2065 Hz), INT 08h counting every
// IRQ 0 in the BIOS data area and calling INT 1Ch; INT 1Ah services 00h-05h; and the
// equipment (INT 11h) and memory size (INT 12h) services.
#ifndef VORK_VPC_BIOS_TIMER_H_
#define VORK_VPC_BIOS_TIMER_H_

#include <cstdint>

#include "vpc/core/services.h"

namespace vpc {

class TimerBios {
 public:
  explicit TimerBios(Services& services);

  // The BIOS tick count (40:6C).
  uint32_t Count() const;

  void Tick(Registers& r);     // INT 08h
  void Service(Registers& r);  // INT 1Ah

 private:
  void SetCount(uint32_t count);
  // Seconds since midnight and the date of the moment the machine started.
  void StartTime(uint32_t* seconds, int* year, int* month, int* day) const;

  Services& machine_;
  uint32_t start_seconds_ = 0;
  int start_year_ = 1994;
  int start_month_ = 3;
  int start_day_ = 1;
};

}  // namespace vpc

#endif  // VORK_VPC_BIOS_TIMER_H_
