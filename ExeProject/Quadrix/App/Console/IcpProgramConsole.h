// In-circuit programming from the command line (writer mode 1, /Operation): the chip is taken
// from the object file, then the ICP page, made without a window, runs its process flow on the
// path the hardware offers (the emulator or the online ICP box) or, with an offline flash file,
// prepares the offline box. The KVD5 chips go to the KVD5 page instead.
#pragma once

// 1 only when the page's flow succeeded; a verify mismatch or a refused run is 0.
int RunOnlineOperation();

// 1 only when the offline box took the flashes; a run without a usable file is an "Error: " line
// and 0.
int RunOfflineOperation();
