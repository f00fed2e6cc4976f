// PNG chunks and libpng's simplified and classic interfaces from the libpng manual.
#include "vpc/picture/png.h"

#include <png.h>

#include <cstdio>
#include <numeric>

namespace vpc::picture {

namespace {

// Called by libpng for each piece of output; the io pointer is the vector that EncodePng
// registered with png_set_write_fn.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// There is nothing to flush in memory, but the function must exist: given a null pointer, libpng
// would fall back to its default, which treats the io pointer as a FILE.
void Flush(png_structp) {}

}  // namespace

bool EncodePng(const Frame& frame, std::vector<uint8_t>* out, std::string* error) {
  // Checking the exact size here is what keeps the row loop below within rgba.
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.rgba.size() != static_cast<size_t>(frame.width) * frame.height * 4) {
    *error = "the frame has no picture";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Covers a failure of either call, as info is also null when png is; the destroy function
  // accepts a null structure.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *error = "libpng could not start";
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(frame.width) * 3);
  out->clear();
  // libpng reports an error by jumping back here with a nonzero result, so this has to stand
  // before the first call that sets or writes anything. The row buffer is made earlier, so it
  // exists on both paths.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *error = "libpng failed to encode the picture";
    return false;
  }
  png_set_write_fn(png, out, AppendBytes, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // pHYs with no unit is the pixel aspect: horizontal and vertical pixels per unit, so a
  // pixel's width to height is y/x. On a 4:3 display that is 3w : 4h.
  uint32_t x_per_unit =
      static_cast<uint32_t>(frame.width) * static_cast<uint32_t>(frame.display_aspect_y);
  uint32_t y_per_unit =
      static_cast<uint32_t>(frame.height) * static_cast<uint32_t>(frame.display_aspect_x);
  // For 320x200 at 4:3 the values are 960 and 800, reduced by 160 to 6 and 5: a pixel is 5/6 as
  // wide as it is high.
  uint32_t divisor = std::gcd(x_per_unit, y_per_unit);
  png_set_pHYs(png, info, x_per_unit / divisor, y_per_unit / divisor, PNG_RESOLUTION_UNKNOWN);
  std::string aspect =
      std::to_string(frame.display_aspect_x) + ":" + std::to_string(frame.display_aspect_y);
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<char*>("Display aspect");
  text.text = aspect.data();
  // Must come before png_write_info, which writes out the chunks set so far.
  png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* source = &frame.rgba[static_cast<size_t>(y) * frame.width * 4];
    // Drops alpha, which is 255 throughout in a rendered frame, to match the RGB type in the
    // header.
    for (int x = 0; x < frame.width; ++x) {
      row[x * 3] = source[x * 4];
      row[x * 3 + 1] = source[x * 4 + 1];
      row[x * 3 + 2] = source[x * 4 + 2];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Encodes in memory first, so an encoding error touches no file. The bytes then go to a
// neighbouring temporary file that is renamed over the target, and a failed write leaves an
// existing picture as it was.
bool WritePng(const Frame& frame, const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!EncodePng(frame, &bytes, error)) return false;
  std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path;
    return false;
  }
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that the file is closed even after a short write; it can also be the
  // call that reports a failed write of buffered data.
  written = std::fclose(file) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

// Reads only size and pixels: the frame's display aspect stays as the caller had it. After a
// failed decode the frame already has its new size.
bool ReadPng(const std::string& path, Frame* frame, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = "cannot read " + path + ": " + image.message;
    return false;
  }
  // Set between the two libpng steps: it asks for conversion to four channels, and PNG_IMAGE_SIZE
  // computes the buffer from it.
  image.format = PNG_FORMAT_RGBA;
  frame->width = static_cast<int>(image.width);
  frame->height = static_cast<int>(image.height);
  frame->rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, frame->rgba.data(), 0, nullptr)) {
    *error = "cannot read " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace vpc::picture
