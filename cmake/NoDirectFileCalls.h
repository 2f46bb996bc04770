// Forced (-include) ahead of every source of engine/ and ZeDodSource/ by the build. Those folders
// reach files only through the library's file layer or platform/ (case-insensitive names, archive
// routing, paths kept inside the game folder), so a direct call to the C or C++ file interfaces
// must not compile there. A file that still needs one is named on the allowlist in
// cmake/ZdFileRule.cmake; platform/ is never forced.
//
// The poison also stops standard headers that mention these names, so the ones every program may
// include are read first: their include guards then skip them. <fstream> and <filesystem> are
// deliberately not read: including them in these folders fails too.
#ifndef ZD_NO_DIRECT_FILE_CALLS_H
#define ZD_NO_DIRECT_FILE_CALLS_H

#include <stdio.h>

#ifdef __cplusplus
#include <cstdio>
#include <iosfwd>  // declares the file stream names
// The clocks declare the file clock inside namespace std::filesystem. The standard library's own
// part that holds them is far cheaper to read than the whole of <chrono>.
#if defined(__GLIBCXX__) && __has_include(<bits/chrono.h>)
#include <bits/chrono.h>
#else
#include <chrono>
#endif

#pragma GCC poison filesystem
#pragma GCC poison fstream ifstream ofstream wfstream wifstream wofstream
#pragma GCC poison basic_fstream basic_ifstream basic_ofstream basic_filebuf filebuf wfilebuf
#endif

#pragma GCC poison fopen freopen fopen64 freopen64

#endif
