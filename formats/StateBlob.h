#pragma once
// The state the format adapters hand their hosts, and the program files they
// load: pure byte formats, no effect involved.
//
// State: a header of our own in front of the effect's bank chunk, so that a
// host's blob of another plug-in, of another version of this format or cut
// short is refused before the effect sees it. Little-endian:
//   0  "KesS"            4  header version (1)
//   8  effect unique ID  12 effect version (informational)
//   16 current program   20 chunk size N
//   24 N bytes: the effect's bank chunk (effGetChunk, index 0)
// The blob is exactly 24 + N bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

constexpr uint32_t kStateVersion = 1;
constexpr size_t kStateHeaderSize = 24;
// Larger blobs are refused unread (the real ones are a few kilobytes).
constexpr size_t kMaxStateBytes = size_t{16} << 20;

struct StateView {
  int32_t UniqueId = 0;
  int32_t EffectVersion = 0;
  int32_t Program = 0;
  const uint8_t* Chunk = nullptr;
  size_t ChunkSize = 0;
};

std::vector<uint8_t> EncodeState(const StateView& state);
// True when `bytes` is a whole state of this header version for the effect
// `uniqueId` with a program below `programCount`; `out` points into `bytes`.
// Otherwise false with a one-line reason, `out` untouched.
bool DecodeState(const uint8_t* bytes, size_t size, int32_t uniqueId, int32_t programCount, StateView& out,
                 std::string& why);

// A program (.fxp) or bank (.fxb) file of the VST 2.x interface, chunk
// variant, for the effect `uniqueId` (an identifier whose first byte is zero
// matches any effect, as the effect's own loader accepts). True with the
// chunk and its kind; false with a reason. The declared chunk size is checked
// against the bytes there.
struct PresetChunk {
  bool Program = true;
  std::string Name;  // programs only
  std::vector<uint8_t> Chunk;
};
bool DecodePresetChunk(const std::vector<uint8_t>& file, int32_t uniqueId, PresetChunk& out, std::string& why);

}  // namespace formats
