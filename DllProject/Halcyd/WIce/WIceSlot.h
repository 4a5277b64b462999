// The frame of a driver slot: its trace line, and no exception past the interface. A box error is
// reported by the session (logged with its texts), anything else logged at level 1; both give
// E_FAIL.
#pragma once

#include "Common/Log/GetAppLogger.h"
#include "Session/C_PcToIce.h"
#include "Transport/CUsbMscExcp.h"

#include <exception>

#define WICE_SLOT(name, ...) WIceSlot(Session(), name, __FILE__, __LINE__, __VA_ARGS__)
#define WICE_TRACE_ONLY(name) GetAppLogger()->LogAt("C_WIce::%s", 5, __FILE__, __LINE__, name)

template <class Body>
HRESULT WIceSlot(C_PcToIce& session, const char* name, const char* file, int line, Body&& body) {
    GetAppLogger()->LogAt("C_WIce::%s", 5, file, line, name);
    try {
        return body();
    } catch (CUsbMscExcp& error) {
        session.Report(error, file, line);
    } catch (const std::exception& error) {
        GetAppLogger()->LogAt("C_WIce::%s: %s", 1, file, line, name, error.what());
    } catch (...) {
        GetAppLogger()->LogAt("C_WIce::%s: unknown exception", 1, file, line, name);
    }
    return E_FAIL;
}
