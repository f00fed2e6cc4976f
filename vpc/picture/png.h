// Frames as PNG files, through libpng: 8-bit RGB, with the pixel aspect ratio in a pHYs
// chunk and the display aspect written out in a text chunk, so a viewer can show a
// 320x200 picture as the 4:3 screen it was drawn for.
#ifndef VORK_VPC_PICTURE_PNG_H_
#define VORK_VPC_PICTURE_PNG_H_

#include <string>
#include <vector>

#include "vpc/picture/frame.h"

namespace vpc::picture {

// The PNG file's bytes for `frame`; false with a message in `error` if libpng fails.
bool EncodePng(const Frame& frame, std::vector<uint8_t>* png, std::string* error);

// Writes `frame` to `path` (replaced whole, through a temporary file beside it).
bool WritePng(const Frame& frame, const std::string& path, std::string* error);

// Reads a PNG written by WritePng (or any 8-bit RGB/RGBA PNG) back into a frame.
bool ReadPng(const std::string& path, Frame* frame, std::string* error);

}  // namespace vpc::picture

#endif  // VORK_VPC_PICTURE_PNG_H_
