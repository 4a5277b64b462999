// One entry of a table: a physical block, a memory page or an item.
#pragma once

#include "IceTable/IceTableTypes.h"

#include <cstdint>

class IIceAccess;
class IMemMap;

class ITableEntryBase {
public:
    // QueryPart codes.
    static constexpr int kPartChildren = 1; // the I_CUList<ITableEntryBase> of the children
    static constexpr int kPartInfoItem = 2; // the I_IceInfoItem part

    virtual IMemMap* GetMemMap() = 0;
    virtual int GetKind() = 0;
    virtual int GetId() = 0;
    // Copies 256 name bytes and terminates dst[256].
    virtual void GetName(char* dst) = 0;
    virtual int GetAttribute() = 0;
    virtual int GetUnit() = 0;
    virtual int GetAddress() = 0;
    virtual int GetCount() = 0;
    virtual int GetAccess() = 0;
    virtual uint32_t GetValue() = 0;
    virtual uint32_t GetPreviousValue() = 0;
    virtual uint8_t* GetData() = 0;
    virtual int SetAddress(int address) = 0;
    virtual void SetData(uint8_t* data) = 0;
    virtual void SetMapSize(int size) = 0;
    virtual int GetEnabled() = 0;
    virtual int SetEnabled(int enabled) = 0;
    virtual int Load(IIceAccess* access) = 0;
    virtual int QueryPart(int what, void** out) = 0;
    virtual int SetAccess(int access) = 0;
    virtual void SetRange(int minValue, int maxValue) = 0;
    virtual int SetUserWord(int word) = 0;
    virtual int GetUserWord() = 0;
    virtual int IsAlias() = 0;
    // Copies 256 alias bytes and terminates dst[256].
    virtual void GetAlias(char* dst) = 0;

protected:
    ~ITableEntryBase() = default;
};
