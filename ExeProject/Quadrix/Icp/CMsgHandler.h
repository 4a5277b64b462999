// The progress sink the ICP page hands the emulator driver. The page reports its own progress
// around each driver call, so the sink takes the driver's texts and fractions and drops them.
#pragma once

#include "I_WIce.h"

class CDialogWriterForK210Tessaron;

class CMsgHandler final : public I_MsgHandler {
public:
    int32_t OnMessage(const char* text) override;
    int32_t OnProgress(double fraction) override;
    // The sink lives in its page; the driver never calls this.
    void Destroy() override { delete this; }

    CDialogWriterForK210Tessaron* m_pMsgOwner = nullptr;
};
