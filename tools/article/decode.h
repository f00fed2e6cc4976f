// Reading an article source's characters: UTF-8 (what editors write today) or CP437 (the
// PC's own bytes) to CP437, and the line ends of any system to the DOS console's.
#ifndef VORK_TOOLS_ARTICLE_DECODE_H_
#define VORK_TOOLS_ARTICLE_DECODE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace article {

enum class Encoding : uint8_t {
  kAuto,   // UTF-8 when the bytes start with its BOM or are valid UTF-8, else CP437
  kCp437,  // the bytes as they are
  kUtf8,
};

// "cp437" or "utf-8" (also "utf8"), any case.
std::optional<Encoding> ParseEncoding(const std::string& name);

// Something the page cannot show as the source has it, with where it is (from 1).
struct Warning {
  int line = 0;
  int column = 0;
  std::string text;
};

// A source's characters as CP437 bytes, each with the place it came from.
struct Decoded {
  std::vector<uint8_t> bytes;
  std::vector<int> lines;    // the source line of each byte
  std::vector<int> columns;  // the source column (in characters) of each byte
  bool utf8 = false;         // decoded as UTF-8
};

// Decodes `bytes`. A character CP437 lacks becomes '?' with a warning; so do bytes that
// are not UTF-8 when UTF-8 is forced. With `console_safe` a character whose CP437 byte
// the console acts on (bell, backspace, tab, line ends, escape, end of file) is not
// written as that byte: ANSI art would do what the byte means instead of showing it.
Decoded DecodeSource(const std::vector<uint8_t>& bytes, Encoding encoding, bool console_safe,
                     std::vector<Warning>* warnings);

}  // namespace article

#endif  // VORK_TOOLS_ARTICLE_DECODE_H_
