/*
 * Thin helpers over the platform registry: open a key for reading or writing, read values as text,
 * integers, flags or fixed-size binary, and write or delete them. Every write opens, sets and
 * closes its key in one call. The integer and flag readers parse the stored text and fall back to
 * a default when it is missing or not a number.
 */
#include "host/RegUtils.h"

#include <vector>

#include "classlib/SysUtils.h"

using platform::RegKey;

bool RegOpenRead(const std::string& keyPath, RegKey& key) {
  // The key is assigned even on failure, so the caller's handle is null then.
  key = platform::Registry().OpenRead(keyPath);
  return key != nullptr;
}

bool RegOpenWrite(const std::string& keyPath, RegKey& key) {
  key = platform::Registry().OpenWrite(keyPath);
  return key != nullptr;
}

TRegKeyReader::TRegKeyReader(const std::string& keyPath) { RegOpenRead(keyPath, FKey); }

TRegKeyReader::~TRegKeyReader() {
  // Only an opened key is closed.
  if (FKey) platform::Registry().Close(FKey);
}

std::string TRegKeyReader::ReadString(const std::string& name) {
  if (!FKey) return std::string();
  auto& reg = platform::Registry();
  uint32_t type = 0, size = 0;
  // The first query asks only for the stored size; the second fetches the data into a buffer of
  // that size.
  if (!reg.Query(FKey, name, &type, nullptr, &size)) return std::string();
  // One byte more than stored, so a text stored without its zero still ends.
  std::vector<char> buf(static_cast<size_t>(size) + 1, 0);
  uint32_t got = size;
  if (!reg.Query(FKey, name, &type, buf.data(), &got)) return std::string();
  // The text ends at the first zero byte.
  return std::string(buf.data());
}

int TRegKeyReader::ReadInteger(const std::string& name, int def) {
  int v;
  return TryStrToInt(ReadString(name), v) ? v : def;
}

bool TRegKeyReader::ReadBool(const std::string& name, bool def) {
  int v;
  // Any nonzero integer text reads as true, so "1" and "2" both do.
  return TryStrToInt(ReadString(name), v) ? v != 0 : def;
}

bool TRegKeyReader::ReadBinary(const std::string& name, void* dest, uint32_t size) {
  if (!FKey) return false;
  auto& reg = platform::Registry();
  uint32_t type = 0, stored = 0;
  // A value whose stored size differs from the requested one is refused without copying anything.
  if (!reg.Query(FKey, name, &type, nullptr, &stored) || stored != size) return false;
  uint32_t got = size;
  return reg.Query(FKey, name, &type, dest, &got) && got == size;
}

std::string RegReadString(const std::string& keyPath, const std::string& name) {
  return TRegKeyReader(keyPath).ReadString(name);
}

void RegWriteString(const std::string& keyPath, const std::string& name, const std::string& text) {
  RegKey key;
  if (!RegOpenWrite(keyPath, key)) return;
  // The length includes the terminating zero, so the stored text ends properly.
  platform::Registry().Set(key, name, platform::REG_TYPE_SZ, text.c_str(), static_cast<uint32_t>(text.size() + 1));
  platform::Registry().Close(key);
}

int RegReadInteger(const std::string& keyPath, const std::string& name, int def) {
  return TRegKeyReader(keyPath).ReadInteger(name, def);
}

bool RegReadBool(const std::string& keyPath, const std::string& name, bool def) {
  return TRegKeyReader(keyPath).ReadBool(name, def);
}

void RegWriteBool(const std::string& keyPath, const std::string& name, bool flag) {
  RegWriteString(keyPath, name, flag ? "1" : "0");
}

bool RegReadBinary(const std::string& keyPath, const std::string& name, void* dest, uint32_t size) {
  return TRegKeyReader(keyPath).ReadBinary(name, dest, size);
}

void RegWriteBinary(const std::string& keyPath, const std::string& name, const void* data, uint32_t size) {
  RegKey key;
  if (!RegOpenWrite(keyPath, key)) return;
  platform::Registry().Set(key, name, platform::REG_TYPE_BINARY, data, size);
  platform::Registry().Close(key);
}

void RegRemoveValue(const std::string& keyPath, const std::string& name) {
  RegKey key;
  if (!RegOpenWrite(keyPath, key)) return;
  platform::Registry().Delete(key, name);
  platform::Registry().Close(key);
}

// Reverses the byte order: 0x11223344 becomes 0x44332211.
void SwapBytes32(uint32_t& v) { v = ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24); }

std::string FormatVersion(uint32_t version) {
  uint32_t major = version >> 16, minor = (version >> 8) & 0xFF, build = version & 0xFF;
  // 0x010203 gives "v1.2.3"; a zero low byte drops the third part, so 0x010200 gives "v1.2".
  if (build != 0) return Format("v%u.%u.%u", major, minor, build);
  return Format("v%u.%u", major, minor);
}
