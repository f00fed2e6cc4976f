#include "platform/near.h"

#include "platform/pc.h"

namespace platform {

namespace {
uint16_t g_used = 0;  // bytes of near data handed out after the scratch area
}

uint16_t ScratchSegment() {
  return pc::TransferArea().segment;
}
uint16_t ScratchOffset() {
  return pc::TransferArea().offset;
}

void NearReset() {
  g_used = 0;
}

uint16_t NearMark() {
  return g_used;
}

void NearRelease(uint16_t mark) {
  if (mark < g_used) g_used = mark;
}

uint16_t NearSegment() {
  return pc::TransferArea().segment;
}

uint16_t NearAlloc(uint16_t bytes) {
  pc::Area area = pc::TransferArea();
  uint16_t size = static_cast<uint16_t>((bytes + 1) & ~1u);
  uint32_t start = static_cast<uint32_t>(area.offset) + kScratchBytes + g_used;
  if (start + size > static_cast<uint32_t>(area.offset) + area.size || start + size > 0xFFFF) {
    return 0;
  }
  g_used = static_cast<uint16_t>(g_used + size);
  for (uint16_t i = 0; i < size; ++i) {
    pc::PokeB(area.segment, static_cast<uint16_t>(start + i), 0);
  }
  return static_cast<uint16_t>(start);
}

uint16_t NearText(const char* text, uint16_t length) {
  uint16_t at = NearAlloc(length == 0 ? 1 : length);
  if (at == 0) return 0;
  for (uint16_t i = 0; i < length; ++i) {
    pc::PokeB(NearSegment(), static_cast<uint16_t>(at + i), static_cast<uint8_t>(text[i]));
  }
  return at;
}

}  // namespace platform
