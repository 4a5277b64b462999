// The console operations that run other programs: a test script (each line a run of this
// program) and the outside tools' own command modes.
#pragma once

// Every non-blank line of /TestScript's file as a run of this program, its lines printed; 1
// only when every run exited with 0. Scripts that run scripts nest at most
// kMaxTestScriptDepth deep, counted in the environment the runs inherit.
int RunTestScript();
inline constexpr int kMaxTestScriptDepth = 8;
inline constexpr const char* kTestScriptDepthVariable = "FLASHPRESS_TEST_SCRIPT_DEPTH";
// The resolved paths of the scripts running above this run, one a line. A script already among
// them is refused before any of its lines runs: a script that runs itself would otherwise start
// its runs again on every level (a three-line one 3^8 times).
inline constexpr const char* kTestScriptChainVariable = "FLASHPRESS_TEST_SCRIPT_CHAIN";

// The options after /TraskelCmd or /PellockCmd, each as one argument of the USB programming
// tool or of the OTP tool, every line of the tool printed; 1 when the tool exited with 0.
int RunToolCommand();

// The KVD OTP factory file of /CreateFileNTP's object: the object's header followed by the OTP
// data the OTP tool makes of it (in a private folder that goes afterwards), written to
// /OutputPath. 1 success, 0 failure.
int CreateOtpFactoryFiles();
