// The main window the emulator binding hands the driver: it answers the driver's questions through
// the program's prompt on whatever thread asks, and drops every other message (nothing on Linux
// shows a library's window).
#pragma once

#include "Platform/MessageTarget.h"

class CIceHostWindow final : public platform::IMessageTarget {
public:
    bool Post(platform::Message message) override;
    LRESULT Send(const platform::Message& message) override;
};
