/*
 * Serialises values as a tag byte followed by a little-endian payload, to be read back in the
 * order written. Each Write emits its tag, then its bytes; each Read has Expect check the tag and
 * remaining length before Raw takes any payload. The first failure clears ok, and every later Read
 * then fails too.
 */
#include "vorn/Stream.h"

#include <bit>
#include <cstring>

namespace vorn {

// Lowest byte first whatever the machine's byte order: Raw(0x0102, 4) appends 02 01 00 00.
void VornOutputStream::Raw(std::uint64_t v, int nbytes) {
  for (int i = 0; i < nbytes; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void VornOutputStream::Write(std::int32_t v) {
  Tag(StreamTag::Int);
  Raw(static_cast<std::uint32_t>(v), 4);
}
void VornOutputStream::Write(std::uint32_t v) {
  Tag(StreamTag::UInt);
  Raw(v, 4);
}
void VornOutputStream::Write(double v) {
  Tag(StreamTag::Double);
  Raw(std::bit_cast<std::uint64_t>(v), 8);
}
void VornOutputStream::Write(const std::string& v) {
  Tag(StreamTag::Text);
  Raw(v.size(), 4);
  bytes.insert(bytes.end(), v.begin(), v.end());
}
void VornOutputStream::Write(const Vec3d& v) {
  Tag(StreamTag::Vec3d);
  for (double d : {v.x, v.y, v.z}) Raw(std::bit_cast<std::uint64_t>(d), 8);
}
void VornOutputStream::Write(const Vec4d& v) {
  Tag(StreamTag::Vec4d);
  for (double d : {v.x, v.y, v.z, v.w}) Raw(std::bit_cast<std::uint64_t>(d), 8);
}
void VornOutputStream::Write(const Color& v) {
  Tag(StreamTag::Color);
  for (double d : {v.red, v.green, v.blue}) Raw(std::bit_cast<std::uint64_t>(d), 8);
}

VornInputStream::VornInputStream(const std::uint8_t* data, std::size_t size)
    : bytes(data, data + size) {}
VornInputStream::VornInputStream(const std::vector<std::uint8_t>& data) : bytes(data) {}

// Counts the tag as well as the payload, so a double needs 9 bytes left. On failure pos stays put;
// on success it is just past the tag.
bool VornInputStream::Expect(StreamTag t, std::size_t payload) {
  if (!ok || Remaining() < 1 + payload || bytes[pos] != static_cast<std::uint8_t>(t)) {
    ok = false;
    return false;
  }
  ++pos;
  return true;
}

// Checks no bounds: Expect must already have confirmed nbytes. Widening before the shift keeps the
// upper bytes of a double.
std::uint64_t VornInputStream::Raw(int nbytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < nbytes; ++i) v |= static_cast<std::uint64_t>(bytes[pos++]) << (8 * i);
  return v;
}

// Checks room for all n doubles first, so out is filled whole or left untouched.
bool VornInputStream::ReadDoubles(StreamTag t, double* out, int n) {
  if (!Expect(t, 8u * n)) return false;
  for (int i = 0; i < n; ++i) out[i] = std::bit_cast<double>(Raw(8));
  return true;
}

bool VornInputStream::Read(std::int32_t& v) {
  if (!Expect(StreamTag::Int, 4)) return false;
  v = static_cast<std::int32_t>(static_cast<std::uint32_t>(Raw(4)));
  return true;
}
bool VornInputStream::Read(std::uint32_t& v) {
  if (!Expect(StreamTag::UInt, 4)) return false;
  v = static_cast<std::uint32_t>(Raw(4));
  return true;
}
bool VornInputStream::Read(double& v) { return ReadDoubles(StreamTag::Double, &v, 1); }
bool VornInputStream::Read(std::string& v) {
  if (!Expect(StreamTag::Text, 4)) return false;
  const std::size_t n = static_cast<std::size_t>(Raw(4));
  // Expect covered only the length field, so the text itself is checked here, before v changes.
  if (Remaining() < n) {
    ok = false;
    return false;
  }
  v.assign(reinterpret_cast<const char*>(bytes.data() + pos), n);
  pos += n;
  return true;
}
bool VornInputStream::Read(Vec3d& v) {
  double d[3];
  if (!ReadDoubles(StreamTag::Vec3d, d, 3)) return false;
  v = {d[0], d[1], d[2]};
  return true;
}
bool VornInputStream::Read(Vec4d& v) {
  double d[4];
  if (!ReadDoubles(StreamTag::Vec4d, d, 4)) return false;
  v = {d[0], d[1], d[2], d[3]};
  return true;
}
bool VornInputStream::Read(Color& v) {
  double d[3];
  if (!ReadDoubles(StreamTag::Color, d, 3)) return false;
  v = {d[0], d[1], d[2]};
  return true;
}

}  // namespace vorn
