# hv_sources(<var> <dir>): the .cpp files of a folder. Files ending in _posix.cpp
# build only on POSIX systems and files ending in _win32.cpp only on Windows;
# so do tests ending in _posix_test.cpp and _win32_test.cpp.
function(hv_sources var dir)
  file(GLOB all CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(kept "")
  foreach(f IN LISTS all)
    if(WIN32 AND f MATCHES "_posix(_test)?\\.cpp$")
      continue()
    endif()
    if(NOT WIN32 AND f MATCHES "_win32(_test)?\\.cpp$")
      continue()
    endif()
    list(APPEND kept "${f}")
  endforeach()
  set(${var} "${kept}" PARENT_SCOPE)
endfunction()
