# cmake -DSOURCE_ROOT=... -DLIST=... -P this file
# Reads every source of the tree's floors and fails on an #include that reaches upwards:
#   platform/    into ZeDodSource/, engine/ or app/  (the stand-ins sit below the library)
#   ZeDodSource/ into engine/ or app/
#   engine/      into app/
#   bench/       into tests/                         (shared helpers live in testkit/)
#   testkit/     into tests/ or bench/               (it serves both, so it takes from neither)
# and on an include from the library's portable code (ZeDodSource/ outside ZeDodSource/Windows/)
# into ZeDodSource/Windows/ that the checked-in LIST does not name. The list may only shrink: an
# entry whose include is gone fails too, so each removal is a change of the list, and a new
# include is a failure rather than a silent growth.
# Each library CMakeLists.txt must open with "# <folder>: <what the module is>".
# An include is read as a path from the tree's root when it starts with a top-level folder,
# else from the including file's folder.
cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_ROOT OR NOT LIST)
  message(FATAL_ERROR "usage: cmake -DSOURCE_ROOT=<tree> -DLIST=<list file> -P CheckIncludeLayers.cmake")
endif()

set(floors platform ZeDodSource engine app bench testkit)
set(top_folders platform ZeDodSource engine app bench tests tools testkit samples cmake)

# Which included folders each floor must not reach.
set(forbidden_platform "ZeDodSource/;engine/;app/")
set(forbidden_ZeDodSource "engine/;app/")
set(forbidden_engine "app/")
set(forbidden_app "")
set(forbidden_bench "tests/")
set(forbidden_testkit "tests/;bench/")

# The list: "<including file>: <included file>" lines; "#" starts a comment. Only the library's
# portable code reaching ZeDodSource/Windows/ may be listed: the floors take no exceptions.
set(listed "")
file(STRINGS ${LIST} list_lines)
foreach(line IN LISTS list_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^[^ :]+: [^ ]+$")
    message(FATAL_ERROR "include list: malformed line: ${line}")
  endif()
  if(NOT line MATCHES "^ZeDodSource/[^ ]+: ZeDodSource/Windows/" OR line MATCHES "^ZeDodSource/Windows/")
    message(FATAL_ERROR "include list: only portable -> Windows includes may be listed: ${line}")
  endif()
  if("${line}" IN_LIST listed)
    message(FATAL_ERROR "include list: line listed twice: ${line}")
  endif()
  list(APPEND listed "${line}")
endforeach()

set(errors "")
set(seen "")
set(windows_includes 0)
set(files_read 0)
foreach(floor IN LISTS floors)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_ROOT}
       ${SOURCE_ROOT}/${floor}/*.h ${SOURCE_ROOT}/${floor}/*.hpp ${SOURCE_ROOT}/${floor}/*.inc
       ${SOURCE_ROOT}/${floor}/*.c ${SOURCE_ROOT}/${floor}/*.cc ${SOURCE_ROOT}/${floor}/*.cpp)
  foreach(rel IN LISTS sources)
    math(EXPR files_read "${files_read} + 1")
    file(STRINGS ${SOURCE_ROOT}/${rel} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    get_filename_component(dir ${rel} DIRECTORY)
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
        continue()
      endif()
      set(path ${CMAKE_MATCH_1})
      string(REGEX MATCH "^[^/]+" first "${path}")
      if(NOT first IN_LIST top_folders)
        # A neighbour of the including file (or a system header, which names no floor).
        get_filename_component(resolved ${SOURCE_ROOT}/${dir}/${path} ABSOLUTE)
        file(RELATIVE_PATH path ${SOURCE_ROOT} ${resolved})
      endif()
      foreach(target IN LISTS forbidden_${floor})
        string(FIND "${path}" "${target}" at)
        if(at EQUAL 0)
          set(entry "${rel}: ${path}")
          list(APPEND seen "${entry}")
          if(NOT entry IN_LIST listed)
            string(APPEND errors "  ${floor}/ must not include ${target}: ${entry}\n")
          endif()
        endif()
      endforeach()
      if(rel MATCHES "^ZeDodSource/" AND NOT rel MATCHES "^ZeDodSource/Windows/"
         AND path MATCHES "^ZeDodSource/Windows/")
        math(EXPR windows_includes "${windows_includes} + 1")
        set(entry "${rel}: ${path}")
        list(APPEND seen "${entry}")
        if(NOT entry IN_LIST listed)
          string(APPEND errors "  portable library code includes ZeDodSource/Windows/ and the list "
                               "does not name it (use or add a portable header): ${entry}\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# Each library module says what it is in its first line (the module index's one-liners).
file(GLOB_RECURSE module_files RELATIVE ${SOURCE_ROOT} ${SOURCE_ROOT}/ZeDodSource/CMakeLists.txt)
foreach(rel IN LISTS module_files)
  file(STRINGS ${SOURCE_ROOT}/${rel} first LIMIT_COUNT 1)
  if(NOT first MATCHES "^# [^ ]+: ")
    string(APPEND errors "  ${rel} does not open with \"# <folder>: <what the module is>\"\n")
  endif()
endforeach()

foreach(entry IN LISTS listed)
  if(NOT entry IN_LIST seen)
    string(APPEND errors "  listed include no longer in the tree (take it off the list): ${entry}\n")
  endif()
endforeach()
if(files_read LESS 100)
  string(APPEND errors "  only ${files_read} sources read under ${SOURCE_ROOT}\n")
endif()
if(errors)
  message(FATAL_ERROR "include layers:\n${errors}")
endif()
message(STATUS "include layers hold in ${files_read} sources; "
               "portable -> Windows includes: ${windows_includes}")
