# cmake -DSOURCE_ROOT=... -DLIST=... -DCHECK=CheckIncludeLayers.cmake -DWORK=<scratch folder> -P this file
# The layer check's own test: on a copy of the tree it passes as the tree stands, and each case
# below, one include added to one file of the copy (or one line to the list), must make it fail
# with the case's message. The copy is put back after each case.
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(floor platform ZeDodSource engine app bench testkit)
  file(COPY ${SOURCE_ROOT}/${floor} DESTINATION ${WORK})
endforeach()
set(work_list ${WORK}/LayerIncludeList.txt)
configure_file(${LIST} ${work_list} COPYONLY)

function(run_check result_var output_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${WORK} -DLIST=${work_list} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures "")
run_check(result output)
if(NOT result EQUAL 0)
  string(APPEND failures "  the unchanged copy fails:\n${output}\n")
endif()

# The first source of a folder, so the cases do not depend on one file's name.
function(first_source folder pattern out_var)
  file(GLOB_RECURSE found RELATIVE ${WORK} ${WORK}/${folder}/${pattern})
  list(SORT found)
  list(GET found 0 first)
  set(${out_var} ${first} PARENT_SCOPE)
endfunction()
first_source(platform "*.cpp" platform_file)
first_source(ZeDodSource/ZdMath "*.cpp" library_file)
first_source(engine "*.cpp" engine_file)
first_source(bench "*.cpp" bench_file)
first_source(testkit "*.h" testkit_file)

# Case: file to change | line to add | what the failure must say.
set(cases
  "${platform_file}|#include \"ZeDodSource/ZdSound/ZdSound.h\"|platform/ must not include ZeDodSource/: ${platform_file}: ZeDodSource/ZdSound/ZdSound.h"
  "${platform_file}|#include \"../../ZeDodSource/ZdSound/ZdSound.h\"|platform/ must not include ZeDodSource/: ${platform_file}: ZeDodSource/ZdSound/ZdSound.h"
  "${platform_file}|  #  include \"engine/core/EngineState.h\"|platform/ must not include engine/"
  "${library_file}|#include \"engine/core/EngineState.h\"|ZeDodSource/ must not include engine/: ${library_file}"
  "${library_file}|#include \"app/PlayerSound.h\"|ZeDodSource/ must not include app/: ${library_file}"
  "${engine_file}|#include \"app/PlayerSound.h\"|engine/ must not include app/: ${engine_file}"
  "${bench_file}|#include \"tests/support/PollUntil.h\"|bench/ must not include tests/: ${bench_file}"
  "${testkit_file}|#include \"tests/support/PollUntil.h\"|testkit/ must not include tests/: ${testkit_file}"
  "LayerIncludeList.txt|platform/midi/MidiSynthPlayer.cpp: ZeDodSource/ZdSound/ZdSound.h|only portable -> Windows includes may be listed"
  "${library_file}|#include \"ZeDodSource/Windows/ZdWindow/ZdWindow.h\"|the list does not name it.*${library_file}: ZeDodSource/Windows/ZdWindow/ZdWindow.h"
  "LayerIncludeList.txt|ZeDodSource/ZdMath/ZdMath.cpp: ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h|listed include no longer in the tree.*ZeDodSource/ZdMath/ZdMath.cpp"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  list(GET parts 2 expected)
  set(path ${WORK}/${file})
  file(READ ${path} original)
  file(APPEND ${path} "\n${line}\n")
  run_check(result output)
  file(WRITE ${path} "${original}")
  string(REGEX REPLACE "[ \n]+" " " flat "${output}")
  if(result EQUAL 0)
    string(APPEND failures "  passes with \"${line}\" added to ${file}\n")
  elseif(NOT flat MATCHES "${expected}")
    string(APPEND failures "  \"${line}\" in ${file} fails without \"${expected}\":\n${output}\n")
  endif()
endforeach()

run_check(result output)
if(NOT result EQUAL 0)
  string(APPEND failures "  the copy fails after the cases were put back:\n${output}\n")
endif()
file(REMOVE_RECURSE ${WORK})
if(failures)
  message(FATAL_ERROR "layer check self-test:\n${failures}")
endif()
list(LENGTH cases count)
message(STATUS "layer check refuses all ${count} cases and passes the tree as it stands")
