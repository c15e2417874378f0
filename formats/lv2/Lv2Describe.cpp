// talvern-lv2-describe DIR BINARY: writes the bundle's description of the
// plug-in made in this process (the same effect as the bundle's library).
#include <cstdio>
#include <string>

#include "formats/lv2/Lv2Plugin.h"
#include "plugin/PluginEntry.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: talvern-lv2-describe DIR BINARY\n");
    return 2;
  }
  std::string why;
  if (!formats::lv2::WriteBundle(&KesPluginMain, argv[1], argv[2], why)) {
    std::fprintf(stderr, "talvern-lv2-describe: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
