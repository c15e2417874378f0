# The editor's skin pictures, compiled into the library so the plug-in needs
# no files beside it. The JPEGs in skin/ are drawn by tools/skingen (target
# `skin` on native builds) and kept in the source tree; at build time
# EmbedSkin.cmake turns them into one C++ source, on every build (native and
# cross), read through editor/SkinImages.h.
# Sets KES_SKIN_SOURCES: the generated source, for the editor library.
set(KES_SKIN_DIR ${CMAKE_CURRENT_LIST_DIR}/skin)
set(KES_SKIN_NAMES KnobGray KnobGrayAlpha Background HelpImage KnobModeImage)
set(KES_SKIN_FILES)
foreach(name IN LISTS KES_SKIN_NAMES)
  list(APPEND KES_SKIN_FILES ${KES_SKIN_DIR}/${name}.jpg)
endforeach()
# The names go to the script comma-separated: a list's semicolons would split the argument.
string(REPLACE ";" "," KES_SKIN_NAME_ARG "${KES_SKIN_NAMES}")
set(KES_SKIN_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/SkinImages.cpp)
add_custom_command(OUTPUT ${KES_SKIN_SOURCES}
  COMMAND ${CMAKE_COMMAND} -DDIR=${KES_SKIN_DIR} -DNAMES=${KES_SKIN_NAME_ARG} -DOUT=${KES_SKIN_SOURCES}
    -P ${CMAKE_CURRENT_LIST_DIR}/EmbedSkin.cmake
  DEPENDS ${KES_SKIN_FILES} ${CMAKE_CURRENT_LIST_DIR}/EmbedSkin.cmake
  COMMENT "Embedding the skin pictures"
  VERBATIM)
