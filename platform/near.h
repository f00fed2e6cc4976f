// The program's near data: strings, string descriptors and arrays that the shell hands to
// the window library live in its data segment, the program's block of PC memory named by
// pc::TransferArea(). The first kScratchBytes of the block are kept for the platform's
// own DOS calls (paths, command tails, parameter blocks); near data follow them.
#ifndef VORK_PLATFORM_NEAR_H_
#define VORK_PLATFORM_NEAR_H_

#include <stdint.h>

namespace platform {

inline constexpr uint16_t kScratchBytes = 512;

// Segment and offset of the scratch area for DOS calls.
uint16_t ScratchSegment();
uint16_t ScratchOffset();

// Frees all near data (program start; tests).
void NearReset();
// The data segment of near offsets.
uint16_t NearSegment();
// Room for `bytes` bytes, word aligned and zeroed; its offset in the data segment, or 0
// when the block is full.
uint16_t NearAlloc(uint16_t bytes);
// A copy of `length` characters of `text`; the offset of the copy, or 0 when full.
uint16_t NearText(const char* text, uint16_t length);
// How much near data is handed out, and a return to that mark: what a dialog allocated
// while it was open is given back when it closes.
uint16_t NearMark();
void NearRelease(uint16_t mark);

}  // namespace platform

#endif  // VORK_PLATFORM_NEAR_H_
