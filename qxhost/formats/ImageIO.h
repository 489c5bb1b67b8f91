// Image files: 8-bit RGB PNG for colour, 16-bit grey PNG for a double over a range, and 32-bit
// float OpenEXR (channels R, G, B or Y) holding the values themselves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/ImageFormats.h"
#include "render/Render.h"

namespace qxhost {

// By the file name's ending, in any case (FormatForPath); false for anything else.
bool FormatOf(const std::string& path, FileFormat& f);

// The smallest and largest finite value of a one-channel image; (0, 0) when there is none.
std::array<double, 2> FiniteRange(const Image& img);

// The range a one-channel image whose finite values span r is written over: r, but for a flat
// image (lo == hi) a range symmetric about the value, wide enough to stay apart from it in double,
// so that it shows as mid-grey.
std::array<double, 2> WrittenRange(const std::array<double, 2>& r);

// A colour channel to 8 bits: clamped to [0, 1], times 255, rounded; not-a-number gives 0.
std::uint8_t To8(double c);
// To8 of n values, a row at a time.
void To8Row(const double* src, std::size_t n, std::uint8_t* out);
// A double to 16 bits over [lo, hi] (hi may be below lo): clamped, times 65535, rounded;
// not-a-number gives 0.
std::uint16_t To16(double d, double lo, double hi);

// The PNG file's bytes. A one-channel image needs the range it is mapped over.
std::vector<std::uint8_t> EncodePng(const Image& img, const std::array<double, 2>& range = {0, 1});

// Both write the whole file under a temporary name and rename it over `path` when complete.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteExr(const std::string& path, const Image& img);

}  // namespace qxhost
