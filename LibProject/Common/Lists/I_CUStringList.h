// The string-list interface the text helpers work on. No destructor slot: the holder of the
// concrete list ends it.
#pragma once

class I_CUStringList {
public:
    virtual int GetCount() const = 0;
    // Cursor before the first string.
    virtual void Reset() = 0;
    // Cursor past the last string.
    virtual void ToEnd() = 0;
    // Text of the next string (the cursor moves onto it), or null at the end.
    virtual const char* Next() = 0;
    // Text of the previous string (the cursor moves onto it), or null at the start.
    virtual const char* Prev() = 0;
    // Null when `index` is negative or not below the count.
    virtual const char* GetAt(int index) const = 0;
    // Appends a copy of `text` (null counts as the empty text); returns 1.
    virtual int Add(const char* text) = 0;
    // Appends every text of `other` in order (its cursor is reset and moved); null adds nothing.
    virtual void AddList(I_CUStringList* other) = 0;

protected:
    ~I_CUStringList() = default;
};
