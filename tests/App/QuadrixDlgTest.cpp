// The main window's logic without a toolkit: fake writer pages in a table shaped like the real
// one, a window that records what it is asked, and the dialog's own message target.
#include "App/CDlgWriterSelect.h"
#include "App/CQuadrixApp.h"
#include "App/CQuadrixDlg.h"
#include "App/Project/ProjectTestDoubles.h"
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Platform/HelperProcess.h"
#include "Platform/Prompt.h"
#include "Platform/ScopedEnvironment.h"
#include "Platform/UserProfile.h"
#include "Settings/sGlobalSetting.h"
#include "Support/TempDir.h"
#include "Writers/ChipDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Row = sWriterPageRow;
using projecttest::Chip;

// Every page made, in order of StopAll calls.
std::vector<int> g_stopped;

// Stands in for a real writer page and notes what the dialog does to it, so a test can read the
// result from plain fields. Only the setters and accessors in its table row touch those fields,
// apart from the two overrides.
class FakePage : public CMyDialog {
public:
    explicit FakePage(int kind) : kind(kind) {}
    void InitializeDialog() override { initialized = true; }
    // The kind goes to a list outside the page, because the order is only visible across pages and
    // must still be readable once the pages are gone.
    void StopAll() override { g_stopped.push_back(kind); }

    const int kind;
    // -1 means that nothing was written. It has to differ from 0, which is a real value: the timer
    // writes 0 to pages of the mode that are not active.
    int command = -1;
    HWND parent = nullptr;
    bool initialized = false;
    std::string chip;
    // What the tab told the page: offline, and the path to take (-1: the page's own).
    std::vector<std::pair<bool, int>> tabs;
    // The row's window accessor hands out the address of this recorder, so messages the dialog
    // sends to a page collect here and can be filtered by id afterwards.
    platform::MessageRecorder window;
};

// The kind is a template argument because makePage is a plain function pointer and has no state to
// carry it. Each instantiation is a separate function that a table row can point to.
template <int Kind> std::unique_ptr<CMyDialog> MakeFake() {
    return std::make_unique<FakePage>(Kind);
}

// The cast is unchecked, so it holds only for pages made by MakeFake. That is the case for every
// page of a dialog built from FakeTable.
FakePage& Fake(CMyDialog& page) {
    return static_cast<FakePage&>(page);
}

// Builds one table row whose callbacks act on a FakePage. timerValue is the command the active
// page gets from the timer and idleValue the one for the other pages of the same mode. With
// timerValue 2 and idleValue 0, for example, choosing K243W gives Sonavel2 a 2 and Sonavel1 a 0.
Row FakeRow(int kind, int mode, int writerId, int timerValue, int idleValue, int stopOrder,
            std::unique_ptr<CMyDialog> (*make)()) {
    Row row;
    row.kind = kind;
    row.mode = mode;
    row.writerId = writerId;
    row.timerValue = timerValue;
    row.idleValue = idleValue;
    row.stopOrder = stopOrder;
    row.makePage = make;
    row.setCommand = [](CMyDialog& page, int command) { Fake(page).command = command; };
    row.setParent = [](CMyDialog& page, HWND parent) { Fake(page).parent = parent; };
    row.window = [](CMyDialog& page) -> HWND { return &Fake(page).window; };
    // The chip arrives as a view, so the page keeps its own string; the text behind the view need
    // not outlive the call.
    row.selectChip = [](CMyDialog& page, std::string_view chip) { Fake(page).chip = std::string(chip); };
    return row;
}

// A page that follows writer mode 1's tab, as the ICP and OTP tool pages do.
Row Following(Row row) {
    // Only rows passed through here get a followTab callback; the others leave it unset. The page
    // stores every call instead of the last one, so a test can also check that a page was told
    // exactly once or not at all.
    row.followTab = [](CMyDialog& page, bool offline, int path) {
        Fake(page).tabs.emplace_back(offline, path);
    };
    return row;
}

// The eight pages with their modes, writer ids, timer values and close order; listed out of
// order on purpose.
std::vector<Row> FakeTable() {
    // KVD5 has stop order 8 but stands first, and Sonavel2 stands before Sonavel1. Tests that
    // expect 5, 6, 7, 8 on closing, or Sonavel1 before Sonavel2 on creation, would fail if the
    // dialog simply walked the table as listed.
    return {
        FakeRow(Row::kKVD5, 1, 4, 1, 0, 8, &MakeFake<Row::kKVD5>),
        FakeRow(Row::kSonavel2, 0, 0, 2, 0, 2, &MakeFake<Row::kSonavel2>),
        FakeRow(Row::kSonavel1, 0, 0, 2, 0, 1, &MakeFake<Row::kSonavel1>),
        FakeRow(Row::kOTPGang, 3, 0, 2, -1, 3, &MakeFake<Row::kOTPGang>),
        FakeRow(Row::kK210Gang, 2, 0, 2, -1, 4, &MakeFake<Row::kK210Gang>),
        Following(FakeRow(Row::kICP, 1, 1, 1, 0, 5, &MakeFake<Row::kICP>)),
        Following(FakeRow(Row::kPellock, 1, 2, 1, 0, 6, &MakeFake<Row::kPellock>)),
        FakeRow(Row::kSonavelWriter, 1, 3, 1, 0, 7, &MakeFake<Row::kSonavelWriter>),
    };
}

// Replaces the toolkit side of the main window. Requests are counted or stored, and the two that
// need a user's answer, the writer choice and the file chooser, return what the test set
// beforehand.
class RecordingWindow : public IQuadrixDlgWindow {
public:
    // Every arming is kept in the list, while the flag shows only the present state. Tests can
    // therefore tell a timer that was started again from one that is merely still running.
    void SetTimer(UINT id, UINT elapseMs) override {
        timers.push_back({id, elapseMs});
        armed = true;
    }
    void KillTimer(UINT) override { armed = false; }
    void ShowState() override { ++shows; }
    void CreatePageWindow(const sWriterPageRow& row, CMyDialog&) override { windows.push_back(row.kind); }
    // Plays the user for an accepted dialog. OnInitDialog has to run first because it fills the
    // list that SetCurSel then picks from, and OnOK comes last because it applies the selection
    // and the check mark. For a cancel the dialog is not touched at all, so the writer id must
    // stay as it was.
    int RunWriterSelect(CDlgWriterSelect& dialog) override {
        ++selects;
        if (selectAnswer == IDOK) {
            dialog.OnInitDialog();
            dialog.SetCurSel(selectItem);
            dialog.m_bChecked = selectRemember;
            dialog.OnOK();
        }
        return selectAnswer;
    }
    std::string AskOpenFile(std::string_view, std::string_view filter) override {
        filters.push_back(std::string(filter));
        return chosenFile;
    }
    void CloseMainWindow() override { ++closes; }
    void Raise() override { ++raises; }
    void CreateUpdateNotice(CDlgVersionUpdate&) override { ++notices; }
    void PlaceUpdateNotice() override { ++placed; }

    std::vector<std::pair<UINT, UINT>> timers;
    bool armed = false;
    int shows = 0;
    std::vector<int> windows;
    int selects = 0;
    int selectAnswer = IDCANCEL;
    int selectItem = 0;
    bool selectRemember = false;
    std::vector<std::string> filters;
    std::string chosenFile;
    int closes = 0;
    int raises = 0;
    int notices = 0;
    int placed = 0;
};

// Writes a small object file whose chip is named by its header: 200 code bytes of 0x11 behind a
// header with the given body name. The name decides how the object check judges the file, and the
// remaining header values are the same for every caller.
std::string WriteObject(const testsupport::TempDir& dir, const std::string& name,
                        const std::string& bodyName) {
    C_CodeFileHeader header;
    header.format = 0x1100;
    header.variant = 0x3000;
    header.chipID = 0x05880000;
    // The name field has a fixed width and is filled with blanks before the name is copied in. A
    // short name such as "K211" is thus followed by spaces and not by a terminator, and a name
    // longer than the field is cut by the min below.
    std::memset(header.bodyName, ' ', sizeof header.bodyName);
    std::memcpy(header.bodyName, bodyName.data(), std::min(bodyName.size(), sizeof header.bodyName));
    const std::string code(200, '\x11');
    const std::string path = dir / name;
    EXPECT_TRUE(header.WriteFile(path.c_str(), code.data(), 200, nullptr, nullptr));
    return path;
}

// Gives each test its own folder, a recording window and known global settings. The dialog takes
// its mode, writer id and chip from globals, so everything set here must be in place before Start
// builds one.
class QuadrixDlgTest : public ::testing::Test {
protected:
    QuadrixDlgTest() {
        // Configuration and runtime folders are moved into the test's own folder before any dialog
        // exists, so profile entries written by one test cannot steer the next.
        m_env.Set("XDG_CONFIG_HOME", m_dir / "config");
        m_env.Set("FLASHPRESS_RUNTIME_DIR", m_dir / "run");
        m_env.Unset("FLASHPRESS_SIM");
        sGlobalSetting& s = g_GlobalSetting;
        // The values are assigned by position and must follow the member order of Saved. A new
        // setting has to be added in three places: the struct, this list and the destructor.
        m_saved = {s.Mode, s.UIStyle, s.WriterId, s.SupportWriter, s.DefaultChip, s.ExePath, s.ExeTitle};
        s.ExeTitle = "Flashpress";
        s.WriterId = 0;
        s.SupportWriter.clear();
        s.UIStyle = 0;
        s.ExePath = m_dir / "module/Flashpress";
        // The codes decide which page a chip leads to: 0x500001 goes to Sonavel1, 0x500002 to
        // Sonavel2, and 0x900001 passes the in-circuit chip test of mode 2, which 0x900006 fails.
        g_ChipInfoList = {Chip("K243S16", 0x500001), Chip("K243W", 0x500002), Chip("K210X", 0x900001),
                          Chip("KVDOTP", 0x900006)};
        // The list is a global, so entries left by pages of an earlier test have to go before this
        // one starts.
        g_stopped.clear();
    }
    // Restoring in the destructor means it also happens when an ASSERT leaves a test early. Only
    // the settings held in Saved are put back; the chip, the file paths and the chip list are
    // emptied instead. Other settings, such as the temporary folders or the console flag, are
    // reset by the tests that change them.
    ~QuadrixDlgTest() override {
        sGlobalSetting& s = g_GlobalSetting;
        s.Mode = m_saved.mode;
        s.UIStyle = m_saved.uiStyle;
        s.WriterId = m_saved.writerId;
        s.SupportWriter = m_saved.supportWriter;
        s.DefaultChip = m_saved.defaultChip;
        s.ExePath = m_saved.exePath;
        s.ExeTitle = m_saved.exeTitle;
        s.CurrentChip.Reset();
        s.FlashFile.clear();
        s.SPIFlashFile.clear();
        g_ChipInfoList.clear();
    }

    // A started window of that mode, writer id and chip.
    std::unique_ptr<CQuadrixDlg> Start(int mode, int writerId, const std::string& chip) {
        // Mode, writer id and default chip are read from the globals while the dialog initializes,
        // so they are set before it is created. The UI style is not set here; a test that needs
        // another one sets it before calling Start.
        g_GlobalSetting.Mode = mode;
        g_GlobalSetting.WriterId = writerId;
        g_GlobalSetting.DefaultChip = chip;
        auto dialog = std::make_unique<CQuadrixDlg>(FakeTable());
        EXPECT_TRUE(dialog->OnInitDialog(m_window));
        return dialog;
    }
    // Returns null when the dialog has no page of that kind, which is normal: only the pages of
    // the current mode are made.
    static FakePage* Page(CQuadrixDlg& dialog, int kind) {
        CMyDialog* page = dialog.WriterPage(kind);
        return page != nullptr ? &Fake(*page) : nullptr;
    }
    // Collects the last command of each existing page, keyed by kind. Pages that were not made
    // have no entry, so comparing the whole map also checks which pages exist. The loop relies on
    // the kinds being numbered 1 to 8.
    static std::map<int, int> Commands(CQuadrixDlg& dialog) {
        std::map<int, int> commands;
        for (int kind = 1; kind <= 8; ++kind) {
            if (FakePage* page = Page(dialog, kind)) {
                commands[kind] = page->command;
            }
        }
        return commands;
    }
    // Puts every page back to "nothing written", so that commands left over from the start of the
    // dialog are not mistaken for the effect of the step under test.
    static void ClearCommands(CQuadrixDlg& dialog) {
        for (int kind = 1; kind <= 8; ++kind) {
            if (FakePage* page = Page(dialog, kind)) {
                page->command = -1;
            }
        }
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnvironment m_env;
    // The dialog goes on calling this window after OnInitDialog, for example when its timer fires.
    // Tests hold their dialogs in local variables, which are destroyed before the fixture's
    // members.
    RecordingWindow m_window;
    struct Saved {
        int mode, uiStyle, writerId;
        std::vector<int32_t> supportWriter;
        std::string defaultChip, exePath, exeTitle;
    } m_saved;
};

TEST_F(QuadrixDlgTest, StartMakesThePagesOfTheModeWithTheirParentAndArmsTheTimer) {
    std::unique_ptr<CQuadrixDlg> dialog = Start(0, 0, "K243W");
    // The table lists Sonavel2 first, so this order shows that creation does not follow the
    // listing. The pages of the other modes must be absent from it.
    EXPECT_EQ(m_window.windows, (std::vector<int>{Row::kSonavel1, Row::kSonavel2}));
    for (int kind : {Row::kSonavel1, Row::kSonavel2}) {
        ASSERT_NE(Page(*dialog, kind), nullptr);
        EXPECT_TRUE(Page(*dialog, kind)->initialized);
        EXPECT_EQ(Page(*dialog, kind)->parent, dialog->Window());
    }
    EXPECT_EQ(Page(*dialog, Row::kICP), nullptr);
    // The default chip chose the Sonavel2 page and its chip property page.
    EXPECT_EQ(g_GlobalSetting.CurrentChip.ChipName, "K243W");
    // The default chip has to reach the page itself as well as the global setting, since the page
    // keeps its own idea of the chip.
    EXPECT_EQ(Page(*dialog, Row::kSonavel2)->chip, "K243W");
    EXPECT_EQ(dialog->Shown().writerKind, Row::kSonavel2);
    EXPECT_EQ(dialog->Shown().chipPage, CQuadrixDlg::K243);
    EXPECT_TRUE(dialog->Shown().controlsEnabled);
    EXPECT_EQ(dialog->Tabs().GetItemText(0), "Download Flash");
    EXPECT_NE(dialog->Shown().title.find("Flashpress - V"), std::string::npos);
    // Only the last arming is compared, so earlier ones during the start would not matter. The
    // pair is the timer id and the delay, here 100 ms.
    EXPECT_EQ(m_window.timers.back(), (std::pair<UINT, UINT>{1030, 100}));
    EXPECT_TRUE(m_window.armed);
}

TEST_F(QuadrixDlgTest, TheTimerWritesTheActivePageOfEachModeAndWriterId) {
    struct Case {
        int mode;
        int writerId;
        const char* chip;
        std::map<int, int> commands;
    };
    // In modes 0 and 1 the active page gets its timerValue and its neighbours get their idleValue.
    // In mode 0 the chip selects the active page, in mode 1 the writer id does. With mode 1 and id
    // 3, SonavelWriter gets 1 and the other three get 0.
    const Case cases[] = {
        {0, 0, "K243S16", {{Row::kSonavel1, 2}, {Row::kSonavel2, 0}}},
        {0, 0, "K243W", {{Row::kSonavel1, 0}, {Row::kSonavel2, 2}}},
        {1, 1, "K210X", {{Row::kICP, 1}, {Row::kPellock, 0}, {Row::kSonavelWriter, 0}, {Row::kKVD5, 0}}},
        {1, 2, "K210X", {{Row::kICP, 0}, {Row::kPellock, 1}, {Row::kSonavelWriter, 0}, {Row::kKVD5, 0}}},
        {1, 3, "K210X", {{Row::kICP, 0}, {Row::kPellock, 0}, {Row::kSonavelWriter, 1}, {Row::kKVD5, 0}}},
        {1, 4, "K210X", {{Row::kICP, 0}, {Row::kPellock, 0}, {Row::kSonavelWriter, 0}, {Row::kKVD5, 1}}},
        // Another writer id writes nothing.
        {1, 0, "K210X", {{Row::kICP, -1}, {Row::kPellock, -1}, {Row::kSonavelWriter, -1}, {Row::kKVD5, -1}}},
        {1, 5, "K210X", {{Row::kICP, -1}, {Row::kPellock, -1}, {Row::kSonavelWriter, -1}, {Row::kKVD5, -1}}},
        {2, 0, "K210X", {{Row::kK210Gang, 2}}},
        // A chip that fails the ICP chip test: nothing.
        {2, 0, "KVDOTP", {{Row::kK210Gang, -1}}},
        {3, 0, "KVDOTP", {{Row::kOTPGang, 2}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE("mode " + std::to_string(test.mode) + " writer " + std::to_string(test.writerId) + " " +
                     test.chip);
        std::unique_ptr<CQuadrixDlg> dialog = Start(test.mode, test.writerId, test.chip);
        // The start may already have written commands. After this, a -1 in the result proves that
        // the timer itself left the page alone, as expected for writer ids 0 and 5.
        ClearCommands(*dialog);
        dialog->OnTimer(CQuadrixDlg::kDeviceCheckTimer);
        EXPECT_EQ(Commands(*dialog), test.commands);
        // OnTimer has to stop the timer it was called for; otherwise the device check would repeat
        // every 100 ms.
        EXPECT_FALSE(m_window.armed) << "one shot";
    }
}

TEST_F(QuadrixDlgTest, ADeviceChangePrintsItsLineAndRefreshesByMode) {
    // The expected lines are read from standard output, so the console flag is on for the whole
    // table and is switched off again at the end.
    g_GlobalSetting.CommandParam.Console = 1;
    struct Case {
        int mode;
        WPARAM event;
        LPARAM type;
        const char* name;
        const char* line;
        bool timer;  // the timer is armed again
        int checked; // what the writer id's page got at once (mode 1)
    };
    const Case cases[] = {
        {0, CQuadrixDlg::kDeviceArrival, CQuadrixDlg::kDeviceTypeVolume, "sdb",
         "Drive sdb was mounted. (Mass Storage)\n", true, -1},
        {2, CQuadrixDlg::kDeviceRemoveComplete, CQuadrixDlg::kDeviceTypeInterface, "/dev/hidraw2",
         "HID device was unmounted. (/dev/hidraw2)\n", true, -1},
        {3, CQuadrixDlg::kDeviceRemoveComplete, CQuadrixDlg::kDeviceTypeVolume, "sdc",
         "Drive sdc was unmounted. (Mass Storage)\n", true, -1},
        // Mode 1 never starts the timer: the check is written at once.
        {1, CQuadrixDlg::kDeviceArrival, CQuadrixDlg::kDeviceTypeInterface, "/dev/hidraw0",
         "HID device was mounted. (/dev/hidraw0)\n", false, 1},
        // Other events and device types do nothing.
        {0, 0x0007, CQuadrixDlg::kDeviceTypeVolume, "sdb", "", false, -1},
        {0, CQuadrixDlg::kDeviceArrival, 3, "port", "", false, -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.mode) + " " + test.name);
        std::unique_ptr<CQuadrixDlg> dialog = Start(test.mode, 1, "K210X");
        // The check left over from the start is run first, so that its arming and its commands do
        // not count towards the device event.
        dialog->OnTimer(CQuadrixDlg::kDeviceCheckTimer);
        ClearCommands(*dialog);
        m_window.timers.clear();
        testing::internal::CaptureStdout();
        // As the device-event source delivers it: posted, handled when the window's thread pumps.
        dialog->PostDeviceEvent(
            {platform::DeviceEvent::Kind::Disk, platform::DeviceEvent::Action::Arrival, "x"});
        // Posting only queues the event; nothing happens until this thread pumps. The round goes
        // through the whole delivery path, and its output, timers and commands are then thrown
        // away so that the direct message below is measured alone.
        platform::PumpThreadMessages();
        testing::internal::GetCapturedStdout();
        m_window.timers.clear();
        ClearCommands(*dialog);
        testing::internal::CaptureStdout();
        // Calling WindowProc handles the message synchronously, so the output, the timer list and
        // the page command can be checked right after it without another pump.
        dialog->WindowProc({CQuadrixDlg::kDeviceChangeMessage, test.event, test.type, test.name});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), test.line);
        EXPECT_EQ(!m_window.timers.empty(), test.timer);
        // Only mode 1 has an ICP page here. In the other modes Page would return null, and their
        // checked column is a placeholder that is not compared.
        if (test.mode == 1) {
            EXPECT_EQ(Page(*dialog, Row::kICP)->command, test.checked);
        }
    }
    g_GlobalSetting.CommandParam.Console = 0;
}

TEST_F(QuadrixDlgTest, AFileIntoRowOneIsCheckedAgainstTheUI) {
    g_GlobalSetting.Mode = 1;
    const std::string speech = WriteObject(m_dir, "speech.obj", "K210X");
    // The upper-case extension is deliberate: the file must still be recognised as an object and
    // looked into, or the refusal below would not come.
    const std::string gang = WriteObject(m_dir, "gang.OBJ", "K243S16");
    platform::ScriptedPrompt prompt({IDOK});
    platform::ScopedPrompt scope(prompt);
    std::unique_ptr<CQuadrixDlg> dialog = Start(1, 1, "K210X");

    CMyFileCombobox& row = dialog->Combo(1);
    // Dropping a file adds it to the row and makes the dialog check it. An accepted file stays in
    // the list and its path becomes the flash file of the global settings.
    row.OnDropFiles(std::vector<std::string>{speech});
    EXPECT_EQ(g_GlobalSetting.FlashFile, speech);
    EXPECT_EQ(row.GetCount(), 1);

    // A gang chip's object in the speech UI: refused, the row drops it and forgets the path.
    row.OnDropFiles(std::vector<std::string>{gang});
    EXPECT_EQ(g_GlobalSetting.FlashFile, "");
    // The count is still 1 because the refused entry was taken out again, leaving the speech
    // object. The stored path is emptied all the same; it does not fall back to the file that
    // remains.
    EXPECT_EQ(row.GetCount(), 1);
    ASSERT_EQ(prompt.Questions().size(), 1u);
    EXPECT_EQ(prompt.Questions()[0].text, "Curent UI unsupport this object file. (not speech format?)");
    EXPECT_EQ(prompt.Questions()[0].caption, "OBJ Checking");
    EXPECT_EQ(dialog->OnFileChangeMsg(1, 2), 0) << "the speech object left in the row passes";

    // The same refusal through the message itself.
    row.AddFile(gang);
    // The refused object is added again and made the selected entry, because the message carries
    // only the row number and the check has to find the file in the row.
    row.SetCurSel(row.GetCount() - 1);
    // A refused file is reported as E_FAIL, while an accepted one gives 0 as in the call further
    // up.
    EXPECT_EQ(SendMessageA(dialog->Window(), CQuadrixDlg::kFileChangeMessage, 1, 2), E_FAIL);
}

TEST_F(QuadrixDlgTest, InfoLinesOfRowsOneToFourOnly) {
    std::unique_ptr<CQuadrixDlg> dialog = Start(0, 0, "K243S16");
    // Rows are counted from 1 in the message but from 0 in the shown state, so row 4 lands in
    // rows[3]. 0 and 5 lie just outside the range: the message still counts as handled and returns
    // 1, but no row may change.
    for (LPARAM row : {0, 1, 4, 5}) {
        platform::Message message{CQuadrixDlg::kFileInfoMessage, 0, row, "Length:" + std::to_string(row)};
        EXPECT_EQ(dialog->WindowProc(message), 1);
    }
    EXPECT_EQ(dialog->Shown().rows[0].info, "Length:1");
    EXPECT_EQ(dialog->Shown().rows[1].info, "");
    EXPECT_EQ(dialog->Shown().rows[3].info, "Length:4");
}

TEST_F(QuadrixDlgTest, AFolderThatCannotBeOpenedIsSaidSo) {
    platform::ScriptedPrompt prompt({IDOK});
    platform::ScopedPrompt scoped(prompt);
    // The search path names a folder that holds no programs and the override variable is removed,
    // so no opener can be found and the command must take its failure path.
    m_env.Set("PATH", m_dir / "no-tools");
    m_env.Unset("FLASHPRESS_OPENER");
    std::unique_ptr<CQuadrixDlg> dialog = Start(0, 0, "K243S16");
    const std::string file = m_dir.Write("images/aprom.bin", "x");
    dialog->SetRowFile(1, file);
    // The command ids are indexed from 0, so the first one belongs to row 1, whose file was just
    // set. The folder opened is the one that contains this file.
    EXPECT_TRUE(dialog->OnCommand(CQuadrixDlg::kOpenFolderIds[0]));
    const auto questions = prompt.Questions();
    ASSERT_EQ(questions.size(), 1u);
    // The message has to name both the folder and the tool that was looked for, so that the user
    // can open the folder by hand or install the tool.
    EXPECT_NE(questions[0].text.find(m_dir / "images"), std::string::npos) << questions[0].text;
    EXPECT_NE(questions[0].text.find("xdg-open"), std::string::npos) << questions[0].text;
}

TEST_F(QuadrixDlgTest, DisabledControlsIgnoreCommandsUntilEnabledAgain) {
    m_window.chosenFile = WriteObject(m_dir, "spi.bin", "x");
    std::unique_ptr<CQuadrixDlg> dialog = Start(0, 0, "K243S16");
    dialog->OnTimer(CQuadrixDlg::kDeviceCheckTimer);
    EXPECT_EQ(SendMessageA(dialog->Window(), CQuadrixDlg::kEnableControlsMessage, 0, 0), 1);
    EXPECT_FALSE(dialog->Shown().controlsEnabled);
    // A disabled command returns false and must stop before the file chooser appears. The empty
    // filter list proves this, because the recording window stores a filter for every chooser it
    // is asked to open.
    EXPECT_FALSE(dialog->OnCommand(CQuadrixDlg::kLoadIds[2]));
    EXPECT_TRUE(m_window.filters.empty());

    EXPECT_EQ(SendMessageA(dialog->Window(), CQuadrixDlg::kEnableControlsMessage, 1, 0), 1);
    // The same command works once the message with 1 has arrived, which shows that the refusal
    // came from the disabled state and not from the id. Load id 2 belongs to row 3, the SPI-flash
    // row.
    EXPECT_TRUE(dialog->OnCommand(CQuadrixDlg::kLoadIds[2]));
    EXPECT_EQ(m_window.filters, (std::vector<std::string>{"Bin & Obj Files (*.bin;*.obj)|*.bin;*.obj"}));
    EXPECT_EQ(g_GlobalSetting.SPIFlashFile, m_window.chosenFile);
    EXPECT_EQ(dialog->Combo(3).GetCount(), 1);
}

TEST_F(QuadrixDlgTest, ThePageSwitchFollowsModeWriterAndChip) {
    std::unique_ptr<CQuadrixDlg> dialog = Start(0, 0, "K243S16");
    EXPECT_EQ(dialog->CurrentPageKind(), Row::kSonavel1);
    m_window.timers.clear();
    // Same kind: the chip goes to the page, nothing else.
    g_ChipInfoList.push_back(Chip("K243S32", 0x500001));
    // K243S32 has the same code as K243S16, so the page kind stays Sonavel1. The page must still
    // learn the new name, but no new device check is due.
    ASSERT_EQ(dialog->SelectChip("K243S32"), 1);
    EXPECT_EQ(Page(*dialog, Row::kSonavel1)->chip, "K243S32");
    EXPECT_TRUE(m_window.timers.empty());
    // Another kind: the page changes and the timer starts again.
    ASSERT_EQ(dialog->SelectChip("K243W"), 1);
    EXPECT_EQ(dialog->CurrentPageKind(), Row::kSonavel2);
    EXPECT_EQ(dialog->Shown().writerKind, Row::kSonavel2);
    EXPECT_FALSE(m_window.timers.empty());
    // An unknown chip keeps the current one.
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt scope(prompt);
    // An unknown name returns 0 and asks one question. The current chip must be left alone, so the
    // check that follows still finds K243W.
    EXPECT_EQ(dialog->SelectChip("NOPE"), 0);
    EXPECT_EQ(prompt.Questions().at(0).text, "The Chip NOPE is not support.");
    EXPECT_EQ(g_GlobalSetting.CurrentChip.ChipName, "K243W");

    // Mode 1: the writer id's page; the Pellock page takes the SPI-flash row away.
    std::unique_ptr<CQuadrixDlg> icp = Start(1, 2, "K210X");
    EXPECT_EQ(icp->CurrentPageKind(), Row::kPellock);
    // rows counts from 0, so this is the third row, SPI flash. The entry below with index 1 is the
    // LDROM row, which is hidden and not merely disabled.
    EXPECT_FALSE(icp->Shown().rows[2].enabled);
    EXPECT_FALSE(icp->Shown().rows[1].visible) << "modes 1 to 3 have no LDROM row";
    EXPECT_EQ(icp->Shown().apromLabel, "Flash");
    EXPECT_EQ(icp->Tabs().GetItemCount(), 2);
    // No page for the writer id: an empty page area.
    std::unique_ptr<CQuadrixDlg> none = Start(1, 0, "K210X");
    // Kind 0 stands for no page. Writer id 0 matches no row of mode 1, and the dialog still has to
    // start.
    EXPECT_EQ(none->Shown().writerKind, 0);
}

// With no supported writer the id stays 0, and a single one is taken without asking. With several,
// a profile default of 1 takes the remembered id if it is supported and the first supported one if
// not; a default of 0 shows the dialog. For {1, 2, 3} with 4 remembered the result is 1.
TEST_F(QuadrixDlgTest, TheStartChoiceFollowsSupportedWritersAndTheProfile) {
    struct Case {
        std::vector<int32_t> supported;
        int profileDefault;
        int profileWriter;
        int answer;   // of the dialog, when it is shown
        int expected; // writer id; -1 when the start is cancelled
        int dialogs;
    };
    const Case cases[] = {
        {{}, 0, 0, IDOK, 0, 0},
        {{0}, 0, 0, IDOK, 0, 0},
        {{3}, 0, 0, IDOK, 3, 0},
        {{1, 3}, 1, 3, IDOK, 3, 0},
        // A remembered id that is not supported: the first supported one.
        {{1, 2, 3}, 1, 4, IDOK, 1, 0},
        {{1, 2}, 0, 2, IDOK, 1, 1},
        {{1, 2}, 0, 0, IDCANCEL, -1, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.supported.size()) + " supported, default " +
                     std::to_string(test.profileDefault));
        platform::UserProfile profile;
        profile.WriteProfileInt("WriterSelect", "Default", test.profileDefault);
        profile.WriteProfileInt("WriterSelect", "WriterUI", test.profileWriter);
        g_GlobalSetting.SupportWriter = test.supported;
        g_GlobalSetting.WriterId = 0;
        g_GlobalSetting.Mode = 1;
        m_window.selects = 0;
        m_window.closes = 0;
        m_window.selectAnswer = test.answer;
        // The check mark is set in every round, so a dialog that is accepted must write its choice
        // to the profile.
        m_window.selectRemember = true;
        // The dialog is built directly because Start expects initialization to succeed, and the
        // cancelled round needs it to fail.
        CQuadrixDlg dialog(FakeTable());
        const bool started = dialog.OnInitDialog(m_window);
        EXPECT_EQ(m_window.selects, test.dialogs);
        if (test.expected < 0) {
            EXPECT_FALSE(started);
            // Cancelling must ask the window to close exactly once and end initialization before
            // any page is made.
            EXPECT_EQ(m_window.closes, 1);
            EXPECT_EQ(dialog.WriterPage(Row::kICP), nullptr) << "no page before the choice";
            continue;
        }
        EXPECT_TRUE(started);
        EXPECT_EQ(g_GlobalSetting.WriterId, test.expected);
        if (test.dialogs == 1) {
            // The remembered choice went to the profile.
            EXPECT_EQ(profile.GetProfileInt("WriterSelect", "Default", 0), 1u);
            // The profile held 2 before this round. Finding 1 shows that the accepted first item
            // replaced the old entry, although the old id was supported too.
            EXPECT_EQ(profile.GetProfileInt("WriterSelect", "WriterUI", 0), static_cast<UINT>(test.expected));
        }
    }
}

TEST_F(QuadrixDlgTest, CloseStopsThePagesInTheTableOrderOnce) {
    std::unique_ptr<CQuadrixDlg> dialog = Start(1, 1, "K210X");
    // Both steps of the shutdown run, yet each page may appear only once in the list. The expected
    // order is that of the stop orders 5 to 8, with KVD5 last although it is the first row of the
    // table.
    dialog->OnClose();
    dialog->OnDestroy();
    EXPECT_EQ(g_stopped, (std::vector<int>{Row::kICP, Row::kPellock, Row::kSonavelWriter, Row::kKVD5}));
}

TEST_F(QuadrixDlgTest, TheLastInstanceToCloseRemovesTheTemporaryFolders) {
    sGlobalSetting& s = g_GlobalSetting;
    const std::string savedStore = s.StoreDataFolder;
    const std::string savedImport = s.ImportFolder;
    // A program name no other process has: this window is the last instance.
    s.ExePath = m_dir / ("module/NoOtherInstance" + std::to_string(::getpid()));
    // Both folders get a file below, one of them in a subfolder, so the clean-up must remove whole
    // trees. Their common parent has to survive, as the last check shows.
    s.StoreDataFolder = m_dir / "tmp/StoreData/";
    s.ImportFolder = m_dir / "tmp/QuadrixImport/";
    m_dir.Write("tmp/StoreData/step.bin", "x");
    m_dir.Write("tmp/QuadrixImport/a/b.ini", "y");
    std::unique_ptr<CQuadrixDlg> dialog = Start(0, 0, "K243S16");
    dialog->OnClose();
    dialog->OnDestroy();
    EXPECT_FALSE(std::filesystem::exists(m_dir / "tmp/StoreData"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "tmp/QuadrixImport"));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "tmp"));
    s.StoreDataFolder = savedStore;
    s.ImportFolder = savedImport;
}

// Another instance keeps the folders only when it is ours and works in the same temporary folder.
TEST_F(QuadrixDlgTest, AnotherInstanceKeepsTheTemporaryFoldersOnlyWhenItUsesThem) {
    namespace fs = std::filesystem;
    sGlobalSetting& s = g_GlobalSetting;
    const std::string savedStore = s.StoreDataFolder;
    const std::string savedImport = s.ImportFolder;
    // The process id makes the name unique, so no unrelated program on the machine can be taken
    // for an instance of this one.
    const std::string name = "OtherInstance" + std::to_string(::getpid());
    s.ExePath = m_dir / ("module/" + name);
    // The name has the same form as the folder another instance derives from its own TMPDIR: with
    // TMPDIR set to the test's tmp folder, that instance works in exactly this path.
    const std::string temp = m_dir / ("tmp/flashpress-" + std::to_string(::geteuid()));
    s.StoreDataFolder = temp + "/StoreData/";
    s.ImportFolder = temp + "/QuadrixImport/";
    // The other instance: a program of the same file name that waits for its input to end.
    const std::string other = m_dir / ("other/" + name);
    fs::create_directories(m_dir / "other");
    // A copy of cat under the other name gives a real process with the right file name that stays
    // alive until its input is closed. It lies in a different folder, so an instance has to be
    // recognised by its file name, not by its full path.
    fs::copy_file("/bin/cat", other);
    struct Case {
        std::string tmpdir;
        bool kept;
    };
    // The trailing slash must make no difference to the comparison. In the last round the process
    // has the right name but works in another temporary folder, so it must not keep the folders
    // from being removed.
    const Case cases[] = {
        {m_dir / "tmp", true},
        {m_dir / "tmp/", true},
        {m_dir / "elsewhere", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.tmpdir);
        // The files are written anew in each round, so every round starts with both folders
        // present and no result depends on the round before.
        m_dir.Write("tmp/flashpress-" + std::to_string(::geteuid()) + "/StoreData/step.bin", "x");
        m_dir.Write("tmp/flashpress-" + std::to_string(::geteuid()) + "/QuadrixImport/a.ini", "y");
        std::optional<testsupport::HelperProcess> instance;
        {
            // TMPDIR is changed only while the helper starts, since a process takes its
            // environment at launch. The optional lets the helper outlive this block, so the
            // variable is back to its former value when the dialog closes.
            testsupport::ScopedEnvironment env;
            env.Set("TMPDIR", test.tmpdir);
            instance.emplace(other, std::vector<std::string>{});
        }
        std::unique_ptr<CQuadrixDlg> dialog = Start(0, 0, "K243S16");
        dialog->OnClose();
        dialog->OnDestroy();
        EXPECT_EQ(fs::exists(s.StoreDataFolder), test.kept);
        EXPECT_EQ(fs::exists(s.ImportFolder), test.kept);
        // End of input makes cat finish with 0. The helper is waited for in each round, so it
        // cannot count as a running instance in the next one.
        instance->CloseInput();
        EXPECT_EQ(instance->Wait(), 0);
    }
    s.StoreDataFolder = savedStore;
    s.ImportFolder = savedImport;
}

TEST_F(QuadrixDlgTest, CloseAndRaiseRequestsOfAnotherInstanceReachTheWindow) {
    std::unique_ptr<CQuadrixDlg> dialog = Start(0, 0, "K243S16");
    // The window has registered itself during the start, so it can be found through the process id
    // just as another instance would find it. The title must match, since it is what the other
    // side sees.
    std::vector<platform::TopLevelWindow> windows = platform::EnumerateTopLevelWindows(::getpid());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, dialog->Shown().title);
    // The request is sent from a second thread because the call blocks until it is answered, as a
    // separate process would. A raise is answered before the window has acted on it, so this
    // thread can join without pumping first.
    std::thread raiser([&] {
        EXPECT_EQ(
            platform::SendWindowRequest(windows[0], platform::WindowRequest::Raise, std::chrono::seconds(20)),
            platform::WindowRequestResult::Answered);
    });
    raiser.join();
    // The request became a message of the window's thread.
    EXPECT_EQ(m_window.raises, 0);
    platform::PumpThreadMessages();
    EXPECT_EQ(m_window.raises, 1);

    // A close is answered differently from a raise: the sender keeps waiting until the window is
    // gone. Joining this thread before OnDestroy would hold the test up until the 20 second limit.
    std::thread closer([&] {
        EXPECT_EQ(
            platform::SendWindowRequest(windows[0], platform::WindowRequest::Close, std::chrono::seconds(20)),
            platform::WindowRequestResult::Answered);
    });
    // Handled as the window's own close, then answered once the window is gone.
    while (m_window.closes == 0) {
        // The sender runs at its own pace, so this thread pumps repeatedly until the request has
        // arrived and become a close.
        platform::PumpThreadMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The recording window only counts the close request, so the test carries out the real
    // shutdown itself. OnDestroy removes the window from the list, which releases the waiting
    // sender.
    dialog->OnClose();
    dialog->OnDestroy();
    closer.join();
    EXPECT_TRUE(platform::EnumerateTopLevelWindows(::getpid()).empty());
}

// This test does not use the fixture, so it saves and restores the settings it changes by itself.
// It calls the dialog's methods directly, without a main window.
TEST(DlgWriterSelectTest, ListNoteAndPreselectionFollowStyleTools) {
    testsupport::TempDir dir;
    testsupport::ScopedEnvironment env;
    env.Set("XDG_CONFIG_HOME", dir / "config");
    sGlobalSetting& s = g_GlobalSetting;
    const std::string savedFolder = s.ExeFolder;
    const int savedStyle = s.UIStyle;
    const int savedWriter = s.WriterId;
    const std::vector<int32_t> savedSupport = s.SupportWriter;
    s.ExeFolder = dir.Path().string();
    // Writer 3 is not in this list, yet style 0 offers the Sonavel writer as soon as its tool is
    // present. The items therefore depend on the installed tools and not on the supported ids.
    s.SupportWriter = {1, 2, 4};

    CDlgWriterSelect none;
    s.UIStyle = 0;
    s.WriterId = 2;
    none.OnInitDialog();
    // No tool installed: only the ICP writer, and an id 2 falls back to the first item.
    EXPECT_EQ(none.Items(), (std::vector<std::string>{"ICP Writer"}));
    EXPECT_EQ(none.Note(), "Note:\nK210 and KVD Series - ICP Writer\n");
    EXPECT_EQ(none.GetCurSel(), 0);

    // The tools installed beside the program.
    dir.Write("OTP_Writer/Pellock.exe", "");
    // Empty files are enough, because only the presence of a tool at its place beside the program
    // matters. Each dialog looks when it is initialized, so a new one is made after every change
    // to the folder.
    dir.Write("USB_Writer/Traskel.exe", "");
    dir.Write("ZoLinkCommandTool/ZoLink.exe", "");
    s.WriterId = 3;
    CDlgWriterSelect tools;
    tools.OnInitDialog();
    EXPECT_EQ(tools.Items(),
              (std::vector<std::string>{"ICP Writer", "OTP Writer / USB Writer", "Sonavel Writer"}));
    EXPECT_EQ(tools.Note(),
              "Note:\nK210 and KVD Series - ICP Writer\nK211 and KVD_OTP Series - OTP Writer / USB "
              "Writer\nSonavel and KVD8.3 Series - Sonavel Writer\n");
    // The selection is a position in the list, not a writer id. Id 3 is found at position 2 here,
    // and the position of an id moves with the tools that are present.
    EXPECT_EQ(tools.GetCurSel(), 2);
    // The USB tool alone: "USB Writer" is writer 2 as well.
    std::filesystem::remove(dir / "OTP_Writer/Pellock.exe");
    std::filesystem::remove(dir / "ZoLinkCommandTool/ZoLink.exe");
    s.WriterId = 2;
    CDlgWriterSelect usb;
    usb.OnInitDialog();
    EXPECT_EQ(usb.Items(), (std::vector<std::string>{"ICP Writer", "USB Writer"}));
    EXPECT_EQ(usb.GetCurSel(), 1);
    // The id is cleared before OnOK, so the 2 found afterwards must have come from the selected
    // item, not from the earlier preselection.
    s.WriterId = 0;
    usb.OnOK();
    EXPECT_EQ(s.WriterId, 2);
    // With the last tool gone, the KVD5 entry expected for style 1 cannot depend on an installed
    // tool.
    std::filesystem::remove(dir / "USB_Writer/Traskel.exe");

    s.UIStyle = 1;
    s.WriterId = 4;
    CDlgWriterSelect style1;
    style1.OnInitDialog();
    EXPECT_EQ(style1.Items(), (std::vector<std::string>{"ICP Writer", "KVD5 Writer"}));
    EXPECT_EQ(style1.Note(), "Note:\nKVD6/KVD8/KVM Series - ICP Writer\nKVD5 Series - KVD5 Writer\n");
    // Id 4 sits at position 1, so the list needs its own mapping in both directions: from id to
    // position here, and back to the id in OnOK.
    EXPECT_EQ(style1.GetCurSel(), 1);
    style1.m_bChecked = true;
    style1.OnOK();
    EXPECT_EQ(s.WriterId, 4);
    EXPECT_EQ(style1.m_bRemember, 1);
    style1.SetCurSel(0);
    style1.m_bChecked = false;
    style1.OnOK();
    EXPECT_EQ(s.WriterId, 1);
    EXPECT_EQ(style1.m_bRemember, 0);

    // This style has no items, so OnOK has no selection to apply and must leave the id from the
    // previous dialog alone.
    s.UIStyle = 2;
    CDlgWriterSelect other;
    other.OnInitDialog();
    EXPECT_TRUE(other.Items().empty());
    other.OnOK();
    EXPECT_EQ(s.WriterId, 1) << "other styles change nothing";

    s.ExeFolder = savedFolder;
    s.UIStyle = savedStyle;
    s.WriterId = savedWriter;
    s.SupportWriter = savedSupport;
}

} // namespace

namespace {

TEST_F(QuadrixDlgTest, ObjectFilesAreCheckedAgainstTheUiStyleAndWriter) {
    g_ChipInfoList.push_back(Chip("KVD", 0x900005));
    g_ChipInfoList.push_back(Chip("K211", 0x900009));
    g_ChipInfoList.push_back(Chip("KVD5X", 0x900012));
    // accepted is 1 for a file that passes and 0 for one that is refused, the reverse of
    // OnFileChangeMsg, which returns 0 for success. A null message means that no question may
    // appear.
    struct Case {
        int mode, uiStyle, writerId;
        const char* body;
        int accepted;
        const char* message;
    };
    const Case cases[] = {
        {1, 0, 1, "K210X", 1, nullptr},
        {1, 0, 1, "K211", 1, nullptr},
        {1, 0, 1, "K243S16", 0, "Curent UI unsupport this object file. (not speech format?)"},
        {1, 1, 1, "KVD", 1, nullptr},
        {1, 1, 4, "KVD", 0, "Curent UI unsupport to support this object file.(not KVD5 format?)"},
        {1, 1, 4, "KVD5X", 1, nullptr},
        {2, 2, 0, "KVD5X", 0, "Curent UI unsupport to support this object file.(not KVD format?)"},
        {1, 1, 1, "K210X", 0, "Curent UI unsupport to support this object file.(not KVD format?)"},
        {1, 3, 1, "K243S16", 1, nullptr}, // other styles take any object
        {0, 0, 0, "K243S16", 1, nullptr}, // the gang writer takes any object
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.body) + " mode " + std::to_string(test.mode) + " style " +
                     std::to_string(test.uiStyle) + " writer " + std::to_string(test.writerId));
        // Start leaves the UI style as it is, so it has to be set before the dialog is created.
        g_GlobalSetting.UIStyle = test.uiStyle;
        std::unique_ptr<CQuadrixDlg> dialog = Start(test.mode, test.writerId, "K210X");
        platform::ScriptedPrompt prompt;
        // The prompt is installed after the start, so only questions from the object check are
        // counted.
        platform::ScopedPrompt scope(prompt);
        // The window always runs with K210X, and only the body name in the file varies. The
        // verdict therefore has to come from the file's header and not from the selected chip.
        EXPECT_EQ(dialog->CheckObjectForUI(WriteObject(m_dir, "o.obj", test.body)), test.accepted);
        if (test.message == nullptr) {
            EXPECT_TRUE(prompt.Questions().empty());
        } else {
            ASSERT_EQ(prompt.Questions().size(), 1u);
            EXPECT_EQ(prompt.Questions()[0].text, test.message);
            EXPECT_EQ(prompt.Questions()[0].caption, "OBJ Checking");
        }
        // A binary file is not looked into.
        EXPECT_EQ(dialog->CheckObjectForUI(m_dir.Write("o.bin", "x")), 1);
    }
}

TEST_F(QuadrixDlgTest, TheObjectCheckTellsTheWriterPageWhatComes) {
    g_GlobalSetting.UIStyle = 1;
    // The KVD5 page shown: code 7 with 1.
    std::unique_ptr<CQuadrixDlg> kvd5 = Start(1, 4, "K210X");
    // A binary file is accepted without being looked into, but the page still has to be told. This
    // shows that the message does not depend on the contents of the file.
    kvd5->CheckObjectForUI(m_dir.Write("o.bin", "x"));
    // Picks the values sent with code 7 out of everything the page received. Messages with other
    // codes, such as those from the start, share the same id and would otherwise disturb the
    // comparison.
    const auto sevens = [](FakePage* page) {
        std::vector<LPARAM> values;
        for (const platform::Message& message : page->window.MessagesWithId(WM_USER + 4)) {
            if (message.wParam == 7) {
                values.push_back(message.lParam);
            }
        }
        return values;
    };
    // Comparing with a one-element list checks both the value and that it was sent only once. The
    // ICP page exists as well in this mode and must get nothing.
    EXPECT_EQ(sevens(Page(*kvd5, Row::kKVD5)), std::vector<LPARAM>{1});
    EXPECT_TRUE(sevens(Page(*kvd5, Row::kICP)).empty());
    // Otherwise the ICP page with 0.
    std::unique_ptr<CQuadrixDlg> icp = Start(1, 1, "K210X");
    icp->CheckObjectForUI(m_dir.Write("o.bin", "x"));
    EXPECT_EQ(sevens(Page(*icp, Row::kICP)), std::vector<LPARAM>{0});
    // Mode 2: the K210 gang page.
    std::unique_ptr<CQuadrixDlg> gang = Start(2, 0, "K210X");
    gang->CheckObjectForUI(m_dir.Write("o.bin", "x"));
    EXPECT_EQ(sevens(Page(*gang, Row::kK210Gang)), std::vector<LPARAM>{0});
}

} // namespace

namespace {

TEST_F(QuadrixDlgTest, SelectWriterFromTheMenuSwitchesThePageOrChangesNothing) {
    platform::UserProfile profile;
    // A default of 1 with a supported writer lets the start go straight to writer 4 without the
    // dialog, so every selection counted later comes from the menu command.
    profile.WriteProfileInt("WriterSelect", "Default", 1);
    profile.WriteProfileInt("WriterSelect", "WriterUI", 4);
    g_GlobalSetting.SupportWriter = {1, 4};
    std::unique_ptr<CQuadrixDlg> dialog = Start(1, 0, "K210X");
    ASSERT_EQ(g_GlobalSetting.WriterId, 4);
    EXPECT_EQ(dialog->CurrentPageKind(), Row::kKVD5);
    EXPECT_EQ(m_window.selects, 0);

    m_window.selectAnswer = IDCANCEL;
    // The command counts as handled even when the user cancels; the page and the writer id must
    // simply stay as they were.
    EXPECT_TRUE(dialog->OnCommand(CQuadrixMenu::kSelectWriter));
    EXPECT_EQ(m_window.selects, 1);
    EXPECT_EQ(dialog->CurrentPageKind(), Row::kKVD5);

    m_window.selectAnswer = IDOK;
    m_window.selectItem = 0; // the ICP writer
    m_window.selectRemember = false;
    // Clearing first makes the two values below the result of the switch alone: 1 for the page now
    // active and 0 for the one just left.
    ClearCommands(*dialog);
    EXPECT_TRUE(dialog->OnCommand(CQuadrixMenu::kSelectWriter));
    EXPECT_EQ(g_GlobalSetting.WriterId, 1);
    EXPECT_EQ(dialog->CurrentPageKind(), Row::kICP);
    EXPECT_EQ(Page(*dialog, Row::kICP)->command, 1) << "the device check runs at once";
    EXPECT_EQ(Page(*dialog, Row::kKVD5)->command, 0);
    // The choice was accepted without the check mark, so the remembered default is switched off.
    // The fallback passed here is 1, so reading 0 proves that the entry was really written.
    EXPECT_EQ(profile.GetProfileInt("WriterSelect", "Default", 1), 0u);
}

// The window's side of the version check, with the stand-in downloader and unpacker beside the
// program and the version list served from a test folder: the check runs only in a window run
// that asks for it; its notice shows the offer and the download, and Yes ends in the script kept
// for the exit and the window closing.
TEST_F(QuadrixDlgTest, TheVersionCheckRunsInAWindowRunThatAsksForIt) {
    namespace fs = std::filesystem;
    const fs::path tools = fs::path(FLASHPRESS_TESTS_DIR) / "App/Update/tools";
    const fs::path module = m_dir.Path() / "module";
    fs::create_directories(module / "wget");
    fs::copy_file(tools / "DownloaderStandIn.sh", module / "wget/wget.exe");
    fs::copy_file(tools / "UnpackerStandIn.sh", module / "wget/7z.exe");
    const std::string served = m_dir / "serve";
    // One line describes one tool, with its fields separated by bars. It offers 1.2.0, which is
    // newer than the 1.00.000 set below, and names the archive and the script to run from it.
    m_dir.Write("serve/Versions.txt", "1|flashpress|x|1.2.0|https://updates.example/t/new.tar|setup.sh\n");
    m_dir.Write("serve/README.md", "fixes\n");
    m_dir.Write("staging/setup.sh", "#!/bin/sh\n");
    ASSERT_EQ(
        std::system(("tar -cf '" + served + "/new.tar' -C '" + (m_dir / "staging") + "' setup.sh").c_str()),
        0);
    // The install folder lies under the home folder, so HOME is moved as well. The script expected
    // at the end can then be looked up inside the test's own folder.
    m_env.Set("HOME", m_dir / "home");
    m_env.Set("STANDIN_SERVE_DIR", served);
    m_env.Set("STANDIN_LOG", m_dir / "tools.log");
    sGlobalSetting& s = g_GlobalSetting;
    const std::string savedFolder = s.ExeFolder;
    s.ExeFolder = module.string();
    s.Version = "1.00.000";

    struct Case {
        int check, console;
    };
    // Two ways to have no check: the setting is off, or it is on but the program runs as a
    // console. In both the checker must be finished as soon as the dialog has started.
    for (const Case test : {Case{0, 0}, Case{1, 1}}) {
        s.IsCheckVersion = static_cast<BYTE>(test.check);
        s.CommandParam.Console = test.console;
        std::unique_ptr<CQuadrixDlg> dialog = Start(0, 0, "K243S16");
        EXPECT_EQ(m_window.notices, 0);
        EXPECT_EQ(dialog->VersionChecker().GetState(), CVersionChecker::StateFinished);
    }
    s.CommandParam.Console = 0;
    EXPECT_FALSE(fs::exists(m_dir / "tools.log")) << "nothing was downloaded";

    s.IsCheckVersion = 1;
    std::unique_ptr<CQuadrixDlg> dialog = Start(0, 0, "K243S16");
    EXPECT_EQ(m_window.notices, 1);
    CDlgVersionUpdate& notice = dialog->UpdateNotice();
    // Pumps messages until the condition holds, for at most 3000 rounds of 5 ms, or about 15
    // seconds. Pumping is needed because the checker's progress reaches the notice as messages of
    // this thread. The condition is tested once more at the end, so success in the last round
    // still counts.
    const auto pumpUntil = [](const std::function<bool()>& done) {
        for (int n = 0; n < 3000 && !done(); ++n) {
            platform::PumpThreadMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    ASSERT_TRUE(pumpUntil([&] { return notice.IsVisible(); })) << dialog->VersionChecker().GetMessage();
    EXPECT_EQ(m_window.placed, 1);
    EXPECT_EQ(notice.GetLabel(CDlgVersionUpdate::IdToolName), "Flashpress");
    EXPECT_EQ(notice.GetLabel(CDlgVersionUpdate::IdCurrentVersion), "V1.00.000");
    EXPECT_EQ(notice.GetLabel(CDlgVersionUpdate::IdLatestVersion), "V1.2.0");
    // The note is shown in an edit field, so the single line feed of the served text has become a
    // carriage return and line feed.
    EXPECT_EQ(notice.GetLabel(CDlgVersionUpdate::IdNote), "fixes\r\n");

    notice.OnOK();
    // Closing the window is the last step after download and unpacking, so the progress and the
    // script are checked only once it has been requested.
    ASSERT_TRUE(pumpUntil([&] { return m_window.closes == 1; })) << dialog->VersionChecker().GetMessage();
    EXPECT_TRUE(notice.IsProgressVisible());
    EXPECT_EQ(notice.GetProgressPos(), 100);
    EXPECT_EQ(notice.GetProgressText(), "Download [new.tar]...");
    const std::string script = m_dir / "home/Veltrane/Install/Flashpress/AutoRun.bat";
    // The script is only recorded for the program's exit and is not started here. The path is
    // cleared below, so that it does not remain in the global application object.
    EXPECT_EQ(theApp.PendingRunFile, script);
    EXPECT_TRUE(fs::is_regular_file(script));
    theApp.PendingRunFile.clear();
    dialog->OnDestroy();
    s.IsCheckVersion = 0;
    s.ExeFolder = savedFolder;
}

} // namespace

TEST_F(QuadrixDlgTest, TheIcpAndOtpToolPagesFollowTheTabAndTheIcpPageItsNewPath) {
    using Told = std::vector<std::pair<bool, int>>;
    std::unique_ptr<CQuadrixDlg> dialog = Start(1, 1, "K210X");
    FakePage* icp = Page(*dialog, Row::kICP);
    FakePage* pellock = Page(*dialog, Row::kPellock);
    ASSERT_NE(icp, nullptr);
    ASSERT_NE(pellock, nullptr);
    EXPECT_EQ(icp->tabs, (Told{{false, -1}})) << "the online tab lets the page find its path";
    EXPECT_EQ(pellock->tabs, (Told{{false, -1}}));

    // Setting the selection does not tell the pages by itself, so the test calls the handler that
    // a click on the tab would reach.
    dialog->Tabs().SetCurSel(1);
    dialog->OnTabChange();
    EXPECT_EQ(icp->tabs.back(), std::make_pair(true, -1));
    EXPECT_EQ(pellock->tabs.back(), std::make_pair(true, -1));

    // A path change found by the ICP page reaches that page alone; the offline tab stays offline.
    const size_t pellockTold = pellock->tabs.size();
    // The message carries the new path in its first parameter, and the offline flag is taken from
    // the tab selected at that moment. Path 0 on the offline tab therefore gives (true, 0).
    EXPECT_EQ(SendMessageA(dialog->Window(), CQuadrixDlg::kICPModeChangeMessage, 0, 0), 1);
    EXPECT_EQ(icp->tabs.back(), std::make_pair(true, 0));
    dialog->Tabs().SetCurSel(0);
    EXPECT_EQ(SendMessageA(dialog->Window(), CQuadrixDlg::kICPModeChangeMessage, 1, 0), 1);
    EXPECT_EQ(icp->tabs.back(), std::make_pair(false, 1));
    // The count has not moved through two path messages and a silent change of the tab selection,
    // so none of them reached the OTP tool page.
    EXPECT_EQ(pellock->tabs.size(), pellockTold);

    // Not an in-circuit chip: nothing to switch.
    g_ChipInfoList.push_back(Chip("K243S32", 0x500001));
    ASSERT_EQ(dialog->SelectChip("K243S32"), 1);
    // The count is taken after the chip change, which may itself have told the page something.
    // Only the message that follows is under test.
    const size_t icpTold = icp->tabs.size();
    EXPECT_EQ(SendMessageA(dialog->Window(), CQuadrixDlg::kICPModeChangeMessage, 0, 0), 1);
    EXPECT_EQ(icp->tabs.size(), icpTold);
}

TEST_F(QuadrixDlgTest, AFileLoadedInWriterModeOneSwitchesTheToolPagesByTheTab) {
    const std::string speech = WriteObject(m_dir, "speech.obj", "K210X");
    std::unique_ptr<CQuadrixDlg> dialog = Start(1, 1, "K210X");
    FakePage* icp = Page(*dialog, Row::kICP);
    FakePage* pellock = Page(*dialog, Row::kPellock);
    ASSERT_NE(icp, nullptr);
    ASSERT_NE(pellock, nullptr);
    dialog->OnTabChange(1);
    // From the file chooser and from the row's own list alike.
    const std::vector<std::function<void()>> loads = {
        [&] { dialog->SetRowFile(1, speech); },
        [&] { EXPECT_EQ(dialog->OnFileChangeMsg(1, 0), 0); },
    };
    // Both lists are emptied before each load, so every way of loading must tell each page exactly
    // once, with the offline tab and the page's own path.
    for (const auto& load : loads) {
        icp->tabs.clear();
        pellock->tabs.clear();
        load();
        EXPECT_EQ(icp->tabs, (std::vector<std::pair<bool, int>>{{true, -1}}));
        EXPECT_EQ(pellock->tabs, (std::vector<std::pair<bool, int>>{{true, -1}}));
    }
}
