// The player's side of the system commands: screenshots through the library's JPEG saver.
#pragma once

// Registers the handlers of commands 104-107, 260, 300 and 10001 and installs the player's
// services for them (once per process; later calls only register again).
void ConnectPlayerSystemCommands();
