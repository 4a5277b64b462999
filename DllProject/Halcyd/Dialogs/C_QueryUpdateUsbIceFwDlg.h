// The question whether to update the USB box's firmware, without its window: two check states
// kept for the life of the library (one instance, made on first use).
#pragma once

class C_QueryUpdateUsbIceFwDlg {
public:
    static constexpr int kTemplate = 213;
    static constexpr const char* kCaption = "Query Update USB ICE F/W Dialog";

    static C_QueryUpdateUsbIceFwDlg& Instance();

    // The boxes 1058 and 1059 as opening loads them.
    void OnInitDialog(bool& update, bool& showNextTime) const {
        update = m_update;
        showNextTime = m_showNextTime;
    }
    // OK reads the boxes back.
    void OnOK(bool update, bool showNextTime) {
        m_update = update;
        m_showNextTime = showNextTime;
    }

    bool Update() const { return m_update; }
    bool ShowNextTime() const { return m_showNextTime; }

private:
    bool m_update = false;
    bool m_showNextTime = true;
};
