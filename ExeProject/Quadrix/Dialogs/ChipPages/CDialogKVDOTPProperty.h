// Option page of the KVD one-time-programmable chip (series id 0x900006). It edits nothing: it
// shows the five options that the option word read from the object file holds. A project keeps
// nothing of it, and a pick in its grid changes only the text shown.
#pragma once

#include "Dialogs/ChipPages/CChipPropertyPage.h"

#include <cstdint>

// The option word the page shows; 0 until the page first decodes one.
extern uint32_t g_KVDOTPOptionWord;

class CDialogKVDOTPProperty : public CChipPropertyPage {
public:
    enum EItem { kTrimClock, kWatchdog, kPullHigh, kLvr, kLvrLevel };

    // Builds the grid on the first call; every call shows the word 0xFFFFFFFF.
    void InitializeDialog() override;
    // Only redraws; the items keep their state.
    void EnableConfig(bool enable) override;
    LRESULT OnPropertyChanged(WPARAM wParam, LPARAM item) override;

    // Stores the word and shows what it holds. While the LVR is off (bit 2 clear) the LVR level
    // keeps what it showed.
    void UpdateConfigProperties(uint32_t word);
};
