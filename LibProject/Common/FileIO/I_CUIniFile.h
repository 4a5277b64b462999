// The INI file interface: typed reads, in-memory edits and the last error of one INI text file.
// No destructor slot: objects end through Release.
#pragma once

// Callers address a value by section and label, or walk the names by index. All operations are
// pure virtual, so the behaviour comes from the implementing class. The order of the declarations
// fixes the vtable slots: when a method is inserted, moved or removed, everything built against
// this interface has to be rebuilt.
class C_CUStringList;

class I_CUIniFile {
public:
    virtual const char* GetFileName() const = 0;
    virtual const char* GetString(const char* section, const char* label, int pathType, int msgMode) = 0;
    virtual C_CUStringList* GetStringList(const char* section, const char* label, int pathType,
                                          int msgMode) = 0;
    virtual int GetInt(const char* section, const char* label, int defaultValue) = 0;
    virtual double GetDouble(const char* section, const char* label, double defaultValue) = 0;
    virtual int SetString(const char* section, const char* label, const char* value, int create, int relative,
                          int spare) = 0;
    virtual int SetStringList(const char* section, const char* label, C_CUStringList* list, int create,
                              int relative, int spare) = 0;
    virtual int SetInt(const char* section, const char* label, int value, int create) = 0;
    virtual int SetDouble(const char* section, const char* label, double value, int create) = 0;
    virtual int GetLastError() const = 0;
    virtual const char* GetErrorText() = 0;
    virtual int GetSectionCount() const = 0;
    virtual const char* GetSectionName(int index) const = 0;
    virtual int RemoveLabel(const char* section, const char* label) = 0;
    virtual int RemoveSection(const char* name) = 0;
    virtual const char* GetLabelName(const char* section, int index) = 0;
    virtual int FindSection(const char* name) = 0;
    virtual void Release() = 0;

protected:
    // Protected and non-virtual: `delete` on an I_CUIniFile pointer does not compile, which leaves
    // Release as the way to end an object held through the interface.
    ~I_CUIniFile() = default;
};
