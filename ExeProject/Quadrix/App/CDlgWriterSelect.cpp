/*
 * Builds the list of writers to choose from and turns the choice back into a writer id.
 * OnInitDialog reads the UI style, the installed tools and the current id from the global
 * settings; the view then sets the selection and the box, and OnOK writes the id back. The caption
 * text links the two halves, since an entry's position depends on which tools were found.
 */
#include "App/CDlgWriterSelect.h"

#include "Links/CPellockCmd.h"
#include "Links/CSonavelWriterCmd.h"
#include "Links/CTraskelCmd.h"
#include "Platform/UserProfile.h"
#include "Settings/sGlobalSetting.h"

#include <algorithm>
#include <strings.h>

namespace {

constexpr const char* kICPWriter = "ICP Writer";
constexpr const char* kOTPAndUSBWriter = "OTP Writer / USB Writer";
constexpr const char* kOTPWriter = "OTP Writer";
constexpr const char* kUSBWriter = "USB Writer";
constexpr const char* kSonavelWriter = "Sonavel Writer";
constexpr const char* kKVD5Writer = "KVD5 Writer";

struct sStyleNotes {
    const char* icp;
    const char* otpAndUsb;
    const char* otp;
    const char* usb;
    const char* sonavel;
};

// Indexed directly by the UI style, so the style must be checked to be 0 or 1 before use.
constexpr sStyleNotes kNotes[2] = {
    {"Note:\nK210 and KVD Series - ICP Writer\n", "K211 and KVD_OTP Series - OTP Writer / USB Writer\n",
     "K211 and KVD_OTP Series - OTP Writer\n", "K211 and KVD_OTP Series - USB Writer\n",
     "Sonavel and KVD8.3 Series - Sonavel Writer\n"},
    {"Note:\nKVD6/KVD8/KVM Series - ICP Writer\n", "KVD_OTP Series - OTP Writer / USB Writer\n",
     "KVD_OTP Series - OTP Writer\n", "KVD_OTP Series - USB Writer\n", "KVD8.3 Series - Sonavel Writer\n"},
};

} // namespace

// Adds the caption and its note line together, so that the note covers exactly the writers listed.
void CDlgWriterSelect::Add(const char* caption, const char* noteLine) {
    m_items.emplace_back(caption);
    m_note += noteLine;
}

int CDlgWriterSelect::Find(const std::string& caption) const {
    const auto it = std::find(m_items.begin(), m_items.end(), caption);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// Starts from an empty list, so it can run again. Under a UI style other than 0 and 1 nothing is
// added and the selection ends as -1.
void CDlgWriterSelect::OnInitDialog() {
    m_items.clear();
    m_note.clear();
    const int style = g_GlobalSetting.UIStyle;
    if (style == 0 || style == 1) {
        const sStyleNotes& notes = kNotes[style];
        bool otpTool = false;
        bool usbTool = false;
        bool sonavelTool = false;
        {
            // Probes only; the USB tool's keeps its device id in the profile when it goes.
            const std::string& folder = g_GlobalSetting.ExeFolder;
            CPellockCmd pellock(folder);
            CTraskelCmd traskel(folder, platform::UserProfile());
            CSonavelWriterCmd sonavel(folder);
            otpTool = pellock.IsToolExist() != 0;
            usbTool = traskel.IsToolExist();
            sonavelTool = sonavel.IsToolExist();
        }
        Add(kICPWriter, notes.icp);
        // Both tools share writer id 2, so they get one entry between them, and its caption names
        // what is installed.
        if (otpTool) {
            if (usbTool) {
                Add(kOTPAndUSBWriter, notes.otpAndUsb);
            } else {
                Add(kOTPWriter, notes.otp);
            }
        } else if (usbTool) {
            Add(kUSBWriter, notes.usb);
        }
        if (sonavelTool) {
            Add(kSonavelWriter, notes.sonavel);
        }
        const std::vector<int32_t>& supported = g_GlobalSetting.SupportWriter;
        // 4 is the id that OnOK stores for the KVD5 writer; it is offered only when the settings
        // list it as supported.
        if (style == 1 && std::find(supported.begin(), supported.end(), 4) != supported.end()) {
            Add(kKVD5Writer, "KVD5 Series - KVD5 Writer\n");
        }
    }

    int selection = -1;
    switch (g_GlobalSetting.WriterId) {
    case 2:
        // At most one of these captions is in the list, so the first hit is the entry for id 2.
        for (const char* caption : {kOTPAndUSBWriter, kOTPWriter, kUSBWriter}) {
            if (selection < 0) {
                selection = Find(caption);
            }
        }
        break;
    case 3:
        selection = Find(kSonavelWriter);
        break;
    case 4:
        selection = style == 1 ? Find(kKVD5Writer) : -1;
        break;
    default:
        // The ICP writer is added first, so index 0 stands for it.
        selection = 0;
        break;
    }
    // Nothing found (a tool that went away) falls back to the first item.
    if (selection < 0 && !m_items.empty()) {
        // For example, id 3 without the Sonavel tool finds -1 and selects the ICP writer.
        selection = 0;
    }
    m_nCurSel = m_items.empty() ? -1 : selection;
    m_bChecked = m_bRemember != 0;
}

void CDlgWriterSelect::OnOK() {
    const int style = g_GlobalSetting.UIStyle;
    if (style != 0 && style != 1) {
        return;
    }
    // An index outside the list gives an empty text, which matches no caption below and so leaves
    // WriterId as it was.
    const std::string text =
        m_nCurSel >= 0 && m_nCurSel < static_cast<int>(m_items.size()) ? m_items[m_nCurSel] : std::string();
    const auto is = [&](const char* caption) { return ::strcasecmp(text.c_str(), caption) == 0; };
    if (is(kICPWriter)) {
        g_GlobalSetting.WriterId = 1;
    } else if (is(kOTPAndUSBWriter) || is(kOTPWriter) || is(kUSBWriter)) {
        g_GlobalSetting.WriterId = 2;
    } else if (is(kSonavelWriter)) {
        g_GlobalSetting.WriterId = 3;
    } else if (is(kKVD5Writer)) {
        g_GlobalSetting.WriterId = 4;
    }
    // The box is taken over even when no caption matched.
    m_bRemember = m_bChecked ? 1 : 0;
}
