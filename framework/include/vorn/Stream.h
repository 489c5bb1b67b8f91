// The host's storage streams: a compact little-endian binary format of typed values. Each value is
// a one-byte type tag followed by its payload. Reading past the end or meeting another tag than the
// one asked for puts the stream into a failed state, which sticks: later reads fail too and leave
// their outputs untouched. Nothing a stream holds can make a read undefined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vorn/Vec.h"

namespace vorn {

enum class StreamTag : std::uint8_t {
  Int = 1,
  UInt = 2,
  Double = 3,
  Text = 4,
  Vec3d = 5,
  Vec4d = 6,
  Color = 7,
};

class VornOutputStream {
 public:
  void Write(std::int32_t v);
  void Write(std::uint32_t v);
  void Write(double v);
  void Write(const std::string& v);
  void Write(const Vec3d& v);
  void Write(const Vec4d& v);
  void Write(const Color& v);

  const std::vector<std::uint8_t>& Bytes() const { return bytes; }

 private:
  void Tag(StreamTag t) { bytes.push_back(static_cast<std::uint8_t>(t)); }
  void Raw(std::uint64_t v, int nbytes);
  std::vector<std::uint8_t> bytes;
};

class VornInputStream {
 public:
  // The stream reads from a copy of the bytes.
  VornInputStream(const std::uint8_t* data, std::size_t size);
  explicit VornInputStream(const std::vector<std::uint8_t>& data);

  bool Read(std::int32_t& v);
  bool Read(std::uint32_t& v);
  bool Read(double& v);
  // A text longer than what is left of the stream fails before anything is allocated.
  bool Read(std::string& v);
  bool Read(Vec3d& v);
  bool Read(Vec4d& v);
  bool Read(Color& v);

  bool Ok() const { return ok; }
  bool AtEnd() const { return pos == bytes.size(); }
  std::size_t Remaining() const { return bytes.size() - pos; }

 private:
  bool Expect(StreamTag t, std::size_t payload);
  std::uint64_t Raw(int nbytes);
  bool ReadDoubles(StreamTag t, double* out, int n);
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
  bool ok = true;
};

}  // namespace vorn
