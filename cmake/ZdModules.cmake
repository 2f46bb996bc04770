# Helpers that turn one folder into one target. Sources are every *.cpp of the folder
# (not of its sub-folders, which are modules of their own when they hold a CMakeLists.txt).

set(ZD_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# GCC 12 warns, in optimised builds only, about memcpy and memmove calls inlined from its own
# std::string and std::vector (string concatenation, a vector insert at the end) with bounds no
# object could have: its known false reports, which name no line of ours as the fault. Every
# one was read before these four were turned off for optimised GCC 12 builds (the thread
# sanitizer's build optimises its test programs too); debug and address-sanitizer builds keep
# them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  if(ZD_TSAN)
    list(APPEND ZD_WARNINGS -Wno-restrict -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  else()
    list(APPEND ZD_WARNINGS
         "$<$<NOT:$<CONFIG:Debug>>:-Wno-restrict;-Wno-array-bounds;-Wno-stringop-overflow;-Wno-stringop-overread>")
  endif()
endif()
# CI builds with ZD_WERROR=ON so that a new warning stops the build.
if(ZD_WERROR)
  list(APPEND ZD_WARNINGS -Werror)
endif()

# Test programs' own sources are mostly GoogleTest macro expansions, which cost about twice as
# much to compile optimised, with the undefined-behaviour checks and with line tables; none of
# these finds faults in the code under test, whose libraries keep all three. So in a sanitizer
# build the test sources (and their shared precompiled header, which must match them) compile
# at -O0 with the address checks only and without debug information. This keeps a clean build
# of everything within a small machine's CI time.
set(ZD_TEST_OPTIONS ${ZD_WARNINGS})
# A unity batch includes the test sources into one file, so GCC takes their anonymous-namespace
# fixtures for types declared in a header and warns that the tests derived from them have a
# base of internal linkage; it is an artefact of the batching, not of the sources.
if(ZD_UNITY_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ZD_TEST_OPTIONS -Wno-subobject-linkage)
endif()
if(ZD_SANITIZE)
  list(APPEND ZD_TEST_OPTIONS -O0 -g0 -fno-sanitize=undefined)
endif()

function(zd_folder_sources out)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# Compiles the target's sources `size` to a unit: sources of one module or program mostly parse
# the same headers and instantiate the same templates, which a unit then does once for all of
# them. Their file-local helpers must therefore have distinct names within the target. The sources
# listed in `apart` (those that reach the X11 headers, whose macros None, Status, Display ...
# would break the sources batched after them) are batched only among themselves.
function(zd_unity_batches target srcs apart size)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(plain 0)
  set(x11 0)
  foreach(src IN LISTS srcs)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(rel IN_LIST ZD_UNITY_ALONE)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    elseif(src IN_LIST apart)
      math(EXPR group "${x11} / ${size}")
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP x${group})
      math(EXPR x11 "${x11} + 1")
    else()
      math(EXPR group "${plain} / ${size}")
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP p${group})
      math(EXPR plain "${plain} + 1")
    endif()
  endforeach()
endfunction()

# The library's modules can be batched the same way (ZD_UNITY_LIBRARY): their sources, each a
# few hundred lines, cost mostly the project headers and the inline code they share, and a
# batched module compiles in about two thirds of the time. The CI script builds so, where no
# compiler cache helps; a developer's build keeps one object per source, so that an edit
# recompiles one file and the compiler cache is shared between checkouts.
# Library sources that a batched build compiles on their own, relative to the source root: each
# has a file-local helper, constant or variable whose name another source of its module uses
# too (a batch would meet a redefinition, or a call that finds two overloads), or that include
# the X11 headers (whose macros None, Status, Window ... break the sources batched after them).
# A new source that stops a batched build so goes on this list, or renames its helper. So do
# the sources that reach a module their own module does not name (the programs that link their
# module without it link only its other objects), listed after the first group.
set(ZD_UNITY_ALONE
    ZeDodSource/Windows/ZdFontWin/FontGlyphs.cpp
    ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShapeDraw.cpp
    ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11Frame.cpp
    ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11Kinds.cpp
    ZeDodSource/Windows/ZdGraphicsFilterWin/MaskScreenD3D9.cpp
    ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.cpp
    ZeDodSource/Windows/ZdGraphicsWin/D3D9ApiWrappers.cpp
    ZeDodSource/Windows/ZdGraphicsWin/D3D9SubBackBuffer.cpp
    ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackendDevice.cpp
    ZeDodSource/Windows/ZdInputWin/Joypads.cpp
    ZeDodSource/Windows/ZdLibrary/LibraryMessages.cpp
    ZeDodSource/Windows/ZdModelD3D11/ModelVertexData.cpp
    ZeDodSource/Windows/ZdModelD3D9/ModelD3D9Vertices.cpp
    ZeDodSource/Windows/ZdSoundWin/SoundWasapi.cpp
    ZeDodSource/Windows/ZdSoundWin/SoundWaveOut.cpp
    ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.cpp
    ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.cpp
    ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceStateDefaults.cpp
    ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceStateTransforms.cpp
    ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTargetRead.cpp
    ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.cpp
    ZeDodSource/Windows/ZuRezodireV3E9/D3D9PlatformEntries.cpp
    ZeDodSource/Windows/ZuRezodireV3E9/D3D9Present.cpp
    ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.cpp
    ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.cpp
    ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBindingApply.cpp
    ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.cpp
    ZeDodSource/ZdGraphics/Draw3DState.cpp
    ZeDodSource/ZdGraphics/DrawSettings.cpp
    ZeDodSource/ZdGraphics/GraphTransfer.cpp
    ZeDodSource/ZdGraphics/GraphicsModule.cpp
    ZeDodSource/ZdGraphics/ScreenMode.cpp
    ZeDodSource/ZdGraphics/ShadowMaps.cpp
    ZeDodSource/ZdGraphics/SoftwareDraw.cpp
    ZeDodSource/ZdHeap/ZdTlsfHeap.cpp
    ZeDodSource/ZdUseCLib/TiffLib.cpp
    engine/core/Paths.cpp
    engine/data/VariableStore.cpp
    engine/event/CommonEventCompiler.cpp
    engine/event/FlowCommands.cpp
    engine/event/TextExpansion.cpp
    engine/event/VariableOperation.cpp
    engine/event/commands/DatabaseCommands.cpp
    engine/event/commands/StringFileOperations.cpp
    engine/map/MapCommandSide.cpp
    engine/map/MapPassability.cpp
    engine/map/MoveRoutes.cpp
    engine/map/TilesetView.cpp
    engine/screen/PictureRenderer.cpp
    platform/fileio/PathResolve.cpp
    platform/fileio/WholeFile.cpp
    platform/gpu/GpuD3D9Shaders.cpp
    platform/gpu/GpuDxgi.cpp
    platform/gpu/GpuState.cpp
    platform/input/PadRegistry.cpp
    platform/input/XInput.cpp
    platform/user32/DisplayLossX11.cpp
    platform/user32/User32Pointer.cpp
    platform/user32/User32WindowWait.cpp
    platform/user32/WindowCloseX11.cpp
    platform/wininet/WinInetUrl.cpp
    engine/map/MapAccess.cpp)
option(ZD_UNITY_LIBRARY "Compile each library module's sources in batches (faster clean builds)" OFF)
set(ZD_UNITY_LIBRARY_BATCH 8 CACHE STRING "Library sources to a batch when ZD_UNITY_LIBRARY is on")

# zd_library(NAME [DEPS targets...] [LIBS system libraries...])
function(zd_library name)
  cmake_parse_arguments(A "" "" "DEPS;LIBS;SOURCES" ${ARGN})
  zd_folder_sources(srcs)
  list(APPEND srcs ${A_SOURCES})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS} ${A_LIBS})
    target_compile_options(${name} PRIVATE ${ZD_WARNINGS})
    # Given the shared precompiled standard headers by zd_enforce_file_rule, once it knows
    # which of the two sets the module's sources take.
    set_target_properties(${name} PROPERTIES ZD_LIBRARY_PCH ON)
    if(ZD_UNITY_LIBRARY)
      zd_unity_batches(${name} "${srcs}" "" ${ZD_UNITY_LIBRARY_BATCH})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS} ${A_LIBS})
  endif()
endfunction()

# The standard headers are most of what a library source costs to compile: these, read by
# nearly every module, take longer to parse than the rest of a typical source together. They are
# precompiled once in two forms, one behind the file rule's forced header (engine/, ZeDodSource/)
# and one without it (platform/ and the rest), and every module made by zd_library reuses the
# form its sources take (zd_enforce_file_rule chooses). A module's sources therefore see these
# headers whether or not they include them; each source still includes what it uses, so a build
# with -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON stays the check that it does.
set(ZD_LIBRARY_PCH_HEADERS <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <deque> <functional>
    <limits> <map> <memory> <mutex> <optional> <set> <string> <string_view> <tuple> <unordered_map>
    <utility> <vector>)

function(zd_library_precompiled_headers)
  foreach(kind ruled plain)
    set(src ${CMAKE_BINARY_DIR}/zd_library_pch_${kind}.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "// Holds the library modules' precompiled standard headers.\n")
    endif()
    add_library(zd_library_pch_${kind} OBJECT ${src})
    target_compile_options(zd_library_pch_${kind} PRIVATE ${ZD_WARNINGS})
    if(kind STREQUAL "ruled")
      target_precompile_headers(zd_library_pch_${kind} PRIVATE ${ZD_FILE_RULE_HEADER} ${ZD_LIBRARY_PCH_HEADERS})
    else()
      target_precompile_headers(zd_library_pch_${kind} PRIVATE ${ZD_LIBRARY_PCH_HEADERS})
    endif()
    zd_test_launcher(zd_library_pch_${kind})
  endforeach()
endfunction()

# zd_executable(NAME [DEPS ...] [LIBS ...])
function(zd_executable name)
  cmake_parse_arguments(A "" "" "DEPS;LIBS;SOURCES" ${ARGN})
  zd_folder_sources(srcs)
  list(APPEND srcs ${A_SOURCES})
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} ${A_LIBS})
  target_compile_options(${name} PRIVATE ${ZD_WARNINGS})
endfunction()

# The GoogleTest and gmock headers are most of what a test file costs to compile, so they are
# precompiled once, in this target, and every test program reuses that result. A reuser must be
# compiled with the same flags and macros as this target (GCC drops the precompiled header with an
# invalid-pch warning otherwise), so it shares the test programs' options. ccache caches these
# compiles only with the sloppiness set in the launcher below. Configure with
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to compile without it.
function(zd_test_precompiled_headers)
  set(src ${CMAKE_BINARY_DIR}/zd_test_pch.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Holds the test programs' precompiled GoogleTest and gmock headers.\n")
  endif()
  add_library(zd_test_pch OBJECT ${src})
  target_include_directories(zd_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(zd_test_pch PRIVATE GTest::gmock GTest::gtest)
  target_compile_options(zd_test_pch PRIVATE ${ZD_TEST_OPTIONS})
  target_precompile_headers(zd_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  zd_test_launcher(zd_test_pch)
  add_library(zd_test_main STATIC ${PROJECT_SOURCE_DIR}/cmake/TestMain.cpp)
  target_link_libraries(zd_test_main PUBLIC GTest::gtest)
  target_compile_options(zd_test_main PRIVATE ${ZD_TEST_OPTIONS})
endfunction()

# ccache caches compiles that use a precompiled header only when told to ignore the macros and
# time macros it cannot see through the header; Clang must also leave the timestamp out of it.
function(zd_test_launcher target)
  if(CCACHE_PROGRAM AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
        "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CCACHE_PROGRAM}")
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# zd_test(NAME [DISPLAY] [TIMEOUT s] [COST s] [DEPS ...] [LIBS ...]): one GoogleTest program from
# the folder's sources, run by CTest as one test. COST is about the seconds the program takes in
# the sanitizer build on two cores, given to the few that run longest: a fresh build has no
# timings of its own, and CTest starts the costliest tests first, so the longest program no
# longer starts last and runs on alone while the other core idles.
function(zd_test name)
  cmake_parse_arguments(A "DISPLAY" "TIMEOUT;COST" "DEPS;LIBS;SOURCES" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 1500)
  endif()
  zd_folder_sources(srcs)
  list(APPEND srcs ${A_SOURCES})
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} ${A_LIBS} GTest::gmock zd_test_main)
  target_compile_options(${name} PRIVATE ${ZD_TEST_OPTIONS})
  # Macros that the precompiled headers never mention, so they do not stop its reuse.
  # Tests find their data through these absolute folders, never through __FILE__, which a
  # compiler cache set to share results between checkouts (ccache's base_dir) makes relative.
  target_compile_definitions(${name} PRIVATE ZD_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
                             ZD_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  target_precompile_headers(${name} REUSE_FROM zd_test_pch)
  zd_test_launcher(${name})
  # Test sources mostly parse the same large headers and instantiate the same GoogleTest and
  # container templates; compiling a program's sources as one unit (ZD_UNITY_TEST_BATCH, 32)
  # cuts the sanitizer build's test compiles by more than half (engine_map_tests' fifteen
  # sources: two units of eight about 30 s of CPU, one unit about 20 s). Their file-local helpers must then have
  # distinct names within one program (shared helpers go to the folder's support header).
  # Sources that reach the X11 headers are batched only among themselves: their macros (None,
  # Status, Display ...) would break the other sources batched after them. They, and the
  # sources that read the window back, also mark the program as one that uses the display.
  set(display_sources "")
  foreach(src IN LISTS srcs)
    get_filename_component(path ${src} ABSOLUTE)
    file(STRINGS ${path} x11 REGEX "#include [<\"](X11/|tests/support/Window(Pixels|Png)\\.h)")
    if(x11)
      list(APPEND display_sources ${src})
    endif()
  endforeach()
  if(ZD_UNITY_TESTS)
    zd_unity_batches(${name} "${srcs}" "${display_sources}" ${ZD_UNITY_TEST_BATCH})
  endif()
  # A program runs as one CTest test, all its cases in one process in their own order, as a
  # developer runs it by hand. One process per case cost more than the cases themselves: a
  # sanitizer program takes about a second of CPU to start and to check for leaks at its
  # exit, and there are thousands of cases. A failed case fails its program, and the brief
  # output names it. The cases of one program share its working folder (Log.txt, Game.ini,
  # lock files the code under test writes there). Programs that open windows or read the X
  # display (programs that say DISPLAY, link X11, read the window back, or depend directly on
  # a module that opens the window) each get a virtual display and a runtime folder of their
  # own (cmake/WithDisplay.sh): they run side by side without seeing each other's windows,
  # focus, clipboard or double-start lock. TIMEOUT is the whole program's.
  set(display_users platform_user32 ZdLibrary ZdWindow player_services)
  foreach(dep IN LISTS A_DEPS)
    if(dep IN_LIST display_users)
      set(A_DISPLAY TRUE)
    endif()
  endforeach()
  if(display_sources OR "X11" IN_LIST A_LIBS)
    set(A_DISPLAY TRUE)
  endif()
  if(A_DISPLAY)
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/cmake/WithDisplay.sh $<TARGET_FILE:${name}> --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS display)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  if(A_COST)
    set_tests_properties(${name} PROPERTIES COST ${A_COST})
  endif()
endfunction()

# zd_benchmark(NAME [DEPS ...] [LIBS ...]): a Google Benchmark program (built, run by hand).
function(zd_benchmark name)
  cmake_parse_arguments(A "" "" "DEPS;LIBS;SOURCES" ${ARGN})
  zd_folder_sources(srcs)
  list(APPEND srcs ${A_SOURCES})
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  # In a sanitizer build a benchmark's figures mean nothing: it is left out of the default
  # target, and zd_benchmarks compiles and links them all (the test script does so beside the
  # tests when ZD_TEST_BENCHMARKS=1), with the test programs' cheap options.
  if(ZD_SANITIZE)
    target_compile_options(${name} PRIVATE ${ZD_TEST_OPTIONS})
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    if(NOT TARGET zd_benchmarks)
      add_custom_target(zd_benchmarks)
    endif()
    add_dependencies(zd_benchmarks ${name})
  else()
    target_compile_options(${name} PRIVATE ${ZD_WARNINGS})
  endif()
  target_compile_definitions(${name} PRIVATE ZD_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
endfunction()

# zd_fuzz(NAME CORPUS dir [DEPS ...] [LIBS ...] [RUNS n]): a fuzz target, the folder's
# sources defining LLVMFuzzerTestOneInput. Under GCC it links a replay driver that runs every
# corpus file and a fixed, seeded number of mutations of each (so CI replays it under the
# sanitizers in a bounded time); with Clang and ZD_LIBFUZZER=ON it is a real libFuzzer binary.
option(ZD_LIBFUZZER "Build fuzz targets with libFuzzer (Clang only)" OFF)
if(ZD_LIBFUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZD_LIBFUZZER needs Clang: configure with CC=clang CXX=clang++")
  endif()
  # Coverage marks in every library, not only in the fuzz target's own file, so the fuzzer
  # sees which paths of the reader under test an input reaches.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
function(zd_fuzz name)
  cmake_parse_arguments(A "" "RUNS;COST" "CORPUS;DEPS;LIBS;SOURCES" ${ARGN})
  if(NOT A_RUNS)
    set(A_RUNS 2000)
  endif()
  zd_folder_sources(srcs)
  list(APPEND srcs ${A_SOURCES})
  if(ZD_LIBFUZZER)
    add_executable(${name} ${srcs})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    # The replay driver is the same for every target: compiled once, not once per target.
    if(NOT TARGET zd_fuzz_replay_main)
      add_library(zd_fuzz_replay_main STATIC ${PROJECT_SOURCE_DIR}/cmake/FuzzReplayMain.cpp)
      target_compile_options(zd_fuzz_replay_main PRIVATE ${ZD_WARNINGS})
    endif()
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE zd_fuzz_replay_main)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} ${A_LIBS})
  target_compile_options(${name} PRIVATE ${ZD_WARNINGS})
  if(NOT ZD_LIBFUZZER AND ZD_BUILD_TESTS)
    add_test(NAME ${name}_replay COMMAND ${name} --runs=${A_RUNS} ${A_CORPUS})
    # A replay under the sanitizers on a loaded 2-core machine can take minutes (the image
    # decoders' took 170 s there); it gets the test programs' time.
    set_tests_properties(${name}_replay PROPERTIES TIMEOUT 1500)
    if(A_COST)
      set_tests_properties(${name}_replay PROPERTIES COST ${A_COST})
    endif()
  endif()
endfunction()
