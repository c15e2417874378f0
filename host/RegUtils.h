#pragma once
// Registry helpers over the registry port (keys relative to
// HKEY_LOCAL_MACHINE), the big-endian swap for program files, and the version
// text. Every helper opens and closes its key itself. Failures are silent:
// reads give the empty text or the default, writes do nothing.

#include <cstdint>
#include <string>

#include "platform/Registry.h"

bool RegOpenRead(const std::string& keyPath, platform::RegKey& key);
bool RegOpenWrite(const std::string& keyPath, platform::RegKey& key);
std::string RegReadString(const std::string& keyPath, const std::string& name);
void RegWriteString(const std::string& keyPath, const std::string& name, const std::string& text);
int RegReadInteger(const std::string& keyPath, const std::string& name, int def);
bool RegReadBool(const std::string& keyPath, const std::string& name, bool def);
void RegWriteBool(const std::string& keyPath, const std::string& name, bool flag);
// Succeeds only when the value exists with exactly `size` stored bytes.
bool RegReadBinary(const std::string& keyPath, const std::string& name, void* dest, uint32_t size);
void RegWriteBinary(const std::string& keyPath, const std::string& name, const void* data, uint32_t size);
void RegRemoveValue(const std::string& keyPath, const std::string& name);

// Several reads of one key through one open key: the key is opened once and
// the settings read once (the Linux store parses its file at the first read
// and answers the rest from that), so a long sequence of reads costs one
// read of the settings, and every value comes from the same version of them.
class TRegKeyReader {
public:
  explicit TRegKeyReader(const std::string& keyPath);
  ~TRegKeyReader();
  TRegKeyReader(const TRegKeyReader&) = delete;
  TRegKeyReader& operator=(const TRegKeyReader&) = delete;
  // False when the key does not exist (every read then fails or gives the default).
  bool Opened() const { return FKey != nullptr; }
  std::string ReadString(const std::string& name);
  int ReadInteger(const std::string& name, int def);
  bool ReadBool(const std::string& name, bool def);
  // Succeeds only when the value exists with exactly `size` stored bytes.
  bool ReadBinary(const std::string& name, void* dest, uint32_t size);

private:
  platform::RegKey FKey = nullptr;
};

void SwapBytes32(uint32_t& v);
// "v" + major + "." + minor [+ "." + build] from major << 16 | minor << 8 | build.
std::string FormatVersion(uint32_t version);
