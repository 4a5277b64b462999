// What the ICP page suites set up on top of the writer page environment: the settings the page
// reads (put back afterwards), a chip database of K210 items, the stand-in driver in the program
// folder, a scripted prompt, and the simulated ICP box and driver answers in one folder.
#pragma once

#include "Icp/CDialogWriterForK210Tessaron.h"
#include "Platform/MessageTarget.h"
#include "Platform/Prompt.h"
#include "Settings/sGlobalSetting.h"
#include "Platform/StopSource.h"
#include "Settings/RunOutcome.h"
#include "Settings/sInterruptRecord.h"
#include "Writers/ChipDatabase.h"
#include "Writers/WriterPageTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

namespace icptest {

inline constexpr DWORD kK210LId = 0x2101;
inline constexpr DWORD kK210MId = 0x2102;
inline constexpr DWORD kK210LPdid = 0x00AB2101;

inline sChipInfo Item(const std::string& name, DWORD iceId, DWORD pdid) {
    sChipInfo item;
    item.ChipName = name;
    item.ICE_ID = iceId;
    item.ChipPID = pdid;
    item.SeriesEnum = 0x900001;
    item.GeneralMainBodyName = "MAINBODY_" + name;
    item.MainBodySize = 0x20000;
    item.LdRomStartAddress = 0x100000;
    item.LdRomSize = 0x1000;
    return item;
}

// An ICP box answering on the given faces.
inline std::string IcpBox(const std::string& faces, const std::string& extra = "") {
    return "[ICP]\nKind=icpbox\nFaces=" + faces +
           "\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\nHidProduct=0x5025\nFirmware=01.02.03.04\n" + extra;
}

class IcpPageTest : public ::testing::Test {
protected:
    IcpPageTest() : m_prompt(), m_scopedPrompt(m_prompt) {
        sGlobalSetting& s = g_GlobalSetting;
        m_saved = {s.Mode,       s.UIStyle,          s.IceIniPath,         s.InterruptIniPath,
                   s.Upload,     s.UploadFlash,      s.UploadSPIFlash,     s.UploadConfig,
                   s.UploadProtectionPage,           s.EnableInterrupt,    s.IsEnforceHIDConnection,
                   s.IsSupportProgramLogToExcel,     s.ProgramLogFolder,   s.CheckDeviceInterval,
                   s.LimitCountGiven, s.LimitCount,  s.ProgramOption,      s.OperationProgram,
                   s.DetectBoardInfo, s.DetectBoardLock, s.CompatibleMode};
        // The run options and files a window's controls or a run write into the settings: every
        // test starts from their defaults, whichever ran before it.
        m_savedRun = {s.OperationErase, s.OperationVerify, s.StoreCopy, s.UseFlashFile, s.UseSPIFlashFile,
                      s.FlashFile, s.SPIFlashFile};
        s.OperationErase = 0;
        s.OperationVerify = 1;
        s.StoreCopy = 0;
        s.UseFlashFile = 0;
        s.UseSPIFlashFile = 0;
        s.FlashFile.clear();
        s.SPIFlashFile.clear();
        s.Mode = 1;
        s.UIStyle = 0;
        s.IsEnforceHIDConnection = 0;
        s.EnableInterrupt = 0;
        s.CheckDeviceInterval = 2000;
        s.IceIniPath = (env.dir.Path() / "exe" / "Diag" / "mUsbIce.ini").string();
        s.InterruptIniPath = (env.dir.Path() / "exe" / "ZoInterrupt.ini").string();
        s.ProgramLogFolder = (env.dir.Path() / "logs").string();
        g_InterruptRecord.StopByte = 0;
        g_InterruptRecord.FileInterrupt = 0;
        // The outside flag, once heard, is the process's stop request, and the console run's
        // record keeps back success after an error: each test starts anew.
        platform::StopSource::Process().Clear();
        RunOutcome::ConsoleRun().Begin();
        sChipInfo chip = Item("K210L", kK210LId, kK210LPdid);
        chip.CompatibleChips.push_back(Item("K210M", kK210MId, 0x00AB2102));
        g_ChipInfoList = {chip, Item("K210M", kK210MId, 0x00AB2102)};
        s.CurrentChip = chip;
        env.InstallLibrary(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
    }
    ~IcpPageTest() override {
        sGlobalSetting& s = g_GlobalSetting;
        std::tie(s.Mode, s.UIStyle, s.IceIniPath, s.InterruptIniPath, s.Upload, s.UploadFlash, s.UploadSPIFlash,
                 s.UploadConfig, s.UploadProtectionPage, s.EnableInterrupt, s.IsEnforceHIDConnection,
                 s.IsSupportProgramLogToExcel, s.ProgramLogFolder, s.CheckDeviceInterval, s.LimitCountGiven,
                 s.LimitCount, s.ProgramOption, s.OperationProgram, s.DetectBoardInfo, s.DetectBoardLock,
                 s.CompatibleMode) = m_saved;
        std::tie(s.OperationErase, s.OperationVerify, s.StoreCopy, s.UseFlashFile, s.UseSPIFlashFile, s.FlashFile,
                 s.SPIFlashFile) = m_savedRun;
        g_InterruptRecord.StopByte = 0;
        g_InterruptRecord.FileInterrupt = 0;
        // The outside flag, once heard, is the process's stop request: each test starts anew.
        platform::StopSource::Process().Clear();
    }

    // The boxes and the driver's answers, in a simulation folder of its own.
    void Simulate(const std::string& boxes, const std::string& driver, const std::string& folder = "sim") {
        env.dir.Write(folder + "/halcyd.ini", "[Driver]\n" + driver);
        env.Simulate(boxes, folder);
    }
    // The driver's calls, one per line.
    std::vector<std::string> DriverCalls() const {
        std::ifstream in(std::filesystem::path(env.SimFolder()) / "halcyd.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    void WriteIceIni(const std::string& text) { env.dir.Write("exe/Diag/mUsbIce.ini", text); }
    std::string ReadFile(const std::string& path) const { return testsupport::ReadAll(path); }

    std::unique_ptr<CDialogWriterForK210Tessaron> MakePage(int updateFlagOnStop = 1) {
        auto page = std::make_unique<CDialogWriterForK210Tessaron>(nullptr, updateFlagOnStop);
        page->SetMainWnd(&mainWnd);
        return page;
    }
    std::vector<std::string> Questions() const {
        std::vector<std::string> texts;
        for (const auto& question : m_prompt.Questions()) {
            texts.push_back(question.text);
        }
        return texts;
    }

    writertest::PageEnvironment env;
    platform::MessageRecorder mainWnd;
    platform::ScriptedPrompt m_prompt;

private:
    platform::ScopedPrompt m_scopedPrompt;
    std::tuple<int32_t, int32_t, std::string, std::string, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE,
               std::string, int32_t, BYTE, int64_t, int32_t, BYTE, BYTE, BYTE, BYTE>
        m_saved;
    std::tuple<BYTE, BYTE, BYTE, BYTE, BYTE, std::string, std::string> m_savedRun;
};

} // namespace icptest
