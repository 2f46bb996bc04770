#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs all tests
# under a virtual X display. Usage: bash scripts/test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/test
jobs=$(nproc)

# Builds in folder $1 (further arguments go to cmake --build) with the library's modules
# batched (ZD_UNITY_LIBRARY, cmake/ZdModules.cmake). When that fails, it builds again with the
# library one source at a time: a batch that does not compile or link (two sources of a module
# with a file-local helper of one name, a source that reaches a module its own does not name)
# then costs time, not the run, and a fault of the code fails both builds.
build_batched() {
  local dir=$1
  shift
  if cmake --build "$dir" -j "$jobs" "$@"; then
    return 0
  fi
  echo "test.sh: the build with the library batched failed (above); building again with the" \
       "library one source at a time. If that passes, a source belongs on ZD_UNITY_ALONE" \
       "(cmake/ZdModules.cmake)."
  cmake -S . -B "$dir" -DZD_UNITY_LIBRARY=OFF >/dev/null
  cmake --build "$dir" -j "$jobs" "$@"
}
# The library compiles at -Og: about a third faster to compile than -O1 with the sanitizers'
# checks, and still optimised enough for the tests. The benchmarks are configured here but not
# built: under the sanitizers their figures mean nothing, and their compiles were a seventh of
# this build's CPU on a two-core machine. They are built and run in Release (README: Tests and
# benchmarks); ZD_TEST_BENCHMARKS=1 compiles and links them here too, beside the tests.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZD_SANITIZE=ON -DZD_UNITY_TESTS=ON -DZD_UNITY_LIBRARY=ON \
      -DZD_WERROR=ON -DZD_BUILD_BENCH=ON -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DCMAKE_C_FLAGS_DEBUG="-Og -g1"
build_batched "$build"

# A second, small build with ThreadSanitizer: only the test programs that run threads (the
# handle manager, the loader queue, threaded and asynchronous file and archive reads, the
# heap, the library's locks and threads, the download worker and its transfer, model buffers
# built from a loader thread, movie frames delivered on a streaming thread, movie bytes read
# on a reader thread, sound decoded from a byte stream's read thread and a decoding graph's
# streaming thread, the Direct3D 9 batch flushed from a loader thread, the window-message wait
# woken from another thread, the font configuration loaded on its own thread, the file writes
# behind the frame, the sound mixer's render thread and the stream refill thread beside the
# player's calls), each run once.
# Address randomisation is turned off for it (setarch -R): ThreadSanitizer cannot place its
# shadow memory on some kernels otherwise. It compiles at -O0: it builds most of the library
# again for these programs, which spend their time in waits and handovers rather than in the
# library's loops, and -O0 compiles the pixel code a quarter faster.
tsan_build=build/tsan
tsan_programs=(ZdHandle_tests test_zd_asyncload archive_tests ZdHeap_tests ZdSystemWin_tests
               platform_kernel32_tests test_zd_library engine_text_tests platform_wininet_tests
               engine_core_download_tests ZoDerAVodEve_tests ZdModelD3D11_tests
               ZdUseCStrmBaseFilter_threads_tests ZdMovieWin_tests MediaFoundationSound_tests Mp3Graph_tests
               ZuRezodireV3E9_tests test_platform_user32 test_platform_fonts platform_fileio_tests
               ZdSound_tests ZdSoundWin_tests)
cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZD_TSAN=ON -DZD_BUILD_BENCH=OFF -DZD_UNITY_TESTS=ON \
      -DZD_UNITY_LIBRARY=ON -DZD_WERROR=ON -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1"
# The player and window tests wait on frame pacing and on their X servers for most of the
# sanitizer test run: the ThreadSanitizer build (and, when asked, then the benchmarks) takes
# that idle time, at the lowest priority so that it does not slow the tests down. The
# benchmarks hold nothing up: the ThreadSanitizer tests start without them, and the run waits
# for them only at its end.
tsan_log="$PWD/$tsan_build/build.log"
( renice -n 19 "$BASHPID" >/dev/null
  build_batched "$tsan_build" --target "${tsan_programs[@]}" ) >"$tsan_log" 2>&1 &
tsan_build_pid=$!
bench_log="$PWD/$build/bench.log"
if [ "${ZD_TEST_BENCHMARKS:-0}" = 1 ]; then
  (
    while kill -0 "$tsan_build_pid" 2>/dev/null; do sleep 2; done
    nice -n 19 cmake --build "$build" -j "$jobs" --target zd_benchmarks >"$bench_log" 2>&1 ) &
else
  echo "benchmarks not built (ZD_TEST_BENCHMARKS=1 builds them here)" >"$bench_log"
  true &
fi
bench_build_pid=$!

# intercept_tls_get_addr=0: this compiler's sanitizer runtime guesses where each block of a
# thread's dynamic TLS starts and how long it is from the 16 bytes before it when the block sits
# 16 bytes into a page, and the leak check at exit then scans the range it read from whatever
# was there (seen as "Tracer caught signal 11" after a player's clean run, a few runs in a
# hundred). Without the interception the blocks are still scanned: the dynamic linker allocates
# them, and the leak check counts what the linker allocated as reachable and scans it.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_AUDIODRIVER=dummy
cd "$build"
# Every test program runs once, its cases in one process: a case that fails once fails its
# program, so a flaky test is seen. A test program spends most of its time waiting (frame
# pacing, players that run for seconds, its X server) and keeps about two fifths of a core
# busy on average, so one more program runs at a time than there are cores, and the builds
# above take what CPU time is left.
test_jobs=$((jobs + 1))
asan_status=0
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$test_jobs" "$@" || asan_status=$?
cd "$OLDPWD"
tsan_build_status=0
wait "$tsan_build_pid" || tsan_build_status=$?
cat "$tsan_log"
# The benchmarks' build, waited for (the run ends only once it has ended); its status.
bench_build_status=0
finish_bench_build() {
  wait "$bench_build_pid" || bench_build_status=$?
  tail -n 5 "$bench_log"
  if [ "$bench_build_status" -ne 0 ]; then cat "$bench_log"; fi
}
if [ "$asan_status" -ne 0 ] || [ "$tsan_build_status" -ne 0 ]; then
  finish_bench_build
  if [ "$asan_status" -ne 0 ]; then exit "$asan_status"; fi
  exit "$tsan_build_status"
fi
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
cd "$tsan_build"
tsan_tests="^($(IFS='|'; echo "${tsan_programs[*]}"))\$"
tsan_status=0
setarch "$(uname -m)" -R xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure -j "$test_jobs" -R "$tsan_tests" || tsan_status=$?
cd "$OLDPWD"
finish_bench_build
if [ "$tsan_status" -ne 0 ]; then exit "$tsan_status"; fi
exit "$bench_build_status"
