# quillon_library(<name> <folder> DEPS <targets...>)
# One static library per folder, made of every .cpp below it. A folder without
# sources yet becomes an interface library, so later work only adds files.
# Headers are included by their path from the repository root:
#   #include "platform/foundation/Dispatch.h"
function(quillon_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    quillon_unity(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Lets static libraries that call each other both ways resolve at link time.
function(quillon_link_cycle)
  set(static_libs)
  foreach(lib ${ARGN})
    get_target_property(kind ${lib} TYPE)
    if(kind STREQUAL "STATIC_LIBRARY")
      list(APPEND static_libs ${lib})
    endif()
  endforeach()
  foreach(lib ${static_libs})
    foreach(other ${static_libs})
      if(NOT lib STREQUAL other)
        target_link_libraries(${lib} PUBLIC ${other})
      endif()
    endforeach()
    set_target_properties(${lib} PROPERTIES LINK_INTERFACE_MULTIPLICITY 3)
  endforeach()
endfunction()
