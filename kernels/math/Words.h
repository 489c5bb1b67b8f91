// Words: the 64 bits of each lane's double as an unsigned integer, for the correctly rounded math's
// exact bit work (exponents, table indices, sign flips, heads of significands). The scalar lane's
// word is std::uint64_t; a vector lane's is kernels/math/WordsHwy-inl.h's Word, with the same
// operations lane by lane. None of them rounds.
//
// The operations: & | ^ ~ + - (modulo 2^64), << and >> by a count that is the same in every lane
// (>> is logical), == != < <= > >= giving the lane's mask (compares only between words below 2^63,
// where signed and unsigned order agree), SelectWord(mask, a, b), ToWord / ToLane (the bits, both ways), Gather(base, i)
// (base[i], i a word below the table's size), Pick4(t, i) (the same for a table of four), WordToDouble (a word holding a signed integer of
// magnitude below 2^51, in two's complement, as a double: exact), TruncToWord (a non-negative
// double below 2^51 truncated to an integer word).
//
// Ownership and threads: pure functions of their arguments; Gather reads the caller's table.
#pragma once

#include <bit>
#include <cstdint>

namespace qx::lanes {

inline std::uint64_t ToWord(double a) { return std::bit_cast<std::uint64_t>(a); }
inline double ToLane(std::uint64_t w) { return std::bit_cast<double>(w); }
inline double Gather(const double* base, std::uint64_t i) { return base[i]; }
// t[i] for a table of four and i in 0..3: a load for the scalar lane, selects for a vector lane
// (cheaper there than a gather).
inline double Pick4(const double* t, std::uint64_t i) { return t[i]; }
inline std::uint64_t SelectWord(bool c, std::uint64_t a, std::uint64_t b) { return c ? a : b; }
inline double WordToDouble(std::uint64_t w) { return double(static_cast<std::int64_t>(w)); }
inline std::uint64_t TruncToWord(double a) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(a));
}

}  // namespace qx::lanes
