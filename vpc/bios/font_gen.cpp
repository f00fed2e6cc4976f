// Build tool: turns PC Screen Font files (PSF 1 or 2, gzip-compressed as the
// distribution ships them, each with a Unicode table) into the video BIOS's 8x16, 8x14
// and 8x8 glyph tables in code page 437 order. A code point that a smaller font lacks is
// looked up under its other Unicode names, then taken from the 8x16 font by dropping
// scan lines; the 8x16 font must have every one.
//
//   font_gen OUT.cpp FONT8x16.psf.gz FONT8x14.psf.gz FONT8x8.psf.gz
//
// PSF layouts from the kbd project's font format documentation.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "vpc/core/cp437.h"

namespace {

struct Font {
  int height = 0;
  int bytes_per_glyph = 0;
  std::vector<uint8_t> glyphs;
  std::map<uint32_t, int> by_code_point;
};

std::vector<uint8_t> ReadGzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  int n;
  while ((n = gzread(file, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  gzclose(file);
  if (n < 0) throw std::runtime_error("cannot read " + path);
  return bytes;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

uint32_t DecodeUtf8(const std::vector<uint8_t>& b, size_t* at) {
  uint8_t lead = b[*at];
  int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  ++*at;
  for (int i = 0; i < extra && *at < b.size(); ++i) cp = (cp << 6) | (b[(*at)++] & 0x3F);
  return cp;
}

Font Load(const std::string& path) {
  std::vector<uint8_t> b = ReadGzip(path);
  Font font;
  size_t count = 0, header = 0;
  bool psf2 = b.size() >= 32 && Le32(b, 0) == 0x864AB572;
  if (psf2) {
    header = Le32(b, 8);
    if ((Le32(b, 12) & 1) == 0) throw std::runtime_error(path + " has no Unicode table");
    count = Le32(b, 16);
    font.bytes_per_glyph = static_cast<int>(Le32(b, 20));
    font.height = static_cast<int>(Le32(b, 24));
    if (Le32(b, 28) != 8) throw std::runtime_error(path + " is not 8 dots wide");
  } else if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    header = 4;
    if ((b[2] & 0x06) == 0) throw std::runtime_error(path + " has no Unicode table");
    count = (b[2] & 1) ? 512 : 256;
    font.bytes_per_glyph = font.height = b[3];
  } else {
    throw std::runtime_error(path + " is not a PSF font");
  }
  size_t table = header + count * font.bytes_per_glyph;
  if (table > b.size()) throw std::runtime_error(path + " is cut short");
  font.glyphs.assign(b.begin() + header, b.begin() + table);
  size_t at = table;
  for (size_t glyph = 0; glyph < count && at < b.size(); ++glyph) {
    bool sequence = false;
    for (;;) {
      if (at >= b.size()) break;
      uint32_t cp;
      if (psf2) {
        if (b[at] == 0xFF) {
          ++at;
          break;
        }
        if (b[at] == 0xFE) {
          ++at;
          sequence = true;
          continue;
        }
        cp = DecodeUtf8(b, &at);
      } else {
        if (at + 1 >= b.size()) {
          at = b.size();
          break;
        }
        cp = b[at] | (b[at + 1] << 8);
        at += 2;
        if (cp == 0xFFFF) break;
        if (cp == 0xFFFE) {
          sequence = true;
          continue;
        }
      }
      // Combining sequences name glyphs of several code points; only single ones count.
      if (!sequence) font.by_code_point.emplace(cp, static_cast<int>(glyph));
    }
  }
  return font;
}

uint32_t FirstCodePoint(const char* utf8) {
  std::vector<uint8_t> b(utf8, utf8 + std::strlen(utf8));
  if (b.empty()) return 0;
  size_t at = 0;
  return DecodeUtf8(b, &at);
}

// Other Unicode names of some CP437 glyphs, as console fonts often file them.
uint32_t Alternative(uint32_t cp) {
  switch (cp) {
    case 0x25BA: return 0x25B6;  // black right-pointing pointer / triangle
    case 0x25C4: return 0x25C0;
    case 0x00B5: return 0x03BC;  // micro sign / Greek mu
    case 0x03B2: return 0x00DF;
    case 0x2219: return 0x00B7;
    case 0x00A0: return 0x0020;
    default: return cp;
  }
}

const uint8_t* Find(const Font& font, uint32_t cp) {
  auto it = font.by_code_point.find(cp);
  if (it == font.by_code_point.end()) it = font.by_code_point.find(Alternative(cp));
  if (it == font.by_code_point.end()) return nullptr;
  return &font.glyphs[static_cast<size_t>(it->second) * font.bytes_per_glyph];
}

std::vector<uint8_t> Table(const Font& font, const Font& tall, int height, std::string* note) {
  std::vector<uint8_t> out;
  for (int code = 0; code < 256; ++code) {
    uint32_t cp = code == 0 ? 0x20 : FirstCodePoint(vpc::Cp437ToUtf8(static_cast<uint8_t>(code)));
    const uint8_t* glyph = font.height == height ? Find(font, cp) : nullptr;
    if (glyph != nullptr) {
      out.insert(out.end(), glyph, glyph + height);
      continue;
    }
    const uint8_t* source = Find(tall, cp);
    if (source == nullptr) {
      throw std::runtime_error("the 8x16 font has no glyph for code " + std::to_string(code));
    }
    for (int row = 0; row < height; ++row) out.push_back(source[row * tall.height / height]);
    // Two appends: GCC 12 at -O3 takes " " + string for an overlapping copy (-Wrestrict).
    note->append(" ").append(std::to_string(code));
  }
  return out;
}

void Emit(FILE* out, const char* name, const std::vector<uint8_t>& bytes, int height) {
  std::fprintf(out, "const uint8_t %s[kFontGlyphs * %d] = {\n", name, height);
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::fprintf(out, "%s0x%02X,%s", i % height == 0 ? "    " : "", bytes[i],
                 (i + 1) % height == 0 ? "\n" : " ");
  }
  std::fprintf(out, "};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: font_gen OUT.cpp FONT8x16 FONT8x14 FONT8x8\n");
    return 2;
  }
  try {
    Font f16 = Load(argv[2]);
    Font f14 = Load(argv[3]);
    Font f8 = Load(argv[4]);
    if (f16.height != 16) throw std::runtime_error(std::string(argv[2]) + " is not 16 lines high");
    std::string note14, note8, note16;
    std::vector<uint8_t> t16 = Table(f16, f16, 16, &note16);
    std::vector<uint8_t> t14 = Table(f14, f16, 14, &note14);
    std::vector<uint8_t> t8 = Table(f8, f16, 8, &note8);
    FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) throw std::runtime_error(std::string("cannot write ") + argv[1]);
    std::fprintf(out, "// Generated by font_gen from %s, %s and %s.\n", argv[2], argv[3], argv[4]);
    std::fprintf(out, "// Taken from the 8x16 font in the 8x14 set:%s; in the 8x8 set:%s.\n",
                 note14.empty() ? " none" : note14.c_str(),
                 note8.empty() ? " none" : note8.c_str());
    std::fprintf(out, "#include \"vpc/bios/rom_font.h\"\n\nnamespace vpc::bios {\n\n");
    Emit(out, "kFont8x8", t8, 8);
    Emit(out, "kFont8x14", t14, 14);
    Emit(out, "kFont8x16", t16, 16);
    std::fprintf(out, "}  // namespace vpc::bios\n");
    if (std::fclose(out) != 0) throw std::runtime_error(std::string("cannot write ") + argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "font_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
