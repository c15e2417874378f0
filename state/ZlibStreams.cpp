/*
 * Adapts zlib's deflate and inflate to the TStream interface, moving compressed bytes through each
 * object's 65536-byte buffer. Both adapters track FStrmPos and seek the shared stream back to it
 * before every transfer. A compression stream takes writes until Finish, which drains the end code
 * and trailer and ends the deflate state. A decompression stream refills its buffer from the
 * source on demand and puts back unconsumed read-ahead when destroyed.
 */
#include "state/ZlibStreams.h"

#include <cstdlib>
#include <cstring>

namespace {

// zlib allocates through the library's zeroing allocator.
voidpf ZAlloc(voidpf, uInt items, uInt size) { return std::calloc(items, size); }
void ZFree(voidpf, voidpf p) { std::free(p); }

const char kInvalidOperation[] = "Invalid stream operation";

}  // namespace

int ZlibLevel(TCompressionLevel level) {
  switch (level) {
    case clNone: return Z_NO_COMPRESSION;
    case clFastest: return Z_BEST_SPEED;
    case clDefault: return Z_DEFAULT_COMPRESSION;
    case clMax: return Z_BEST_COMPRESSION;
  }
  // Reached only for a value outside the enum's four named levels.
  return Z_DEFAULT_COMPRESSION;
}

// Zeroing leaves opaque and the input and output pointers null before the allocator hooks are set.
TCustomZlibStream::TCustomZlibStream(TStream& other) : FStrm(other), FStrmPos(other.Position()) {
  std::memset(&FZRec, 0, sizeof FZRec);
  FZRec.zalloc = ZAlloc;
  FZRec.zfree = ZFree;
}

// ---------------------------------------------------------------------------
// TCompressionStream

TCompressionStream::TCompressionStream(TCompressionLevel level, TStream& dest) : TCustomZlibStream(dest) {
  // The output window is set here because deflateInit2 leaves next_out and avail_out untouched.
  FZRec.next_out = FBuffer;
  FZRec.avail_out = kTransferSize;
  if (deflateInit2(&FZRec, ZlibLevel(level), Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw ECompressionError("Error");
}

TCompressionStream::~TCompressionStream() {
  if (!FFinished) {
    try {
      Finish();
    } catch (...) {
      // A destructor must not throw; Finish has ended the deflate state.
    }
  }
}

void TCompressionStream::FlushTransfer(int32_t n) {
  FStrm.WriteBuffer(FBuffer, n);
  FZRec.next_out = FBuffer;
  FZRec.avail_out = kTransferSize;
  // The next transfer resumes here even if someone else moves the stream meanwhile.
  FStrmPos = FStrm.Position();
}

int32_t TCompressionStream::Write(const void* buffer, int32_t count) {
  if (FFinished) throw ECompressionError(kInvalidOperation);
  if (count <= 0) return 0;
  FZRec.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  FZRec.avail_in = static_cast<uInt>(count);
  if (FStrm.Position() != FStrmPos) FStrm.Seek(FStrmPos, soBeginning);
  while (FZRec.avail_in > 0) {
    int ret = deflate(&FZRec, Z_NO_FLUSH);
    // Z_BUF_ERROR only means the output window is full; the flush below makes room and the loop
    // goes on.
    if (ret != Z_OK && ret != Z_BUF_ERROR) throw ECompressionError("Error");
    if (FZRec.avail_out == 0) FlushTransfer(kTransferSize);
  }
  return count;
}

void TCompressionStream::Finish() {
  if (FFinished) return;
  // Set first so that a throw below still leaves the object finished, so the destructor won't call
  // Finish again on an ended state.
  FFinished = true;
  try {
    FZRec.next_in = nullptr;
    FZRec.avail_in = 0;
    if (FStrm.Position() != FStrmPos) FStrm.Seek(FStrmPos, soBeginning);
    for (;;) {
      int ret = deflate(&FZRec, Z_FINISH);
      if (ret == Z_STREAM_END) break;
      if (ret != Z_OK && ret != Z_BUF_ERROR) throw ECompressionError("Error");
      // Under Z_FINISH, a return short of stream end with output room left means deflate cannot go
      // on.
      if (FZRec.avail_out != 0) throw ECompressionError("Error");  // no progress possible
      FlushTransfer(kTransferSize);
    }
    // Writes the last partial window: with 65436 bytes of room left, 100 bytes go out.
    if (FZRec.avail_out < static_cast<uInt>(kTransferSize))
      FlushTransfer(kTransferSize - static_cast<int32_t>(FZRec.avail_out));
  } catch (...) {
    deflateEnd(&FZRec);
    throw;
  }
  deflateEnd(&FZRec);
}

int32_t TCompressionStream::Read(void*, int32_t) { throw ECompressionError(kInvalidOperation); }

int64_t TCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return static_cast<int64_t>(FZRec.total_in);
  throw ECompressionError(kInvalidOperation);
}

// ---------------------------------------------------------------------------
// TDecompressionStream

TDecompressionStream::TDecompressionStream(TStream& source) : TCustomZlibStream(source) {
  FZRec.next_in = FBuffer;
  FZRec.avail_in = 0;
  if (inflateInit(&FZRec) != Z_OK) throw EDecompressionError("Error");
}

TDecompressionStream::~TDecompressionStream() {
  try {
    // Give back what zlib read ahead: the source then stands right after the
    // compressed bytes actually consumed.
    FStrm.Seek(FStrmPos - static_cast<int64_t>(FZRec.avail_in), soBeginning);
  } catch (...) {
  }
  inflateEnd(&FZRec);
}

int32_t TDecompressionStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  FZRec.next_out = static_cast<Bytef*>(buffer);
  FZRec.avail_out = static_cast<uInt>(count);
  if (FStrm.Position() != FStrmPos) FStrm.Seek(FStrmPos, soBeginning);
  while (FZRec.avail_out > 0 && !FEnded) {
    if (FZRec.avail_in == 0) {
      int32_t n = FStrm.Read(FBuffer, kTransferSize);
      // An exhausted source ends the loop, so the read comes back short.
      if (n <= 0) break;  // source exhausted: short read
      FZRec.next_in = FBuffer;
      FZRec.avail_in = static_cast<uInt>(n);
      FStrmPos = FStrm.Position();
    }
    int ret = inflate(&FZRec, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
      FEnded = true;
    } else if (ret != Z_OK) {
      // Z_BUF_ERROR here means no progress with input and room: corrupt data.
      throw ECompressionError("Error");
    }
  }
  // Bytes produced by this call: count minus the output room still unfilled.
  return count - static_cast<int32_t>(FZRec.avail_out);
}

int32_t TDecompressionStream::Write(const void*, int32_t) { throw EDecompressionError(kInvalidOperation); }

int64_t TDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t produced = static_cast<int64_t>(FZRec.total_out);
  int64_t skip;
  // A rewind assumes the zlib stream starts at source position 0.
  if (offset == 0 && origin == soBeginning) {
    if (inflateReset(&FZRec) != Z_OK) throw EDecompressionError("Error");
    FZRec.next_in = FBuffer;
    FZRec.avail_in = 0;
    FEnded = false;
    FStrm.Seek(0, soBeginning);
    FStrmPos = 0;
    return 0;
  } else if (origin == soCurrent && offset >= 0) {
    skip = offset;
  } else if (origin == soBeginning && offset >= produced) {
    // Absolute targets may only lie ahead: with 1000 bytes produced, offset 1500 skips 500.
    skip = offset - produced;
  } else {
    throw EDecompressionError(kInvalidOperation);
  }
  uint8_t discard[4096];
  while (skip > 0) {
    int32_t n = Read(discard, static_cast<int32_t>(skip < 4096 ? skip : 4096));
    // A short read means the stream or source ended, so the position returned can fall short of
    // the target.
    if (n <= 0) break;
    skip -= n;
  }
  return static_cast<int64_t>(FZRec.total_out);
}
