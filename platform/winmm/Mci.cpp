/*
 * Refuses each MCI command without looking at its arguments.
 */
#include "platform/winmm/Mci.h"

MCIERROR mciSendCommandW(MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR) { return MCIERR_DEVICE_NOT_INSTALLED; }
