// The writers' conversions of doubles to samples over lanes, chosen by the CPU at run time, with
// the bits of the scalar conversions (ImageIO.h): only compares, selects, products and
// truncations of values that fit, each exact or rounded alike in every lane width. Pure: any
// thread, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxhost {

// To8 of src[0..m) into out, m the largest multiple of the lane count not above n; returns m (the
// caller converts the rest).
std::size_t To8Block(const double* src, std::size_t n, std::uint8_t* out);

}  // namespace qxhost
