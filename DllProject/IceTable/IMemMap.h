// Where an entry's value lies in the memory image.
#pragma once

#include <cstdint>

class IMemMap {
public:
    // The 32 bits at the mapped place (from the bit shift on); 0 past the image.
    virtual uint32_t Read() = 0;
    // The same from the previous image; 0 while the list has no shadow.
    virtual uint32_t ReadPrevious() = 0;
    virtual int GetPage() = 0;
    virtual int GetAddress() = 0;
    virtual int GetSize() = 0;
    virtual int GetCount() = 0;
    virtual int GetShift() = 0;
    virtual uint8_t* GetDataPointer() = 0;
    virtual int GetOffset() = 0;
    virtual void SetPage(int page) = 0;
    virtual void SetAddress(int address) = 0;
    virtual void SetSize(int size) = 0;
    virtual void SetCount(int count) = 0;
    virtual void SetOffset(int offset) = 0;
    virtual void SetShift(int shift) = 0;

protected:
    ~IMemMap() = default;
};
