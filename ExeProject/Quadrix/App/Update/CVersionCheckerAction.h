// What the update notice asks of the checker when the user answers it.
#pragma once

class CVersionCheckerAction {
public:
    // Yes: download, unpack and prepare the installers.
    virtual void RequestUpdate() = 0;
    // No: ask again a day later.
    virtual void RemindLater() = 0;
    virtual ~CVersionCheckerAction() = default;
};
