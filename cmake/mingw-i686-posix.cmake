# 32-bit Windows with MinGW-w64 (posix thread model): the DLL we ship. Tests run under Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KORVEX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
