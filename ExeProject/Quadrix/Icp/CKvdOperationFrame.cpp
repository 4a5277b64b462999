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
    if (!shape.Framed) {
        m_gateRun.Seal();
    }
}

CKvdOperationFrame::~CKvdOperationFrame() {
    Close(0);
    // The lock goes last, with the optional.
}

int CKvdOperationFrame::Close(int result) {
    // A stop asked for while the last command was in hand fails the operation it ends.
    const bool done = result == 1 && (!m_open || Proceed());
    if (m_open) {
        // A frame refused before its first reset level leaves the chip as it found it.
        if (m_shape.Framed && m_touched) {
            // Both closing steps are made even after a stop: they put the chip back as the
            // system leaves it.
            if (m_inIsp) {
                LeaveIsp();
            }
            std::string message;
            for (const BYTE level : {BYTE(1), BYTE(0)}) {
                if (m_bus.Box().RunKVDSetResetLevel(level, message) != 1) {
                    Failed(FormatString("Run KVD set reset level %d fail.", level), message);
                }
                platform::ProtocolPause(kResetPauseMs);
            }
        }
        m_bus.Box().CloseDevice();
        m_open = false;
    }
    return done && !m_stepFailed ? 1 : 0;
}

void CKvdOperationFrame::Failed(const std::string& step, const std::string& boxText) {
    m_stepFailed = true;
    m_page.ReportStatus(boxText.empty() ? step : step + " " + boxText, 0);
}

bool CKvdOperationFrame::Proceed() {
    if (m_stepFailed) {
        return false;
    }
    if (CDialogWriterForK210Tessaron::IsExternalInterrupt()) {
        m_stepFailed = true;
        m_page.ReportStatus("Exist external interrupt", 0);
        return false;
    }
    return true;
}

bool CKvdOperationFrame::PulseReset(BYTE first, BYTE second) {
    for (const BYTE level : {first, second}) {
        if (!Proceed()) {
            return false;
        }
        m_touched = true;
        std::string message;
        if (m_bus.Box().RunKVDSetResetLevel(level, message) != 1) {
            Failed(FormatString("Run KVD set reset level %d fail.", level), message);
            return false;
        }
        platform::ProtocolPause(kResetPauseMs);
    }
    return Proceed();
}

bool CKvdOperationFrame::WaitForLdrom() {
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    if (param.WaitTimeGiven == 0) {
        return Proceed();
    }
    ConsolePrint(FormatString("%s Delay %d millisecond for LDROM to APROM. %s", kConsoleInformation,
                              param.WaitTimeForLDROMToAPROM, kConsoleLineEnd));
    if (param.WaitTimeForLDROMToAPROM > 0) {
        platform::ProtocolPause(static_cast<DWORD>(param.WaitTimeForLDROMToAPROM));
    }
    return Proceed();
}

bool CKvdOperationFrame::WaitNotBusy() {
    struct Quiet {
        explicit Quiet(CK210OnlineICPCmd& box) : box(box) { box.m_nQuiet = 1; }
        ~Quiet() { box.m_nQuiet = 0; }
        CK210OnlineICPCmd& box;
    } quiet(m_bus.Box());
    // 1 ready, 0 still busy, -1 the step failed: a busy chip is waited for, a status read the box
    // failed fails the step.
    const auto ask = [this] {
        if (!Proceed()) {
            return -1;
        }
        const int status = m_bus.WaitNotBusy();
        if (status != 1 && status != CK210OnlineICPCmd::kChipBusy) {
            Failed("Run KVD ISP read status fail.", m_bus.Box().GetMessage());
            return -1;
        }
        return status == 1 ? 1 : 0;
    };
    int ready = ask();
    for (int retry = 0; ready == 0 && retry < kBusyRetries; ++retry) {
        ready = ask();
        if (ready == 0) {
            platform::ProtocolPause(kBusyPauseMs);
        }
    }
    return ready >= 0 && Proceed();
}

bool CKvdOperationFrame::EnterIsp() {
    if (!Proceed()) {
        return false;
    }
    m_gateRun.Seal();
    BYTE reply[1] = {};
    // Entered or not, the chip is told to leave ISP at the end.
    m_inIsp = true;
    m_touched = true;
    if (m_bus.Command(kEnterIsp, sizeof(kEnterIsp), reply, sizeof(reply)) != 1) {
        Failed("Run KVD ISP enter ISP mode fail.", {});
        return false;
    }
    // A stop asked for while the command was in hand ends the operation before the chip is written.
    return Proceed();
}

bool CKvdOperationFrame::LeaveIsp() {
    BYTE reply[1] = {};
    m_inIsp = false;
    if (m_bus.Command(kLeaveIsp, sizeof(kLeaveIsp), reply, sizeof(reply)) != 1) {
        Failed("Run KVD ISP leave ISP mode fail.", {});
        return false;
    }
    return true;
}

bool CKvdOperationFrame::Start(BYTE first, BYTE second, bool busyWait) {
    return PulseReset(first, second) && WaitForLdrom() && (!busyWait || WaitNotBusy()) && EnterIsp();
}
