# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the
# posix thread model, which std::thread and std::mutex need) and windres:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Test programs run under Wine through tools/wine-run.sh, in a Wine prefix of
# their own below the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HV_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${HV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ run-time, libgcc and winpthreads go into each program, so a program
# file runs without MinGW's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The settings below belong to the project's own build, not to the small
# projects that CMake builds to probe the compiler.
get_property(_hv_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)

# Debian's standalone Asio sits in /usr/include among the build machine's own
# headers, which the cross compiler must never search: give it a folder that
# holds only asio.hpp and asio/.
if(NOT _hv_in_try_compile AND NOT DEFINED ASIO_INCLUDE_DIR AND EXISTS /usr/include/asio.hpp)
  set(_hv_asio_dir "${CMAKE_BINARY_DIR}/asio-include")
  file(MAKE_DIRECTORY "${_hv_asio_dir}")
  file(CREATE_LINK /usr/include/asio.hpp "${_hv_asio_dir}/asio.hpp" SYMBOLIC)
  file(CREATE_LINK /usr/include/asio "${_hv_asio_dir}/asio" SYMBOLIC)
  set(ASIO_INCLUDE_DIR "${_hv_asio_dir}" CACHE PATH "Folder that holds asio.hpp")
endif()

# Every test program runs under Wine.
if(NOT _hv_in_try_compile AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  get_filename_component(_hv_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${_hv_source_dir}/tools/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix"
      CACHE STRING "Runs a Windows program under Wine")
endif()
