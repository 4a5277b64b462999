// One named table of the list.
#pragma once

#include "IceTable/IceTableTypes.h"

class ITableEntryBase;

class IIceTabBase {
public:
    virtual int GetCount() = 0;
    virtual POSITION GetHeadPosition() = 0;
    virtual POSITION FindIndex(int n) = 0;
    // Null position: std::invalid_argument.
    virtual ITableEntryBase* GetNext(POSITION& position) = 0;
    virtual ITableEntryBase* GetAt(POSITION position) = 0;
    virtual int GetType() = 0;
    // Copies the 40 name bytes.
    virtual void GetName(char* dst) = 0;
    virtual int GetBaseId() = 0;
    virtual int GetParam1() = 0;
    virtual int IsShown() = 0;
    virtual int SetShown(int shown) = 0;

protected:
    ~IIceTabBase() = default;
};
