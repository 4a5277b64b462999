#include "Icp/CKvdOperationFrame.h"

#include "Common/Strings/StringFormat.h"
#include "Icp/CDialogWriterForK210Tessaron.h"
#include "Platform/Sleep.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"

#include <chrono>
#include <string>

namespace {

constexpr BYTE kEnterIsp[] = {0x84, 0x7B};
constexpr BYTE kLeaveIsp[] = {0x83, 0x7C};

} // namespace

CKvdOperationFrame::CKvdOperationFrame(CDialogWriterForK210Tessaron& page, CKvdChipBus& bus,
                                       const sShape& shape)
    : m_page(page), m_bus(bus), m_shape(shape) {
    if (shape.TakeLock) {
        m_lock.emplace(page.Frame().Mutex(), std::chrono::milliseconds(kWriterMutexWaitMs));
        if (!*m_lock) {
            m_lock.reset();
            m_failText = kWriterMutexBusyText;
            page.ReportStatus(m_failText, 0);
            page.ClearBusy();
            return;
        }
    }
    if (const int opened = bus.Box().OpenDevice(); opened != 1) {
        if (shape.OpenFailText != nullptr) {
            m_failText = shape.OpenFailText;
            page.ReportStatus(m_failText, 0);
        }
        CScsiDiskLink::ReportNoBoxFound(opened);
        return;
    }
    m_open = true;
}

CKvdOperationFrame::~CKvdOperationFrame() {
    if (m_open) {
        if (m_shape.Framed) {
            if (m_inIsp) {
                LeaveIsp();
            }
            PulseReset(1, 0);
        }
        m_bus.Box().CloseDevice();
    }
    // The lock goes last, with the optional.
}

void CKvdOperationFrame::PulseReset(BYTE first, BYTE second) {
    std::string message;
    m_bus.Box().RunKVDSetResetLevel(first, message);
    platform::ProtocolPause(kResetPauseMs);
    m_bus.Box().RunKVDSetResetLevel(second, message);
    platform::ProtocolPause(kResetPauseMs);
}

void CKvdOperationFrame::WaitForLdrom() {
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    if (param.WaitTimeGiven == 0) {
        return;
    }
    ConsolePrint(FormatString("%s Delay %d millisecond for LDROM to APROM. %s", kConsoleInformation,
                              param.WaitTimeForLDROMToAPROM, kConsoleLineEnd));
    if (param.WaitTimeForLDROMToAPROM > 0) {
        platform::ProtocolPause(static_cast<DWORD>(param.WaitTimeForLDROMToAPROM));
    }
}

void CKvdOperationFrame::WaitNotBusy() {
    struct Quiet {
        explicit Quiet(CK210OnlineICPCmd& box) : box(box) { box.m_nQuiet = 1; }
        ~Quiet() { box.m_nQuiet = 0; }
        CK210OnlineICPCmd& box;
    } quiet(m_bus.Box());
    if (m_bus.WaitNotBusy() == 1) {
        return;
    }
    for (int retry = 0; retry < kBusyRetries; ++retry) {
        if (m_bus.WaitNotBusy() == 1) {
            return;
        }
        platform::ProtocolPause(kBusyPauseMs);
    }
}

void CKvdOperationFrame::EnterIsp() {
    BYTE reply[1] = {};
    m_bus.Command(kEnterIsp, sizeof(kEnterIsp), reply, sizeof(reply));
    m_inIsp = true;
}

void CKvdOperationFrame::LeaveIsp() {
    BYTE reply[1] = {};
    m_bus.Command(kLeaveIsp, sizeof(kLeaveIsp), reply, sizeof(reply));
    m_inIsp = false;
}

void CKvdOperationFrame::Start(BYTE first, BYTE second, bool busyWait) {
    PulseReset(first, second);
    WaitForLdrom();
    if (busyWait) {
        WaitNotBusy();
    }
    EnterIsp();
}
