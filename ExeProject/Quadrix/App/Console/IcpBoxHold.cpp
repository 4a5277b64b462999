/*
 * Opens the box on construction, closes it on destruction and remembers only whether the open was
 * refused.
 */
#include "App/Console/IcpBoxHold.h"

#include "Links/CK210OnlineICPCmd.h"

IcpBoxHold::IcpBoxHold() : m_box(std::make_unique<CK210OnlineICPCmd>()) {
    const int opened = m_box->OpenDevice();
    m_refused = opened == CScsiDiskLink::kRequestFailed || opened == CScsiDiskLink::kReplyTooLong;
}

IcpBoxHold::~IcpBoxHold() {
    m_box->CloseDevice();
}
