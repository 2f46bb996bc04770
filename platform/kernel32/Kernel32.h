// The kernel32 stand-ins of the platform: clocks, threads and synchronisation, kernel
// object handles, memory, built-in modules and the debugger output. File functions are in
// platform/fileio.
#pragma once

#include "platform/kernel32/Kernel32Debug.h"
#include "platform/kernel32/Kernel32Memory.h"
#include "platform/kernel32/Kernel32Module.h"
#include "platform/kernel32/Kernel32Thread.h"
#include "platform/kernel32/Kernel32Time.h"
#include "platform/kernel32/Kernel32String.h"
#include "platform/kernel32/KernelObject.h"
