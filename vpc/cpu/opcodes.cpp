// The INT 6 message, from the opcode table.
#include "vpc/cpu/opcodes.h"

namespace vpc {
namespace {

// The model the message names for an opcode the PC's model refused. The 80186's additions
// count as the 8086's: every model from the 80186 on has them, so INT 6 on one comes from
// its form (a register where memory belongs), and the 8086 runs their bytes as aliases of
// its own. A second byte of the 0F page no row has is taken for one of the 386's, whose
// page it mostly is.
CpuModel ModelWithOpcode(uint8_t first, uint8_t second) {
  const uint16_t code = first == 0x0F ? static_cast<uint16_t>(0x0F00 | second) : first;
  const std::optional<CpuModel> model = interp::FirstModelWith(code);
  if (!model) return first == 0x0F ? CpuModel::k80386 : CpuModel::k8086;
  return *model <= CpuModel::k80186 ? CpuModel::k8086 : *model;
}

void AppendHex(std::string& text, unsigned value, int digits) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 15];
}

}  // namespace

std::string InvalidOpcodeMessage(CpuModel model, const uint8_t bytes[3], uint16_t cs, uint16_t ip) {
  std::string message = "Invalid opcode";
  for (int i = 0; i < 3; ++i) {
    message += ' ';
    AppendHex(message, bytes[i], 2);
  }
  message += " at ";
  AppendHex(message, cs, 4);
  message += ':';
  AppendHex(message, ip, 4);
  const CpuModel with = ModelWithOpcode(bytes[0], bytes[1]);
  if (with > model) {
    message += ": an instruction of the ";
    message += interp::NamesOf(with).part;
  } else {
    message += ": no processor of this PC's time runs it in real mode";
  }
  // "an 80486", "a Pentium"
  const char* part = interp::NamesOf(model).part;
  message += part[0] == '8' ? ", and this PC has an " : ", and this PC has a ";
  message += part;
  return message;
}

}  // namespace vpc
