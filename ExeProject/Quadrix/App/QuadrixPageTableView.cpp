#include "App/QuadrixPageTable.h"

#include "Icp/CDialogWriterForK210TessaronView.h"
#include "Writers/CDialogWriterForKVD5View.h"
#include "Writers/CDialogWriterForPellockView.h"
#include "Writers/CDialogWriterForQuadrixK210View.h"
#include "Writers/CDialogWriterForQuadrixOTPView.h"
#include "Writers/CDialogWriterForQuadrixSonavel1View.h"
#include "Writers/CDialogWriterForQuadrixSonavel2View.h"
#include "Writers/CDialogWriterSonavelWriterView.h"

#include <memory>
#include <type_traits>

namespace {

// What every page built on the writer page frame answers the same way.
template <typename Page> struct FramePage {
    static std::unique_ptr<CMyDialog> Make() { return std::make_unique<Page>(); }
    static Page& Of(CMyDialog& page) { return static_cast<Page&>(page); }
    static void SetCommand(CMyDialog& page, int command) { Of(page).Frame().SetCommand(command); }
    static void SetParent(CMyDialog& page, HWND parent) { Of(page).Frame().SetParent(parent); }
    static HWND Window(CMyDialog& page) { return Of(page).Frame().Window(); }
    static void SelectChip(CMyDialog& page, std::string_view chip) { Of(page).SetCurrentChip(chip); }
};

template <typename Page, typename View> CMyDialogView* MakeView(wxWindow* parent, CMyDialog& page) {
    return new View(parent, static_cast<Page&>(page));
}

template <typename Page, typename View>
sWriterPageRow GangRow(int32_t kind, int32_t mode, int32_t timerValue, int32_t idleValue, int32_t stopOrder) {
    sWriterPageRow row;
    row.kind = kind;
    row.mode = mode;
    row.timerValue = timerValue;
    row.idleValue = idleValue;
    row.stopOrder = stopOrder;
    row.makePage = &FramePage<Page>::Make;
    row.makeView = &MakeView<Page, View>;
    row.setCommand = &FramePage<Page>::SetCommand;
    row.setParent = &FramePage<Page>::SetParent;
    row.window = &FramePage<Page>::Window;
    // Only the Sonavel pages take the chip of the main window; the others read it themselves.
    if constexpr (requires(Page & page, std::string_view chip) { page.SetCurrentChip(chip); }) {
        row.selectChip = &FramePage<Page>::SelectChip;
    }
    return row;
}

// A page of writer mode 1, shown for its writer id; the timer rests it on its device check.
template <typename Page, typename View>
sWriterPageRow WriterRow(int32_t kind, int32_t writerId, int32_t stopOrder) {
    sWriterPageRow row;
    row.kind = kind;
    row.mode = 1;
    row.writerId = writerId;
    row.timerValue = 1;
    row.idleValue = 0;
    row.stopOrder = stopOrder;
    // A page that takes arguments is made by its own row.
    if constexpr (std::is_default_constructible_v<Page>) {
        row.makePage = &FramePage<Page>::Make;
    }
    row.makeView = &MakeView<Page, View>;
    row.setCommand = &FramePage<Page>::SetCommand;
    row.setParent = &FramePage<Page>::SetParent;
    row.window = &FramePage<Page>::Window;
    return row;
}

// The ICP page: the main window owns it, so its stop brings the firmware question back; the main
// window is where its path changes go; and it takes the option flags of the settings.
sWriterPageRow IcpRow(int32_t stopOrder) {
    using Page = CDialogWriterForK210Tessaron;
    sWriterPageRow row =
        WriterRow<Page, CDialogWriterForK210TessaronView>(sWriterPageRow::kICP, 1, stopOrder);
    row.makePage = []() -> std::unique_ptr<CMyDialog> { return std::make_unique<Page>(nullptr, 1); };
    row.setParent = [](CMyDialog& page, HWND parent) { static_cast<Page&>(page).SetMainWnd(parent); };
    row.applyOptionFlags = [](CMyDialog& page) { static_cast<Page&>(page).ShowOptionControls(); };
    row.followTab = [](CMyDialog& page, bool offline, int path) {
        Page& icp = static_cast<Page&>(page);
        icp.SetICPMode(offline ? 2 : (path >= 0 ? path : icp.CheckUseOnlineModeAtOnce()));
    };
    row.icpMode = [](CMyDialog& page) { return static_cast<Page&>(page).GetICPMode(); };
    return row;
}

// The OTP tool page runs its tool offline on the offline tab.
sWriterPageRow PellockRow(int32_t stopOrder) {
    using Page = CDialogWriterForPellock;
    sWriterPageRow row = WriterRow<Page, CDialogWriterForPellockView>(sWriterPageRow::kPellock, 2, stopOrder);
    row.followTab = [](CMyDialog& page, bool offline, int) {
        static_cast<Page&>(page).SetWriterMode(offline ? 1 : 0);
    };
    return row;
}

// The bulk box's page turns its runs off on the offline tab.
sWriterPageRow KVD5Row(int32_t stopOrder) {
    using Page = CDialogWriterForKVD5;
    sWriterPageRow row = WriterRow<Page, CDialogWriterForKVD5View>(sWriterPageRow::kKVD5, 4, stopOrder);
    row.followTab = [](CMyDialog& page, bool offline, int) { static_cast<Page&>(page).SetOfflineTab(offline); };
    return row;
}

} // namespace

std::vector<sWriterPageRow> QuadrixPageTable() {
    using Row = sWriterPageRow;
    return {
        GangRow<CDialogWriterForQuadrixSonavel1, CDialogWriterForQuadrixSonavel1View>(Row::kSonavel1, 0, 2, 0,
                                                                                      1),
        GangRow<CDialogWriterForQuadrixSonavel2, CDialogWriterForQuadrixSonavel2View>(Row::kSonavel2, 0, 2, 0,
                                                                                      2),
        // The only page of its mode: nothing to write into another page, hence no idle value.
        GangRow<CDialogWriterForQuadrixOTP, CDialogWriterForQuadrixOTPView>(Row::kOTPGang, 3, 2, -1, 3),
        GangRow<CDialogWriterForQuadrixK210, CDialogWriterForQuadrixK210View>(Row::kK210Gang, 2, 2, -1, 4),
        IcpRow(5),
        PellockRow(6),
        WriterRow<CDialogWriterSonavelWriter, CDialogWriterSonavelWriterView>(Row::kSonavelWriter, 3, 7),
        KVD5Row(8),
    };
}
