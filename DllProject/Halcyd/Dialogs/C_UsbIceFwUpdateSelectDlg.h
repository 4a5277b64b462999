// The choice of USB speed for the box's firmware update, without its window: radio 1057 + the
// stored index is checked on open, OK stores the checked radio.
#pragma once

class C_UsbIceFwUpdateSelectDlg {
public:
    static constexpr int kTemplate = 212;
    static constexpr const char* kCaption = "USB ICE F/W Update Select Dialog";
    static constexpr int kFirstRadio = 1057;
    static constexpr const char* kChoices[2] = {"USB 1.1 (full speed)", "USB 2.0 (high speed)"};

    int CheckedRadioOnOpen() const { return kFirstRadio + m_selection; }
    void OnOK(int checkedRadio) { m_selection = checkedRadio - kFirstRadio; }
    int Selection() const { return m_selection; }
    void SetSelection(int selection) { m_selection = selection; }

private:
    int m_selection = 0;
};
