// What every entry has: name and alias, id, limits, unit and count, the map into the image and
// the context (list and box access) it works in. Entries are deleted through this class.
#pragma once

#include "IceTable/ITableEntryBase.h"

#include <cstdint>

class C_IceTableList;
class C_MemMap;
class C_PhyMemBlk;
class CIceByteReader;
class CIceByteWriter;
class IIceTableList;

class C_TableEntryBase : public ITableEntryBase {
public:
    static constexpr int kNameSize = 256;

    C_TableEntryBase(int kind, const char* name, int id, int access, int unit, int count, int enabled,
                     int address);
    // An empty entry for the reader to fill.
    explicit C_TableEntryBase(int kind);
    // Shares the source's map and context, owns no map; the alias is the source's name.
    C_TableEntryBase(const C_TableEntryBase& source);
    C_TableEntryBase& operator=(const C_TableEntryBase&) = delete;
    virtual ~C_TableEntryBase();

    IMemMap* GetMemMap() override;
    int GetKind() override { return m_kind; }
    int GetId() override { return m_id; }
    void GetName(char* dst) override;
    int GetAttribute() override { return m_attribute; }
    int GetUnit() override { return m_unit; }
    int GetAddress() override { return m_address; }
    int GetCount() override { return m_count; }
    int GetAccess() override { return m_access; }
    uint32_t GetValue() override { return 0; }
    uint32_t GetPreviousValue() override { return 0; }
    uint8_t* GetData() override { return nullptr; }
    int SetAddress(int address) override { return m_address = address; }
    void SetData(uint8_t*) override {}
    void SetMapSize(int size) override;
    int GetEnabled() override { return m_enabled; }
    int SetEnabled(int enabled) override { return m_enabled = enabled; }
    int Load(IIceAccess*) override { return 1; }
    int QueryPart(int what, void** out) override;
    int SetAccess(int access) override { return m_access = access; }
    void SetRange(int minValue, int maxValue) override;
    int SetUserWord(int word) override { return m_userWord = word; }
    int GetUserWord() override { return m_userWord; }
    int IsAlias() override { return m_isAlias; }
    void GetAlias(char* dst) override;

    // Replaces the map by a new one (count = the entry's count) that this entry owns.
    virtual void CreateMemMap(int page, int address, int size, C_PhyMemBlk* block, int offset, int shift);
    virtual void GetInfo(sTableEntryInfo* info);
    // The body after the kind word; bounds broken throw C_IceFormatError.
    virtual void Load(C_IceTableList& list, CIceByteReader& in);
    // The whole record, kind word first.
    virtual void Save(IIceTableList& list, CIceByteWriter& out);
    virtual int SetAttribute(int attribute) { return m_attribute = attribute; }
    virtual int GetMinValue() { return m_minValue; }
    virtual int GetMaxValue() { return m_maxValue; }
    virtual void SetContext(IIceTableList* list, IIceAccess* access);

    // Sends the bytes that fall into this entry's page to the box, one request each, and stores
    // each one the box wrote into the image. Returns how many of `length` did not fit.
    int WriteBytes(int page, int address, const uint8_t* data, int length, IIceAccess* access);
    // The image byte of `address` in this entry's page: 1 with *out set, 0 when it is not here.
    int GetImagePointer(int page, int address, uint8_t** out);

    const char* Name() const { return m_name; }
    void SetAlias(const char* alias, int isAlias);
    IIceTableList* TableList() const { return m_list; }
    IIceAccess* Access() const { return m_iceAccess; }
    C_MemMap* Map() const { return m_map; }

protected:
    // The map element `index` of this entry for `page` and `address`, or -1.
    int64_t ElementIndex(int page, int address) const;

    C_MemMap* m_map = nullptr;
    int m_ownsMap = 1;
    IIceTableList* m_list = nullptr;
    IIceAccess* m_iceAccess = nullptr;
    int m_kind;
    char m_name[kNameSize + 1] = {};
    char m_alias[kNameSize + 1] = {};
    int m_id = 0;
    int m_attribute = 0;
    int m_maxValue = 0;
    int m_minValue = 0;
    int m_access = 0;
    int m_unit = 0;
    int m_count = 0;
    int m_enabled = 0;
    int m_address = 0;
    int m_userWord = 0;
    int m_isAlias = 0;
};
