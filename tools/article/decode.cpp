// UTF-8 by RFC 3629 (no overlong forms, no surrogates, nothing above U+10FFFF); CP437 from
// the PC's character set table the virtual PC shows.
#include "tools/article/decode.h"

#include <cstdio>

#include "vpc/core/cp437.h"

namespace article {

namespace {

constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kReplacement = '?';

// Code points that CP437's table names by another of the same glyph.
struct Alias {
  uint32_t code_point;
  uint8_t code;
};
// clang-format off
constexpr Alias kAliases[] = {
    {0x03B2, 0xE1},  // GREEK SMALL LETTER BETA, drawn as the sharp s
    {0x03BC, 0xE6},  // GREEK SMALL LETTER MU
    {0x2126, 0xEA},  // OHM SIGN
    {0x2211, 0xE4},  // N-ARY SUMMATION
    {0x2208, 0xEE},  // ELEMENT OF
    {0x00A0, 0xFF},  // NO-BREAK SPACE
};
// clang-format on

// Bytes the DOS console acts on instead of drawing their glyphs.
bool ConsoleActsOn(uint8_t code) {
  return code == 0x07 || code == 0x08 || code == 0x09 || code == kLf || code == kCr ||
         code == 0x1A || code == 0x1B;
}

// The length of the UTF-8 sequence at `at` and its code point, or 0 when it is not one.
size_t Utf8Sequence(const std::vector<uint8_t>& bytes, size_t at, uint32_t* code_point) {
  uint8_t lead = bytes[at];
  size_t length = 0;
  uint32_t value = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((bytes[at + i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (bytes[at + i] & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

bool StartsWithBom(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

bool IsUtf8(const std::vector<uint8_t>& bytes) {
  uint32_t code_point = 0;
  for (size_t at = 0; at < bytes.size();) {
    size_t length = Utf8Sequence(bytes, at, &code_point);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

int ToCp437(uint32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  for (const Alias& alias : kAliases) {
    if (alias.code_point == code_point) return alias.code;
  }
  int code = vpc::Cp437FromUnicode(code_point);
  // 0x00 is shown as a blank: a space in the source stays a space.
  return code == 0 ? -1 : code;
}

std::string CodePointName(uint32_t code_point) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
  return name;
}

}  // namespace

std::optional<Encoding> ParseEncoding(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "cp437" || lower == "437") return Encoding::kCp437;
  if (lower == "utf-8" || lower == "utf8") return Encoding::kUtf8;
  return std::nullopt;
}

Decoded DecodeSource(const std::vector<uint8_t>& bytes, Encoding encoding, bool console_safe,
                     std::vector<Warning>* warnings) {
  Decoded out;
  size_t at = 0;
  if (encoding == Encoding::kAuto) {
    encoding = StartsWithBom(bytes) || IsUtf8(bytes) ? Encoding::kUtf8 : Encoding::kCp437;
  }
  out.utf8 = encoding == Encoding::kUtf8;
  if (out.utf8 && StartsWithBom(bytes)) at = 3;
  int line = 1;
  int column = 1;
  auto put = [&](uint8_t code) {
    out.bytes.push_back(code);
    out.lines.push_back(line);
    out.columns.push_back(column);
  };
  while (at < bytes.size()) {
    uint8_t byte = bytes[at];
    if (byte == kLf || byte == kCr) {
      put(byte);
      ++at;
      // CR LF is one line end.
      if (byte == kLf || at >= bytes.size() || bytes[at] != kLf) ++line, column = 1;
      continue;
    }
    if (!out.utf8) {
      put(byte);
      ++at, ++column;
      continue;
    }
    uint32_t code_point = 0;
    size_t length = Utf8Sequence(bytes, at, &code_point);
    if (length == 0) {
      char what[48];
      std::snprintf(what, sizeof what, "byte 0x%02X is not UTF-8; shown as ?", byte);
      warnings->push_back({line, column, what});
      put(kReplacement);
      ++at, ++column;
      continue;
    }
    int code = ToCp437(code_point);
    bool acted_on = code >= 0 && code_point >= 0x80 && console_safe &&
                    ConsoleActsOn(static_cast<uint8_t>(code));
    if (code < 0 || acted_on) {
      std::string glyph(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
      warnings->push_back({line, column,
                           CodePointName(code_point) + " \"" + glyph + "\" " +
                               (acted_on ? "is a control byte in CP437, which the console acts on"
                                         : "has no CP437 character") +
                               "; shown as ?"});
      code = kReplacement;
    }
    put(static_cast<uint8_t>(code));
    at += length, ++column;
  }
  return out;
}

}  // namespace article
