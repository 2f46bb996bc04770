// The debugger-output sink. There is no debugger to receive OutputDebugString, so the text
// goes to stderr when debug output is switched on (ZdSetDebugOutput, or the environment
// variable ZD_DEBUG_OUTPUT=1 at start), else nowhere. Tests may capture it.
#pragma once

#include <functional>
#include <string_view>

#include "platform/base/WinTypes.h"

void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

void ZdSetDebugOutput(bool toStderr);
// Every text passed to OutputDebugString, as UTF-8, goes to the capture while one is set
// (an empty function removes it).
void ZdSetDebugOutputCapture(std::function<void(std::string_view utf8)> capture);
