// The console operations of the ICP writer that run on the ICP page: the device check and free
// run of the chip of the command line, the firmware check, and the voice chip behind the online
// box (raw commands on its three buses, resource updates, user data, resource information and
// touch configuration). Each makes its page without a window, prints its lines and returns 1
// on success, 0 on failure.
#pragma once

#include "Platform/WinTypes.h"

#include <span>
#include <string>

struct sCommandParam;

// /Device for a chip of the ICP writer: 1 only for a valid device.
int CheckIcpDevice();
// /PureRun for a chip of the ICP writer.
int RunIcpPureRun();
int CheckFirmwareVersion();

int RunKVDCommandTwoWire();
int RunKVDCommandI2C();
int RunKVDCommandOneWire();

// The whole-resource updates of the voice chip (two-wire, then I2C), the first whose flag is set;
// -1 when none is. The partial updates likewise.
int RunKvdWholeResourceUpdate(const sCommandParam& param);
int RunKvdPartialResourceUpdate(const sCommandParam& param);
// The user-data and resource-information operations, the first whose flag is set (information,
// resource information, load, save; two-wire before I2C); -1 when none is.
int RunKvdDataOperations(const sCommandParam& param);
// The touch-configuration transfers, the first whose flag is set; -1 when none is.
int RunKvdTouchConfiguration(const sCommandParam& param);

// A resource update's outcome and its closing line; 1 when it was done.
int ReportResourceUpdate(const char* process, bool done);

// Bytes as the result lines show them: "%.2X" pairs separated by commas.
std::string ConsoleHexPairs(std::span<const BYTE> bytes);
