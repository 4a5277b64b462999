#include "App/Update/CDlgVersionUpdate.h"

#include "App/Update/CVersionChecker.h"
#include "App/Update/VersionCheckMessage.h"

#include <gtest/gtest.h>

namespace {

class RecordingAction final : public CVersionCheckerAction {
public:
    void RequestUpdate() override { calls += "yes;"; }
    void RemindLater() override { calls += "no;"; }
    std::string calls;
};

platform::Message CheckerMessage(WPARAM code, std::string payload) {
    return platform::Message{CVersionChecker::kMessage, code, 0, std::move(payload)};
}

TEST(CDlgVersionUpdate, TheNoticeShowsTheTextsAndPassesTheAnswerOn) {
    RecordingAction action;
    CDlgVersionUpdate notice(&action);
    notice.OnInitDialog();
    EXPECT_FALSE(notice.IsProgressVisible());
    EXPECT_EQ(notice.m_btnYes.m_crTextColor, 0xFF8000u);
    EXPECT_EQ(notice.m_btnNo.m_crTextColor, 0xFF8000u);
    for (const auto& [id, colour] : std::vector<std::pair<int, COLORREF>>{{1, 0xFF8000},
                                                                          {2, 0xFF8000},
                                                                          {1124, 0xFF8000},
                                                                          {1125, 0xFF8000},
                                                                          {1117, 0x408000},
                                                                          {1118, 0x400080},
                                                                          {1119, 0x400080},
                                                                          {1116, 0}}) {
        EXPECT_EQ(CDlgVersionUpdate::TextColour(id), colour) << id;
    }

    notice.ShowNotice({"Flashpress", "1.00.000", "1.2.0", "new\r\nthings"});
    EXPECT_TRUE(notice.IsVisible());
    EXPECT_EQ(notice.GetLabel(1116), "Flashpress");
    EXPECT_EQ(notice.GetLabel(1117), "V1.00.000");
    EXPECT_EQ(notice.GetLabel(1118), "V1.2.0");
    EXPECT_EQ(notice.GetLabel(1119), "new\r\nthings");

    notice.OnOK();
    EXPECT_FALSE(notice.AreButtonsEnabled());
    EXPECT_TRUE(notice.IsVisible()) << "the notice stays for the progress";
    notice.OnCancel();
    EXPECT_FALSE(notice.IsVisible());
    EXPECT_EQ(action.calls, "yes;no;");
}

TEST(OnVersionCheckMsg, EachCodeReachesItsPlace) {
    RecordingAction action;
    CDlgVersionUpdate notice(&action);
    notice.OnInitDialog();
    std::string printed;
    std::string pending;
    int closes = 0;
    int placed = 0;
    const sVersionCheckHost host{[&](std::string_view text) { printed += text; },
                                 [&](const std::string& path) { pending = path; }, [&] { ++closes; },
                                 [&] { ++placed; }};

    EXPECT_EQ(OnVersionCheckMsg(CheckerMessage(1, "bad"), notice, host), 0);
    EXPECT_EQ(OnVersionCheckMsg(CheckerMessage(2, "[Run Command] x"), notice, host), 0);
    EXPECT_EQ(printed, "[Error] bad\n[Information] [Run Command] x\n");

    OnVersionCheckMsg(CheckerMessage(3, sVersionNotice{"Flashpress", "1.0", "1.1", "note"}.Pack()), notice,
                      host);
    EXPECT_EQ(placed, 1);
    EXPECT_TRUE(notice.IsVisible());
    EXPECT_EQ(notice.GetLabel(1118), "V1.1");
    EXPECT_FALSE(notice.IsProgressVisible());

    OnVersionCheckMsg(CheckerMessage(5, sVersionProgress{42, "Download [P.7z]..."}.Pack()), notice, host);
    EXPECT_TRUE(notice.IsProgressVisible());
    EXPECT_EQ(notice.GetProgressPos(), 42);
    EXPECT_EQ(notice.GetProgressText(), "Download [P.7z]...");

    printed.clear();
    OnVersionCheckMsg(CheckerMessage(4, "/home/u/AutoRun.bat"), notice, host);
    EXPECT_EQ(printed, "[Install Batch File] \"/home/u/AutoRun.bat\"\n");
    EXPECT_EQ(pending, "/home/u/AutoRun.bat");
    EXPECT_EQ(closes, 1);

    OnVersionCheckMsg(CheckerMessage(9, "?"), notice, host);
    EXPECT_EQ(closes, 1);
}

} // namespace
