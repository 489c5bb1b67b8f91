// The pixel mapping's arithmetic over lanes, for the batched render's rows (PixelMapping::Row as
// structure of arrays): the same operations as the per-sample mapping (PixelMapping.cpp), which
// round alike in every lane width (kernels/Lanes.h), so the same bits. Chosen by the CPU at run
// time. Pure: any thread, no allocation.
#pragma once

#include <cstddef>

namespace qxhost {

// A plane row's x at the pixel centres of columns x0 to x0 + n - 1: out[k] = e0 + de * ((x0 + k +
// 0.5) / width), the column an int converted to double.
void PlaneCentresBlock(double e0, double de, double width, int x0, std::size_t n, double* out);

}  // namespace qxhost
