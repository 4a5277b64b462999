// The APROM row's object file in the speech and OTP writer modes: the chip and its package line,
// the configuration word split into the chip page, and the SPI-flash row.
#include "App/CQuadrixDlg.h"
#include "App/Project/ProjectTestDoubles.h"
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Dialogs/ChipPages/CDialogKVDOTPProperty.h"
#include "Dialogs/ChipPages/sK210Config.h"
#include "Dialogs/ChipPages/sK210HConfig.h"
#include "Platform/Prompt.h"
#include "Platform/ScopedEnvironment.h"
#include "Settings/sGlobalSetting.h"
#include "Support/TempDir.h"
#include "Writers/ChipDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using projecttest::NoWindow;

// Builds a chip record with fixed ROM and erase sizes, so that the cases differ in name, series
// and SPI flash support. spiPackets lists package type numbers that are matched with PacketType of
// the package list: {2} admits LQFP64 and leaves out SOP8. Without the last two arguments the chip
// has no external SPI flash.
sChipInfo Chip(const std::string& name, DWORD series, int32_t extSpi = 0,
               std::vector<DWORD> spiPackets = {}) {
    sChipInfo chip;
    chip.ChipName = name;
    chip.SeriesEnum = series;
    chip.ApRomSize = 0x8000;
    chip.ErasePageSize = 0x200;
    chip.HasExtSPIFlash = extSpi;
    chip.PacketSupportSPIM = std::move(spiPackets);
    return chip;
}

// The packet name is also the tail of an object's body name: "K210X_LQFP64" is chip K210X followed
// by the prefixed packet name "_LQFP64".
sPackageFormItem Package(const std::string& packet, const std::string& symbol, int32_t type) {
    sPackageFormItem row;
    row.PackageSymbol = symbol;
    row.ItemName = "PKG_" + packet;
    row.PacketName = packet;
    row.PrefixedPacketName = "_" + packet;
    row.PacketType = type;
    return row;
}

// The ICP page's path: offline on the offline tab, else the one it finds on its own.
class FakeIcpPage : public CMyDialog {
public:
    // Static because the dialog creates the page itself through makePage; a test sets the path
    // here before it has a page to reach.
    static inline int s_found = 1;
    int mode = 0;
};

sWriterPageRow FakeIcpRow() {
    sWriterPageRow row;
    row.kind = sWriterPageRow::kICP;
    row.mode = 1;
    row.writerId = 1;
    row.makePage = []() -> std::unique_ptr<CMyDialog> { return std::make_unique<FakeIcpPage>(); };
    // Offline wins over any path, and a negative path means the page picks its own. Offline gives
    // mode 2; online with path 0 gives 0; online with path -1 gives s_found. The cast holds
    // because makePage of this same row builds a FakeIcpPage.
    row.followTab = [](CMyDialog& page, bool offline, int path) {
        static_cast<FakeIcpPage&>(page).mode = offline ? 2 : (path >= 0 ? path : FakeIcpPage::s_found);
    };
    row.icpMode = [](CMyDialog& page) { return static_cast<FakeIcpPage&>(page).mode; };
    return row;
}

// The tests share the program's globals, so the constructor fills the chip and package lists
// before a test calls Start, and the destructor empties them again. A test then writes an object
// with Object, hands it to row 1 and reads the result from Shown() and the globals.
class ObjectSelectionTest : public ::testing::Test {
protected:
    ObjectSelectionTest() {
        // Set before any dialog exists, so that profile and runtime files land in the temporary
        // folder and not in the user's own.
        m_env.Set("XDG_CONFIG_HOME", m_dir / "config");
        m_env.Set("FLASHPRESS_RUNTIME_DIR", m_dir / "run");
        m_env.Unset("FLASHPRESS_SIM");
        g_GlobalSetting.SupportWriter.clear();
        g_GlobalSetting.UIStyle = 0;
        g_ChipInfoList = {Chip("K243S16", 0x500001), Chip("K210X", 0x900001, 1, {2}), Chip("K210H", 0x90000D),
                          Chip("KVDOT", 0x900006), Chip("K210G", 0x900002, 1, {2})};
        g_PackageFormList = {Package("LQFP64", "L", 2), Package("SOP8", "S", 4)};
    }
    ~ObjectSelectionTest() override {
        // These globals outlive the fixture and would leak into the next test. Mode and
        // DefaultChip are left alone because Start sets them on each call.
        g_GlobalSetting.CurrentChip.Reset();
        g_GlobalSetting.FlashFile.clear();
        g_GlobalSetting.WriterId = 0;
        g_ChipInfoList.clear();
        g_PackageFormList.clear();
    }
    // The globals are set before the dialog is built and initialised, since the start-up depends
    // on them. EXPECT_TRUE is used because ASSERT_TRUE cannot compile in a function that returns a
    // value.
    std::unique_ptr<CQuadrixDlg> Start(int mode, int writerId, const std::string& chip,
                                       std::vector<sWriterPageRow> table = {}) {
        g_GlobalSetting.Mode = mode;
        g_GlobalSetting.WriterId = writerId;
        g_GlobalSetting.DefaultChip = chip;
        auto dialog = std::make_unique<CQuadrixDlg>(std::move(table));
        EXPECT_TRUE(dialog->OnInitDialog(m_window));
        return dialog;
    }
    // An object file of that body name whose information block starts with the word.
    std::string Object(const std::string& name, const std::string& body, uint32_t word) {
        C_CodeFileHeader header;
        header.format = 0x1100;
        header.variant = 0x3000;
        header.chipID = 0x05880000;
        // The name field is padded with spaces and gets no terminator; a body name longer than the
        // field is cut to its size.
        std::memset(header.bodyName, ' ', sizeof header.bodyName);
        std::memcpy(header.bodyName, body.data(), std::min(body.size(), sizeof header.bodyName));
        std::string code(200, '\x11');
        for (int n = 0; n < 4; ++n) {
            // Stores the word low byte first at offset 170: 0x1234A5C9 becomes C9 A5 34 12 in
            // bytes 170 to 173. The rest of the 200 bytes stays 0x11.
            code[170 + static_cast<size_t>(n)] = static_cast<char>(word >> (8 * n));
        }
        const std::string path = m_dir / name;
        EXPECT_TRUE(header.WriteFile(path.c_str(), code.data(), 200, nullptr, nullptr));
        return path;
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnvironment m_env;
    NoWindow m_window;
};

TEST_F(ObjectSelectionTest, ASpeechObjectSelectsItsChipAndSplitsItsWordIntoTheK210Page) {
    // Starts on K210G, so that ending on K210X can come only from the object's body name and not
    // from the default chip.
    std::unique_ptr<CQuadrixDlg> dialog = Start(2, 0, "K210G");
    dialog->SetRowFile(1, Object("a.OBJ", "K210X_LQFP64", 0x1234A5C9));
    EXPECT_EQ(g_GlobalSetting.CurrentChip.ChipName, "K210X");
    EXPECT_EQ(dialog->ObjChipValid(), 1);
    EXPECT_TRUE(dialog->Shown().chipInfoShown);
    EXPECT_EQ(dialog->Shown().packageLine, "Packet Type : LQFP64");
    EXPECT_EQ(dialog->Shown().packageColour, 255);
    // 0xA5C9: bits 0, 3, 5-4, 6, 7, 9-8, 11-10, 13-12.
    EXPECT_EQ(g_K210Config.Word, 0xA5C9);
    // Of the word 0x1234A5C9 the page keeps the low 16 bits. The low byte 0xC9 is 1100 1001, which
    // sets bits 0, 3, 6 and 7 and leaves bits 5-4 at 0. The high byte 0xA5 is 1010 0101, so bits
    // 9-8 and 11-10 each read 01 and bits 13-12 read 10, which is 2.
    EXPECT_EQ(g_K210Config.LOCK, 1);
    EXPECT_EQ(g_K210Config.SPIVDD, 1);
    EXPECT_EQ(g_K210Config.PullHighLow, 0);
    EXPECT_EQ(g_K210Config.LVR, 1);
    EXPECT_EQ(g_K210Config.WDT, 1);
    EXPECT_EQ(g_K210Config.Clock65C02, 1);
    EXPECT_EQ(g_K210Config.Clock65C02Peripheral, 1);
    EXPECT_EQ(g_K210Config.ProtectionPage, 2);
    // An LQFP64 object of a chip with external SPI flash on that package: the row stays usable.
    EXPECT_TRUE(dialog->Shown().rows[2].enabled);

    // A SOP8 object: no SPI flash on that package.
    dialog->SetRowChecked(3, true);
    dialog->SetRowFile(1, Object("b.obj", "K210X_SOP8", 0));
    EXPECT_EQ(dialog->Shown().packageLine, "Packet Type : SOP8");
    // SetRowFile and SetRowChecked count rows from 1, while Shown().rows counts from 0, so rows[2]
    // is row 3. Its box was ticked just before, which makes the cleared box and the zero flag an
    // effect of the SOP8 object.
    EXPECT_FALSE(dialog->Shown().rows[2].enabled);
    EXPECT_FALSE(dialog->Shown().rows[2].checked);
    EXPECT_EQ(g_GlobalSetting.UseSPIFlashFile, 0);

    // An object of no known chip hides the chip information and keeps the chip.
    dialog->SetRowFile(1, Object("c.obj", "Z80", 0));
    EXPECT_FALSE(dialog->Shown().chipInfoShown);
    EXPECT_EQ(dialog->ObjChipValid(), 0);
    EXPECT_EQ(g_GlobalSetting.CurrentChip.ChipName, "K210X");
}

TEST_F(ObjectSelectionTest, TheK210HAndOtpPagesTakeTheirWordOnlyWhenTheRowIsOn) {
    std::unique_ptr<CQuadrixDlg> dialog = Start(2, 0, "K210H");
    dialog->SetRowFile(1, Object("h.obj", "K210H", 0xD3A1));
    ASSERT_EQ(g_GlobalSetting.CurrentChip.ChipName, "K210H");
    // 0xD3A1: bits 7, 6, 0, 9-8, 11-10, 13-12, 5, 15-14.
    EXPECT_EQ(g_K210HConfig.Word, 0xD3A1);
    // 0xD3A1 is 1101 0011 1010 0001. The bit order differs from the K210 page: here WDT is bit 7
    // and LOCK bit 0, while bits 9-8 read 11 for FCPU and bits 15-14 read 11 for BoosterVoltage.
    EXPECT_EQ(g_K210HConfig.WDT, 1);
    EXPECT_EQ(g_K210HConfig.LVR, 0);
    EXPECT_EQ(g_K210HConfig.LOCK, 1);
    EXPECT_EQ(g_K210HConfig.FCPU, 3);
    EXPECT_EQ(g_K210HConfig.FSYS, 0);
    EXPECT_EQ(g_K210HConfig.ProtectionPage, 1);
    EXPECT_EQ(g_K210HConfig.BatteryNumber, 1);
    EXPECT_EQ(g_K210HConfig.BoosterVoltage, 3);

    dialog->SetRowFile(1, Object("o.obj", "KVDOT", 0xCAFE1234));
    ASSERT_EQ(g_GlobalSetting.CurrentChip.ChipName, "KVDOT");
    // This page takes all 32 bits of the word, where the K210 page above kept the low half.
    EXPECT_EQ(g_KVDOTPOptionWord, 0xCAFE1234u);
    // With the APROM box cleared the word is not taken.
    dialog->SetRowChecked(1, false);
    dialog->SetRowFile(1, Object("p.obj", "KVDOT", 0x11111111));
    // The second object carries a different word, so a value taken in spite of the cleared box
    // would show here.
    EXPECT_EQ(g_KVDOTPOptionWord, 0xCAFE1234u);
}

TEST_F(ObjectSelectionTest, TheOtpWriterNamesAnyChipAndAnUnsupportedObject) {
    std::unique_ptr<CQuadrixDlg> dialog = Start(3, 0, "K243S16");
    // Added after the dialog has started: the object's chip must be looked up in the list as it
    // stands when the file is chosen.
    g_ChipInfoList.push_back(Chip("K243W", 0x500002));
    dialog->SetRowFile(1, Object("g.obj", "K243W_SOP8", 0));
    EXPECT_EQ(g_GlobalSetting.CurrentChip.ChipName, "K243W");
    EXPECT_EQ(dialog->Shown().packageLine, "Packet Type : SOP8");
    // The same kind of line has colour 255 in the speech mode; here 255 is kept for the
    // unsupported object below.
    EXPECT_EQ(dialog->Shown().packageColour, 0);
    EXPECT_EQ(dialog->ObjChipValid(), 1);

    dialog->SetRowFile(1, Object("z.obj", "Z80", 0));
    // Unlike the speech mode, an unknown object leaves the chip information on view and uses the
    // package line for the message.
    EXPECT_TRUE(dialog->Shown().chipInfoShown);
    EXPECT_EQ(dialog->Shown().packageLine, "The object file is not supported");
    EXPECT_EQ(dialog->Shown().packageColour, 255);
    EXPECT_EQ(dialog->ObjChipValid(), 0);
}

TEST_F(ObjectSelectionTest, TheSpiFlashRowRules) {
    struct Case {
        int writerId;
        const char* chip;
        const char* body;
        bool enabled;
    };
    // The first case is the one where everything allows the row; each later case changes a single
    // condition, the writer, the package or the chip.
    const Case cases[] = {
        {0, "K210X", "K210X_LQFP64", true},
        {2, "K210X", "K210X_LQFP64", false}, // writer id 2 never has the row
        {0, "K210X", "K210X_SOP8", false},   // the package takes no SPI flash
        {0, "K210H", "K210H_LQFP64", false}, // the chip has none
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.body) + " writer " + std::to_string(test.writerId));
        std::unique_ptr<CQuadrixDlg> dialog = Start(2, test.writerId, test.chip);
        dialog->SetRowFile(1, Object("s.obj", test.body, 0));
        EXPECT_EQ(dialog->Shown().rows[2].enabled, test.enabled);
        if (!test.enabled) {
            EXPECT_EQ(g_GlobalSetting.UseSPIFlashFile, 0);
        }
        // Passing false turns the row off whatever the object allows, which matters for the first
        // case, where it was still enabled.
        dialog->CheckSPIFlashRow(false);
        EXPECT_FALSE(dialog->Shown().rows[2].enabled);
    }
}

// In the KVD style of writer mode 1 the ICP page's online in-circuit path has no SPI-flash row.
TEST_F(ObjectSelectionTest, TheIcpPagesPathDecidesTheSpiFlashRowInTheKvdStyle) {
    // found is the path the page reports when it chooses for itself, and tab is 0 for online or 1
    // for offline.
    struct Case {
        int uiStyle;
        int found;
        int tab;
        bool enabled;
    };
    const Case cases[] = {
        {1, 1, 0, false}, // online, in-circuit
        {1, 0, 0, true},  // online, through the emulator
        {1, 1, 1, true},  // the offline tab
        {0, 1, 0, true},  // another style
    };
    // Saved because the fixture's destructor does not restore UIStyle.
    const int savedStyle = g_GlobalSetting.UIStyle;
    for (const Case& test : cases) {
        SCOPED_TRACE("style " + std::to_string(test.uiStyle) + " path " + std::to_string(test.found) +
                     " tab " + std::to_string(test.tab));
        g_GlobalSetting.UIStyle = test.uiStyle;
        FakeIcpPage::s_found = test.found;
        // Mode 1 and writer id 1 match the values in FakeIcpRow, so the fake page is the one the
        // dialog works with. Style and path are set before this line, because the page may be
        // asked for its path from here on.
        std::unique_ptr<CQuadrixDlg> dialog = Start(1, 1, "K210X", {FakeIcpRow()});
        // The tab is settled before the object is chosen, so that the row is judged by the final
        // path.
        dialog->OnTabChange(test.tab);
        dialog->SetRowFile(1, Object("s.obj", "K210X_LQFP64", 0));
        EXPECT_EQ(dialog->Shown().rows[2].enabled, test.enabled);
        if (!test.enabled) {
            EXPECT_EQ(g_GlobalSetting.UseSPIFlashFile, 0);
        }
    }
    // EXPECT failures do not leave the loop, so both values are put back even after a failed case.
    g_GlobalSetting.UIStyle = savedStyle;
    FakeIcpPage::s_found = 1;
}

} // namespace
