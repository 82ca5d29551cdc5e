# quillon_precompile(<donor> <targets...>)
# Parses the standard library and nlohmann/json (and, for tests, GoogleTest)
# once per build flavour instead of once per translation unit: <donor> compiles
# the precompiled header, every other target listed reuses it. Reuse needs the
# same compiler options (optimisation, sanitizers), so each folder with options
# of its own has its own donor; include folders and definitions may differ.
# Of the project's headers, only those of the platform layer that most files
# include already go in (a change to one rebuilds every file either way); none
# that names FFmpeg's types (see cmake/QuillonUnity.cmake).
# The compiler cache needs help with precompiled headers; see
# cmake/compiler-launcher.
option(QUILLON_PCH "Precompile the standard library, the other large external headers and the platform's most included ones" ON)

set(QUILLON_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <set> <sstream> <string> <string_view> <thread> <unordered_map> <variant>
  <vector> <nlohmann/json.hpp>)

# The project's headers that about half of the files include, whose templates
# (a layer's animated values, a view's callbacks) every batch instantiated
# again: a sixth less processor time per batch. Named by their path from the
# root, as the sources include them, so a clone elsewhere makes the same
# header. More of the platform's headers saved nothing more.
set(QUILLON_PCH_PROJECT_HEADERS
  platform/ui/UIView.h platform/graphics/CGContext.h platform/graphics/UIImage.h
  platform/media/CMTime.h platform/foundation/Dispatch.h platform/foundation/NSError.h
  platform/media/CVPixelBuffer.h)

function(quillon_precompile donor)
  cmake_parse_arguments(ARG "" "" "EXTRA" ${ARGN})
  if(NOT QUILLON_PCH)
    return()
  endif()
  set(headers)
  foreach(header ${QUILLON_PCH_HEADERS} ${ARG_EXTRA})
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  foreach(header ${QUILLON_PCH_PROJECT_HEADERS})
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:\"${header}\">")
  endforeach()
  target_precompile_headers(${donor} PRIVATE ${headers})
  foreach(target ${ARG_UNPARSED_ARGUMENTS})
    get_target_property(kind ${target} TYPE)
    if(NOT target STREQUAL donor AND NOT kind STREQUAL "INTERFACE_LIBRARY"
        AND NOT kind STREQUAL "UTILITY")
      target_precompile_headers(${target} REUSE_FROM ${donor})
    endif()
  endforeach()
endfunction()
