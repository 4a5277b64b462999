// One box, one process across a console run's steps: each step opens the online ICP box and lets
// it go again, and between a device check and the programming a run from another session could
// drive the box. While a hold lives the box stays open here, so the steps that reopen it share our
// claim and no other process gets in between.
#pragma once

#include <memory>

class CK210OnlineICPCmd;

class IcpBoxHold {
public:
    IcpBoxHold();
    ~IcpBoxHold();
    IcpBoxHold(const IcpBoxHold&) = delete;
    IcpBoxHold& operator=(const IcpBoxHold&) = delete;

    // The box is there but cannot be had (another process has it, or it cannot be driven); the
    // box's own "Error: " line was printed. No box at all is no refusal: the run may go another
    // road.
    bool Refused() const { return m_refused; }

private:
    std::unique_ptr<CK210OnlineICPCmd> m_box;
    bool m_refused = false;
};
