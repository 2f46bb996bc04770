/*
 * Declares the entry point that main calls last.
 */
#pragma once

#include "platform/base/WinTypes.h"

/* Link only one definition; commandLine leaves out the program name. */
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
