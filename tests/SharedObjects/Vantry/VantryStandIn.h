// The test controls of the stand-in Vantry library (exported beside its two entry points).
#pragma once

// Bit (1 << code) declines GetServiceInstance with that code; kDeclineCreate declines
// CreateServiceInstance.
inline constexpr unsigned kVantryDeclineCreate = 1u << 1;

extern "C" {
// Every call so far, one line each: "GetServiceInstance <code> <a> <b>" (null texts as "-"),
// "CreateServiceInstance <version>", "Query <item>", "SetConfigPath <path>", "Release <kind>".
using VantryStandInCallsProc = const char* (*)();
// Sets the declined requests (see above) and forgets the calls so far.
using VantryStandInResetProc = void (*)(unsigned declined);
}
