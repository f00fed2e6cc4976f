// A plain line-mode console for running one DOS program in the current terminal: what
// the program writes to the console goes to standard output (code page 437 as UTF-8,
// control characters and escape sequences as they are), and what arrives on standard
// input is typed on the PC's keyboard.
#ifndef VORK_APP_LINE_CONSOLE_H_
#define VORK_APP_LINE_CONSOLE_H_

#include <cstdint>
#include <string>

#include "vpc/board/machine.h"

namespace vorkmag {

class LineConsole : public vpc::HostLink {
 public:
  LineConsole(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {}
  ~LineConsole() override;

  // A byte written to the console.
  void Output(uint8_t byte);
  void Flush();

  void WaitForInput(vpc::Machine& machine, uint64_t deadline_us) override;
  void Sleep(vpc::Machine& machine, uint64_t deadline_us) override;
  void Pump(vpc::Machine& machine) override;

  // Whether standard input has ended.
  bool input_ended() const { return input_ended_; }
  bool InputEnded() const override { return input_ended_; }

 private:
  // Waits up to `timeout_us` for input and types what came; false at end of input.
  bool ReadInput(vpc::Machine& machine, uint64_t timeout_us);
  void Type(vpc::Machine& machine, uint32_t code_point);

  int input_fd_;
  int output_fd_;
  std::string pending_output_;
  std::string partial_utf8_;
  bool input_ended_ = false;
  uint64_t ended_at_us_ = 0;
};

}  // namespace vorkmag

#endif  // VORK_APP_LINE_CONSOLE_H_
