/*
 * Builds and checks the adapter's state blob, and pulls the chunk out of a VST 2.x program or bank
 * file, without touching an effect. EncodeState writes the little-endian header in front of the
 * chunk, and DecodeState checks that header field by field. DecodeState fills out only after every
 * check passes, and the view it returns points into the caller's bytes, which must outlive it.
 * DecodePresetChunk reads the big-endian file layout and copies the chunk out.
 */
#include "formats/StateBlob.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace formats {
namespace {

constexpr uint8_t kStateMagic[4] = {'K', 'e', 's', 'S'};

// Packs four characters with the first in the top byte, the order a big-endian 32-bit read of
// those bytes in a file gives, so a file tag can be compared as one number.
constexpr uint32_t Code(const char (&c)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(c[3]));
}

}  // namespace

std::vector<uint8_t> EncodeState(const StateView& s) {
  std::vector<uint8_t> out(kStateHeaderSize + s.ChunkSize);
  uint8_t* h = out.data();
  std::memcpy(h, kStateMagic, 4);
  platform::StoreLE32(h + 4, kStateVersion);
  platform::StoreLE32(h + 8, static_cast<uint32_t>(s.UniqueId));
  platform::StoreLE32(h + 12, static_cast<uint32_t>(s.EffectVersion));
  platform::StoreLE32(h + 16, static_cast<uint32_t>(s.Program));
  platform::StoreLE32(h + 20, static_cast<uint32_t>(s.ChunkSize));
  // Skipped for an empty chunk, so a null Chunk is never read.
  if (s.ChunkSize) std::memcpy(h + kStateHeaderSize, s.Chunk, s.ChunkSize);
  return out;
}

bool DecodeState(const uint8_t* b, size_t size, int32_t uniqueId, int32_t programCount, StateView& out,
                 std::string& why) {
  if (!b || size < kStateHeaderSize) {
    why = "the state is shorter than its header";
    return false;
  }
  if (std::memcmp(b, kStateMagic, 4) != 0) {
    why = "not a state of this plug-in";
    return false;
  }
  const uint32_t version = platform::LoadLE32(b + 4);
  if (version != kStateVersion) {
    why = "state version " + std::to_string(version) + " is not supported";
    return false;
  }
  if (static_cast<int32_t>(platform::LoadLE32(b + 8)) != uniqueId) {
    why = "the state belongs to another effect";
    return false;
  }
  const int32_t program = static_cast<int32_t>(platform::LoadLE32(b + 16));
  if (program < 0 || program >= programCount) {
    why = "the state's program " + std::to_string(program) + " does not exist";
    return false;
  }
  const uint64_t chunk = platform::LoadLE32(b + 20);
  // The size check above keeps size - kStateHeaderSize from wrapping; the declared length must use
  // up the blob exactly (a 1,048-byte blob needs N = 1,024), and an empty chunk is refused.
  if (chunk == 0 || chunk != size - kStateHeaderSize) {
    why = "the state's chunk size does not match its length";
    return false;
  }
  out.UniqueId = uniqueId;
  out.EffectVersion = static_cast<int32_t>(platform::LoadLE32(b + 12));
  out.Program = program;
  out.Chunk = b + kStateHeaderSize;
  out.ChunkSize = static_cast<size_t>(chunk);
  return true;
}

bool DecodePresetChunk(const std::vector<uint8_t>& f, int32_t uniqueId, PresetChunk& out, std::string& why) {
  if (f.size() < 60 || platform::LoadBE32(f.data()) != Code("CcnK")) {
    why = "not a VST program or bank file";
    return false;
  }
  const uint32_t kind = platform::LoadBE32(f.data() + 8);
  const bool program = kind == Code("FPCh");
  if (!program && kind != Code("FBCh")) {
    why = kind == Code("FxCk") || kind == Code("FxBk") ? "a file of parameter values, not of a chunk"
                                                       : "not a VST program or bank file";
    return false;
  }
  const uint32_t id = platform::LoadBE32(f.data() + 16);
  // An id whose top byte is zero passes for any effect.
  if ((id >> 24) != 0 && static_cast<int32_t>(id) != uniqueId) {
    why = "the file belongs to another plug-in";
    return false;
  }
  // The chunk-size field is the four bytes just before the chunk: at 56 with the chunk at 60 in a
  // program file, at 156 with the chunk at 160 in a bank file.
  const size_t header = program ? 60 : 160;
  if (f.size() < header) {
    why = "the file is cut short";
    return false;
  }
  const uint64_t size = platform::LoadBE32(f.data() + header - 4);
  // Trailing bytes are allowed: a 1,200-byte bank file declaring 1,000 yields bytes 160..1,159,
  // while declaring 1,041 is refused.
  if (size == 0 || size > f.size() - header) {
    why = "the file's chunk size does not match its length";
    return false;
  }
  out.Program = program;
  out.Name.clear();
  if (program) {
    const char* name = reinterpret_cast<const char*>(f.data() + 28);
    // The 28-byte name field need not end in a null; strnlen stops at its end.
    out.Name.assign(name, strnlen(name, 28));
  }
  out.Chunk.assign(f.begin() + static_cast<std::ptrdiff_t>(header),
                   f.begin() + static_cast<std::ptrdiff_t>(header + size));
  return true;
}

}  // namespace formats
