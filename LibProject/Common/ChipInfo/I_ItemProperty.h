// One named item of a property database kept in INI files (a chip of ChipProperty.cfg, an SFR
// item of ChipSFR.cfg): an item is a section, its properties are the section's labels.
//
// Value conventions: a list is written in braces ("{a, b, c}"), a reference to another item is its
// section name in brackets ("[Name]"), and the label "ISA" names the items this one inherits from.
// Absence is told by results only: null texts and arrays with a count of 0, -1 for integers, 0 for
// booleans and the empty item (IsLoaded 0) for references. Everything handed out stays valid
// until the item ends. No destructor slot: items made with new end through Release.
#pragma once

class C_ItemProperty;

class I_ItemProperty {
public:
    virtual void Release() = 0;
    virtual C_ItemProperty* Clone() = 0;
    virtual int IsLoaded() = 0;
    virtual const char* GetSectionName() = 0;
    virtual int IsA(const char* name) = 0;
    virtual const char** GetStringList(const char* label, int* count) = 0;
    virtual const char* GetString(const char* label) = 0;
    virtual int* GetBoolList(const char* label, int* count) = 0;
    virtual int GetBool(const char* label) = 0;
    virtual int* GetIntList(const char* label, int* count) = 0;
    virtual int GetInt(const char* label) = 0;
    virtual C_ItemProperty** GetItemArray(const char* label, int* count) = 0;
    virtual C_ItemProperty* GetItem(const char* label) = 0;
    virtual int GetBoolEx(const char* label, int* present) = 0;
    virtual int GetIntEx(const char* label, int* ok) = 0;

protected:
    ~I_ItemProperty() = default;
};
