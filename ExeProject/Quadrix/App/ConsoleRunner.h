// The console run: after the command line was parsed, one operation is chosen from the
// command-line record and the settings, run through the same page objects the window uses
// (made without a window, working on the calling thread), and what happens is printed.
//
// Writer mode 0 (the gang writer of the voice chips) runs help, the gang operation on the K2XX
// or M4 gang box, and the deciphering of the settings file; an option of the ICP writer given
// beside a gang operation is ignored with a "Warning: " line. The console operations of the ICP
// writer (mode 1) are dispatched in App/Console; modes 2 and 3 have none. A run that
// asks for something its writer mode does not do, or for nothing at all, says so in an
// "Error: " line and fails, so a script never takes a run that did nothing for a success.
#pragma once

// 1 success, 0 failure; the process exit status follows it (0 and 1).
int RunConsole();

// The examples of the gang writer's options. Always 1.
int PrintGangHelp();

// Erase, program and verify the chip of /Device on its gang box with the files of the command
// line. 1 success, 0 failure.
int RunGangOperation();

// Deciphers the settings INI into "<title> Decode<extension>" beside it. 1 success, 0 failure.
int DecryptSettingFile();
