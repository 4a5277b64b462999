// The object download's parts inside the driver: the cache of what each box last took, the
// progress dialog's worker on the simulated emulator box (pieces, progress, cancel, damaged
// headers, the external flash with its read-back), and the dialog runner's choice between views
// and headless runs as the configuration slot sees it.
#include "IceFixture.h"
#include "WIceFixture.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Dialogs/C_DialogRunner.h"
#include "Dialogs/C_DownloadDlg.h"
#include "Dialogs/C_HWConfigDlg.h"
#include "Dialogs/C_QueryUpdateUsbIceFwDlg.h"
#include "Dialogs/C_USBSelectDlg.h"
#include "Dialogs/C_UsbIceFwUpdateSelectDlg.h"
#include "Download/C_DownloadCache.h"
#include "Session/C_PcToIce.h"
#include "Sim/SimScsiBus.h"
#include "WIce/CMsgDlg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using icetest::WIceFixture;

// Each test process keeps its cache and locks to itself.
void OwnRuntimeFolder() {
    // The static folder is made on the first call and lasts until the process exits, so later
    // calls set the same path again and the variable keeps naming a folder that exists.
    static const testsupport::TempDir folder;
    setenv("FLASHPRESS_RUNTIME_DIR", folder.Path().c_str(), 1);
}

// The steps share one cache and build on each other, so their order matters: a row's expected
// answer depends on what the rows above it left in the slot. Clear() at the start keeps the slot
// numbers independent of anything stored before.
TEST(DownloadCache, KeepsOneSlotPerBoxAndFileStamp) {
    OwnRuntimeFolder();
    C_DownloadCache& cache = C_DownloadCache::Instance();
    cache.Clear();
    const C_DownloadCache::Stamp first{FILETIME{100, 1}, 4096};
    const C_DownloadCache::Stamp touched{FILETIME{101, 1}, 4096};
    const C_DownloadCache::Stamp grown{FILETIME{100, 1}, 4097};
    int slot = -1;
    struct Step {
        int32_t owner;
        const char* path;
        C_DownloadCache::Stamp stamp;
        bool mayKeep;
        bool unchanged;
        int slot;
    };
    // Columns are owner, path, stamp, mayKeep, expected unchanged and expected slot. A change in
    // the stamp's time or in its size alone is enough to download again, and with mayKeep false
    // even an identical entry counts as changed.
    const Step steps[] = {
        {7, "/a.obj", first, true, false, 0},
        {7, "/a.obj", first, true, true, 0},
        {7, "/a.obj", touched, true, false, 0},
        {7, "/a.obj", grown, true, false, 0},
        {7, "/a.obj", grown, false, false, 0},
        // Paths are the system's: another case is another file.
        {7, "/A.obj", grown, true, false, 0},
        {7, "/A.obj", grown, true, true, 0},
        // Another box takes the next free slot and leaves the first one's alone.
        {8, "/A.obj", grown, true, false, 1},
        {7, "/A.obj", grown, true, true, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.path) + " owner " + std::to_string(step.owner));
        EXPECT_EQ(cache.Lookup(step.owner, step.path, step.stamp, step.mayKeep, &slot), step.unchanged);
        EXPECT_EQ(slot, step.slot);
    }
    // A forced download goes once, then the file is unchanged again.
    cache.SetForced();
    // This lookup would have answered true, as the last table row did. The forced flag turns it to
    // false and is used up by the same call, which the next two checks confirm.
    EXPECT_FALSE(cache.Lookup(7, "/A.obj", grown, true, &slot));
    EXPECT_FALSE(cache.Forced());
    EXPECT_TRUE(cache.Lookup(7, "/A.obj", grown, true, &slot));
    // A released slot downloads again.
    cache.Release(0);
    EXPECT_FALSE(cache.Lookup(7, "/A.obj", grown, true, &slot));
    // With every slot taken by other boxes, the last one is overwritten.
    cache.Clear();
    // Owners 0 to kSlots - 1 fill the table in order, so owner 42 finds nothing free and takes
    // index kSlots - 1, while owner 0 keeps its entry.
    for (int32_t owner = 0; owner < C_DownloadCache::kSlots; ++owner) {
        cache.Lookup(owner, "/x.obj", first, true, &slot);
    }
    EXPECT_FALSE(cache.Lookup(42, "/x.obj", first, true, &slot));
    EXPECT_EQ(slot, C_DownloadCache::kSlots - 1);
    EXPECT_TRUE(cache.Lookup(0, "/x.obj", first, true, &slot));
    // Expecting a download here relies on kSlots being at most 10. With fewer than 10 slots owner
    // 9 never had one, and with exactly 10 it held the last slot, which owner 42 has just taken.
    EXPECT_FALSE(cache.Lookup(9, "/x.obj", first, true, &slot));
}

// ChipId has to agree with the ICE_ID that SetUp writes to SimChip.cfg, and ApromSize must hold
// the largest object used below, 0x60000 bytes.
constexpr const char* kDownloadBox = R"([ICE]
Kind=icebox
Vendor=veltRane
Product=DIR-AZO V1.1 /B5
Firmware=01.02.03.04
ChipId=0x2101
ApromSize=512K
CfgStartAddress=0x200000
CfgSize=512
Flash3Id=EF 40 18 00
Flash3Size=1M
MaxTransfer=64K
)";

// Builds an object file as a 256-byte header, the code, and 34 zero bytes. The claimed length is
// separate from the real code size so that a test can make the two disagree.
std::string ObjectBytes(const std::vector<uint8_t>& code, uint32_t claimedCode) {
    std::string bytes(256, '\0');
    // Copies the value in the host's byte order and does no bounds check, so the offset must leave
    // four bytes inside the string.
    const auto put = [&bytes](size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, 4);
    };
    bytes.replace(0, 4, "NF  ");
    put(4, 256);
    put(168, 0x1100);
    put(172, 0x5880000);
    put(176, 0x3000);
    put(188, 256);
    // The stored length counts 30 bytes more than the code, so an empty code is stored as 30 and
    // anything below 30 would mean a negative code size. The 34 trailing zeros keep an honest
    // claim within the file.
    put(192, claimedCode + 30);
    bytes.append(code.begin(), code.end());
    bytes.append(34, '\0');
    return bytes;
}

std::vector<uint8_t> Pattern(size_t size, int seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The i * 5 part repeats every 256 bytes, so the shift adds one more for each 2048-byte
        // block. With seed 1, byte 0 is 1 and byte 2048 is 2, so a block that lands in the wrong
        // place shows up in a comparison.
        bytes[i] = static_cast<uint8_t>(i * 5 + seed + (i >> 11));
    }
    return bytes;
}

class DownloadDialogTest : public icetest::IceFixture {
protected:
    // The box description must be on disk before the simulated bus is built from its folder, and
    // the session needs its folder, bus and chip property before Open. The erase comes last
    // because it needs an open session, and gives each test blank flash to start from.
    void SetUp() override {
        IceFixture::SetUp();
        WriteModuleFile("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\n");
        const std::string chipFile = WriteModuleFile("SimChip.cfg", "[K210L]\nICE_ID=2101\n");
        simulation.Write("boxes.ini", kDownloadBox);
        simBus = std::make_unique<sim::SimScsiBus>(simulation.Path().string());
        chip = std::make_unique<C_ItemProperty>(chipFile.c_str(), "K210L");
        session = std::make_unique<C_PcToIce>();
        session->SetModuleFolder(folder);
        session->SetScsiBus(simBus.get());
        session->SetChipProperty(chip.get());
        ASSERT_EQ(session->Open(nullptr), S_OK);
        ASSERT_EQ(session->ChipErase(0x40000), S_OK);
    }
    // The observer is held statically and captures locals of the finished test, so it must be
    // dropped before anything else can trigger it. The session goes next, while the bus and chip
    // property it was given as raw pointers still exist.
    void TearDown() override {
        C_DialogRunner::SetProgressObserver({});
        session.reset();
        IceFixture::TearDown();
    }
    // Runs the dialog headless; the percent texts it showed, in order.
    HRESULT Download(const std::string& path, int kind, DWORD length, std::vector<std::string>* percents,
                     uint8_t* image = nullptr, size_t imageSize = 0) {
        // The path reaches the job through Setup, which is why the job is filled in here without
        // one. dataBase is the offset in the host image where the first code byte lands.
        C_DownloadDlg dialog;
        dialog.Setup(path, kind, length);
        sDownloadJob job;
        job.session = session.get();
        job.image = image;
        job.imageSize = imageSize;
        job.dataBase = 0x100;
        dialog.SetJob(job);
        C_DialogRunner::SetProgressObserver([percents](C_DownloadDlg& shown) {
            // The observer is installed for every run, so a caller that doesn't care about
            // progress may pass null.
            if (percents != nullptr) {
                percents->push_back(shown.PercentText());
            }
        });
        return C_DialogRunner::RunDownload(dialog, nullptr);
    }
    std::vector<uint8_t> Aprom(size_t size) {
        std::vector<uint8_t> bytes(size);
        // The end address is inclusive, hence the minus one, and size must be at least 1. EXPECT
        // is used because a fatal ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(session->ReadCode(0x1000, 0x1000 + static_cast<DWORD>(size) - 1, bytes.data(), 0), S_OK);
        return bytes;
    }

    // Members are destroyed in reverse order, so the session, declared last, goes before the chip
    // property and the bus it points to.
    testsupport::TempDir simulation;
    testsupport::TempDir files;
    std::unique_ptr<sim::SimScsiBus> simBus;
    std::unique_ptr<C_ItemProperty> chip;
    std::unique_ptr<C_PcToIce> session;
};

TEST_F(DownloadDialogTest, TheInternalObjectGoesInPiecesWithProgress) {
    const std::vector<uint8_t> code = Pattern(0x50000, 1);
    const std::string path = files.Write("dir/main.obj", ObjectBytes(code, 0x50000));
    std::vector<std::string> percents;
    EXPECT_EQ(Download(path, 0, 0, &percents), S_OK);
    // The steps match pieces of 0x20000 bytes: 0x20000 of 0x50000 is 40%, 0x40000 is 80%, and the
    // remaining 0x10000 completes it.
    EXPECT_EQ(percents, (std::vector<std::string>{"40.00%", "80.00%", "100.00%"}));
    EXPECT_EQ(Aprom(code.size()), code);

    C_DownloadDlg dialog;
    dialog.Setup(path, 0, 0);
    EXPECT_EQ(dialog.Caption(), "Internal Object Downloading...");
    EXPECT_EQ(dialog.FileName(), "main.obj");
    dialog.Setup(path, C_DownloadDlg::kExternal, 0);
    EXPECT_EQ(dialog.Caption(), "External Object Downloading...");
}

TEST_F(DownloadDialogTest, CancelStopsBeforeTheNextPieceAndFails) {
    const std::vector<uint8_t> code = Pattern(0x60000, 2);
    const std::string path = files.Write("main.obj", ObjectBytes(code, 0x60000));
    C_DownloadDlg dialog;
    dialog.Setup(path, 0, 0);
    sDownloadJob job;
    job.session = session.get();
    dialog.SetJob(job);
    int steps = 0;
    C_DialogRunner::SetProgressObserver([&steps](C_DownloadDlg& shown) {
        // Cancelling from inside the first progress report leaves the rest of the three-piece
        // object unsent, so the observer isn't called again and steps stays at 1.
        if (++steps == 1) {
            shown.OnCancel();
        }
    });
    EXPECT_EQ(C_DialogRunner::RunDownload(dialog, nullptr), E_FAIL);
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(dialog.Cancelled());

    // The worker looks at the event before every piece, and a cancelled run posts no close.
    C_IceEvent cancel;
    cancel.Set();
    platform::MessageRecorder recorder;
    // The cancelled run above had already reported a piece, so the flash is erased again.
    // Otherwise the all-0xFF check couldn't show that this second run wrote nothing.
    ASSERT_EQ(session->ChipErase(0x40000), S_OK);
    // Calling the worker directly bypasses the dialog and its Setup, so the job needs its path set
    // by hand.
    job.path = path;
    EXPECT_EQ(C_DownloadWorker::Run(job, cancel, &recorder), E_FAIL);
    EXPECT_TRUE(recorder.Messages().empty());
    const std::vector<uint8_t> flash = Aprom(code.size());
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(DownloadDialogTest, DamagedLengthsFailAndAnEmptyCodeShowsAllDone) {
    std::vector<std::string> percents;
    // Claims more than the file holds; claims less than nothing.
    const std::string longer = files.Write("long.obj", ObjectBytes(Pattern(0x100, 3), 0x200));
    std::string negative = ObjectBytes({}, 0);
    // 12 is less than the 30 bytes that the length field always includes, so the code size would
    // come out as -18.
    const uint32_t short30 = 12;
    std::memcpy(negative.data() + 192, &short30, 4);
    const std::string below = files.Write("below.obj", negative);
    // The third file is only four bytes long, so it has the right opening letters but ends before
    // the header does.
    for (const std::string& path : {longer, below, files.Write("tiny.obj", "NF  ")}) {
        SCOPED_TRACE(path);
        for (int kind : {0, C_DownloadDlg::kExternal}) {
            EXPECT_EQ(Download(path, kind, 0, &percents), E_FAIL);
        }
    }
    // All six failing runs share this vector, so an empty one shows that each was refused before
    // any progress was reported.
    EXPECT_TRUE(percents.empty());
    const std::string empty = files.Write("empty.obj", ObjectBytes({}, 0));
    EXPECT_EQ(Download(empty, 0, 0, &percents), S_OK);
    EXPECT_EQ(percents, (std::vector<std::string>{"100.00%"}));
}

TEST_F(DownloadDialogTest, TheExternalObjectGoesToTheSpiFlashAndTheHostImage) {
    const std::vector<uint8_t> code = Pattern(0x9000, 4);
    const std::string path = files.Write("ext.obj", ObjectBytes(code, 0x9000));
    std::vector<uint8_t> image(0x8000, 0);
    std::vector<std::string> percents;
    // A given length sends that much only.
    EXPECT_EQ(Download(path, C_DownloadDlg::kExternal, 0x5000, &percents, image.data(), image.size()), S_OK);
    // External pieces are 0x4000 bytes, so 0x4000 of 0x5000 gives 80% and the last 0x1000 gives
    // 100%.
    EXPECT_EQ(percents, (std::vector<std::string>{"80.00%", "100.00%"}));
    std::vector<uint8_t> spi(0x9000);
    ASSERT_EQ(session->SpiFlashRead(spi.data(), static_cast<DWORD>(spi.size()), 0), S_OK);
    EXPECT_TRUE(std::equal(code.begin(), code.begin() + 0x5000, spi.begin()));
    // The pattern would put 14 at this offset, so 0xFF shows that the flash was left blank right
    // after the requested length.
    EXPECT_EQ(spi[0x5000], 0xFF);
    EXPECT_TRUE(std::equal(code.begin(), code.begin() + 0x5000, image.begin() + 0x100));
    // The host image takes no piece that would run past its end.
    percents.clear();
    // With the base at 0x100 the first piece ends exactly at 0x4100 and still fits. The second
    // would end at 0x8100, so it's left out of the image, yet the flash download goes on through
    // all three pieces and succeeds.
    std::vector<uint8_t> small(0x4100, 0);
    EXPECT_EQ(Download(path, C_DownloadDlg::kExternal, 0, &percents, small.data(), small.size()), S_OK);
    EXPECT_EQ(percents.size(), 3u);
    EXPECT_TRUE(std::equal(code.begin(), code.begin() + 0x4000, small.begin() + 0x100));
}

// Views that show whatever the test decides.
class ScriptedViews final : public I_DialogViews {
public:
    bool CanShow() const override { return showing; }
    int ShowDownload(I_DownloadDlg&, HWND) override { return IDCANCEL; }
    // The comma operator counts the call and then returns IDCANCEL. That differs from the IDOK of
    // a headless run, so a test can tell which of the two gave the answer.
    int ShowQueryUpdateUsbIceFw(C_QueryUpdateUsbIceFwDlg&, HWND) override { return ++shown, IDCANCEL; }
    int ShowUsbIceFwUpdateSelect(C_UsbIceFwUpdateSelectDlg&, HWND) override { return ++shown, IDCANCEL; }
    int ShowUsbSelect(C_USBSelectDlg&, HWND) override { return ++shown, IDCANCEL; }
    void UpdateNote(const void*, const CMsgDlg::Shown&) override { ++notes; }
    int shown = 0;
    int notes = 0;
    // Plays a user who enables breakpoint 0 and types bank 01 and offset 8234, then confirms. The
    // returned answer is set separately, so the same edits can end as OK, Cancel or an unexpected
    // code.
    int ShowHWConfig(C_HWConfigDlg& dialog, HWND owner) override {
        owners.push_back(owner);
        dialog.OnInitDialog();
        dialog.BreakPage().OnBreakpointCheck(0, true);
        dialog.BreakPage().OnBankChange(0, "01");
        dialog.BreakPage().OnOffsetChange(0, "8234");
        dialog.OnOK();
        return answer;
    }
    bool showing = true;
    int answer = IDOK;
    std::vector<HWND> owners;
};

TEST_F(WIceFixture, IceConfigSendsTheTableOnlyWhenAWindowSaidOk) {
    Open();
    ScriptedViews views;
    C_DialogRunner::SetViews(&views);
    struct Case {
        bool showing;
        int answer;
        HRESULT result;
        size_t sent;
    };
    // Headless ends as Cancel: nothing to edit, nothing sent.
    for (const Case& c : {Case{false, IDOK, S_OK, 0}, Case{true, IDCANCEL, S_OK, 0}, Case{true, 7, E_FAIL, 0},
                          Case{true, IDOK, S_OK, 4}}) {
        // Blocks are cleared before each case so that the count of 0xC4 codes covers this call
        // alone. An answer that is neither OK nor Cancel, such as 7, makes IceConfig fail.
        views.showing = c.showing;
        views.answer = c.answer;
        box->ClearBlocks();
        EXPECT_EQ(ice->IceConfig(&window), c.result);
        const std::vector<uint8_t> codes = box->Codes();
        EXPECT_EQ(static_cast<size_t>(std::count(codes.begin(), codes.end(), 0xC4)), c.sent);
    }
    // The runner holds a plain pointer to a local object, so it has to be reset before the test
    // returns.
    C_DialogRunner::SetViews(nullptr);
    // Four cases ran but only three reached the views, because the headless one never calls
    // ShowHWConfig.
    EXPECT_EQ(views.owners.size(), 3u);
    EXPECT_EQ(views.owners.back(), &window);
    bool enable = false;
    DWORD address = 0;
    BYTE data = 0;
    BYTE kind = 0;
    BYTE mask = 0;
    ice->BreakTable().GetDataEntry(0, &enable, &address, &data, &kind, &mask);
    EXPECT_TRUE(enable);
    // Bank 01 and offset 8234, both read as hexadecimal, join into 0x18234.
    EXPECT_EQ(address, 0x18234u);
}

TEST(DialogRunner, WithoutWindowsTheUsbDialogsEndAsOkWithTheirChoices) {
    ScriptedViews views;
    views.showing = false;
    C_DialogRunner::SetViews(&views);
    C_UsbIceFwUpdateSelectDlg speed;
    speed.SetSelection(1);
    C_USBSelectDlg boxes;
    // Even a selection dialog with no boxes to offer ends as OK when it runs headless.
    boxes.SetCount(0);
    EXPECT_EQ(C_DialogRunner::RunQueryUpdateUsbIceFw(C_QueryUpdateUsbIceFwDlg::Instance(), nullptr), IDOK);
    EXPECT_EQ(C_DialogRunner::RunUsbIceFwUpdateSelect(speed, nullptr), IDOK);
    EXPECT_EQ(C_DialogRunner::RunUsbSelect(boxes, nullptr), IDOK);
    EXPECT_EQ(speed.Selection(), 1);
    EXPECT_EQ(views.shown, 0);
    // Where windows can be shown, they decide.
    views.showing = true;
    EXPECT_EQ(C_DialogRunner::RunUsbSelect(boxes, nullptr), IDCANCEL);
    EXPECT_EQ(views.shown, 1);
    // The firmware note reaches the views at every step, shown or not (a window may need closing).
    views.showing = false;
    CMsgDlg note;
    note.Open("update");
    note.Percent(5);
    note.Close();
    // Open, Percent and Close each pass one update to the views, even though CanShow() answers
    // false at this point.
    EXPECT_EQ(views.notes, 3);
    C_DialogRunner::SetViews(nullptr);
}

} // namespace
