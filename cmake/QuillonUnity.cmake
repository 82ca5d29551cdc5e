# quillon_unity(<target>)
# Compiles a target's C++ sources in batches: each batch is one translation
# unit that includes up to QUILLON_UNITY_BATCH files of one folder, which saves
# parsing the headers they share once per file. A batch never spans folders, so
# adding a file reshuffles only its own folder's batches. The batch files
# include their sources by the path from the repository root (found through the
# root's include directory), never by an absolute path, so a clone in another
# folder still hits the compiler cache. A source marked
# SKIP_UNITY_BUILD_INCLUSION is compiled alone.
# The files that include FFmpeg are batched only with each other: FFmpeg's C
# enum AVMediaType has the name of the media stand-ins' media-type text
# (platform/media/AVAssetTrack.h), so one translation unit cannot see both;
# their batches compile without the precompiled header, which holds it.
set(QUILLON_UNITY_BATCH 0 CACHE STRING
  "Most .cpp files of one folder per translation unit; 0 or 1 compiles each file alone")

# quillon_includes_ffmpeg(<path> <out>): whether the source includes FFmpeg.
function(quillon_includes_ffmpeg path out)
  file(STRINGS ${path} ffmpeg LIMIT_COUNT 1
    REGEX "^#include [<\"](lib(av|sw)[a-z]+/|platform/media/FFmpegSupport\\.h)")
  if(ffmpeg)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(quillon_unity target)
  if(QUILLON_UNITY_BATCH LESS 2)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(by_folder)
  set(ffmpeg_keys)
  foreach(src ${sources})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    get_source_file_property(skip ${path} SKIP_UNITY_BUILD_INCLUSION)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${path} NORMALIZE inside)
    if(NOT path MATCHES "\\.cpp$" OR skip OR NOT inside)
      continue()
    endif()
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE relative)
    cmake_path(GET relative PARENT_PATH folder)
    quillon_includes_ffmpeg(${path} ffmpeg)
    if(ffmpeg)
      string(APPEND folder "/ffmpeg")
    endif()
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(ffmpeg)
      list(APPEND ffmpeg_keys ${key})
    endif()
    list(APPEND files_${key} ${relative})
    list(APPEND by_folder ${key})
  endforeach()
  list(REMOVE_DUPLICATES by_folder)

  set(unity_dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  set(batches)
  foreach(key ${by_folder})
    list(SORT files_${key})
    list(LENGTH files_${key} count)
    if(count LESS 2)
      continue()
    endif()
    # Batches of nearly equal size, so no last batch is left with one file.
    math(EXPR batch_count "(${count} + ${QUILLON_UNITY_BATCH} - 1) / ${QUILLON_UNITY_BATCH}")
    set(index 0)
    foreach(batch RANGE 1 ${batch_count})
      math(EXPR end "${count} * ${batch} / ${batch_count}")
      set(content "")
      while(index LESS end)
        list(GET files_${key} ${index} file)
        string(APPEND content "#include \"${file}\"\n")
        set_source_files_properties(${CMAKE_SOURCE_DIR}/${file} PROPERTIES HEADER_FILE_ONLY ON)
        math(EXPR index "${index} + 1")
      endwhile()
      set(batch_file ${unity_dir}/${key}_${batch}.cpp)
      # Rewritten only when its list changes, so a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${batch_file} CONTENT "${content}" @ONLY)
      if(key IN_LIST ffmpeg_keys)
        set_source_files_properties(${batch_file} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
      list(APPEND batches ${batch_file})
    endforeach()
  endforeach()
  target_sources(${target} PRIVATE ${batches})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()
