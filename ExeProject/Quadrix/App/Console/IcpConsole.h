// The console operations of the ICP writer (writer mode 1): the KVD5 box, the OTP tools' page,
// the outside tools, the online ICP box's own settings and the object files are here; in-circuit
// programming and the voice chip behind the ICP box are in IcpProgramConsole and IcpVoiceConsole.
#pragma once

// Mode 1's dispatch, first match wins; 1 success, 0 failure.
int RunIcpConsole();

// The examples of the ICP writer's options for the UI style; only the header for a style that
// has no list. Always 1.
int PrintIcpHelp();

// The connection check of the chip of /Device: 1 only when its box (and board) answered.
int CheckDevice();

// The raw commands and actions of the KVD5 box and its resource updates; 1 success, 0 failure.
int RunKVD5Command();
int RunKVD5Action();
int RunKVD5UpdateResource();
int RunKVD5UpdatePartialResource();

// The reset pin level (/SetReset) and the I/O mode (/SetIOMode) of the online ICP box, each on a
// box object of its own; 1 only when the box took the value.
int SetResetPin();
int SetIOMode();

// The encoded resources of the /ExtractObjEncodedRes object, each into its own file in the
// /OutputPath folder (made when missing, one level); 1 when any were written.
int ExtractObjectResources();
