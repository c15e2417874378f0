// Linux: the VST 2.x library's exported `main` (Windows maps it in the .def
// file). C++ does not allow a function called main with this signature, so
// the symbol gets its name from the assembler. Only Talvern.so compiles this.
#include "plugin/PluginEntry.h"

extern "C" __attribute__((visibility("default"))) AEffect* KesVSTMain(audioMasterCallback audioMaster) __asm__("main");

extern "C" AEffect* KesVSTMain(audioMasterCallback audioMaster) { return KesPluginMain(audioMaster); }
