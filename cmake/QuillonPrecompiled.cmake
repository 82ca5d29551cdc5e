# quillon_precompile(<donor> <targets...>)
# Parses the standard library and nlohmann/json (and, for tests, GoogleTest)
# once per build flavour instead of once per translation unit: <donor> compiles
# the precompiled header, every other target listed reuses it. Reuse needs the
# same compiler options (optimisation, sanitizers), so each folder with options
# of its own has its own donor; include folders and definitions may differ.
# Of the project's headers, only those of the platform layer that most files
# include already go in (a change to one rebuilds every file either way). The
# media stand-ins name a type as FFmpeg does (see cmake/QuillonUnity.cmake):
# the few files that include FFmpeg compile without the precompiled header.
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
# header. The second group, the media stand-ins, views and assets that more
# than two of five batches include, could come in once the files that include
# FFmpeg compiled without the header.
set(QUILLON_PCH_PROJECT_HEADERS
  platform/ui/UIView.h platform/graphics/CGContext.h platform/graphics/UIImage.h
  platform/media/CMTime.h platform/foundation/Dispatch.h platform/foundation/NSError.h
  platform/media/CVPixelBuffer.h
  platform/media/AVMetadataItem.h platform/media/AVAssetTrack.h platform/media/AVAsset.h
  platform/media/AVCompositionRampTimeline.h platform/media/AVVideoCompositionLayerInstruction.h
  platform/media/AVVideoCompositionInstruction.h platform/media/AVAudioMix.h
  platform/media/AVVideoComposition.h platform/foundation/NSDate.h platform/foundation/NSRunLoop.h
  platform/animation/CATextDrawing.h platform/ui/UIFont.h platform/ui/UIImageView.h
  platform/ui/NSAttributedString.h platform/ui/UILabel.h platform/ui/UIControl.h
  platform/ui/UIButton.h platform/ui/UIViewController.h platform/ui/UIScrollView.h
  platform/library/PHAsset.h)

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
  foreach(target ${donor} ${ARG_UNPARSED_ARGUMENTS})
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "INTERFACE_LIBRARY" OR kind STREQUAL "UTILITY")
      continue()
    endif()
    if(NOT target STREQUAL donor)
      target_precompile_headers(${target} REUSE_FROM ${donor})
    endif()
    # A file that includes FFmpeg, compiled alone (a batch of them is marked
    # by quillon_unity).
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(src ${sources})
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
      if(path MATCHES "\\.(c|cpp)$" AND EXISTS ${path})
        quillon_includes_ffmpeg(${path} ffmpeg)
        if(ffmpeg)
          set_source_files_properties(${path} TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
