// One named table and its entries.
#pragma once

#include "IceTable/IIceTabBase.h"

#include <cstdint>
#include <vector>

class C_IceTableList;
class C_TableEntryBase;
class CIceByteReader;
class CIceByteWriter;
class IIceAccess;
class IIceTableList;

class C_IceTabBase : public IIceTabBase {
public:
    static constexpr int kNameSize = 40;

    C_IceTabBase(int type, const char* name, int baseId, int shown);
    C_IceTabBase(const C_IceTabBase&) = delete;
    C_IceTabBase& operator=(const C_IceTabBase&) = delete;
    // The derived tables free their entries.
    virtual ~C_IceTabBase() = default;

    int GetCount() override { return static_cast<int>(m_entries.size()); }
    POSITION GetHeadPosition() override;
    POSITION FindIndex(int n) override;
    ITableEntryBase* GetNext(POSITION& position) override;
    ITableEntryBase* GetAt(POSITION position) override;
    int GetType() override { return m_type; }
    void GetName(char* dst) override;
    int GetBaseId() override { return m_baseId; }
    int GetParam1() override { return m_param1; }
    int IsShown() override { return m_shown != 0 ? 1 : 0; }
    int SetShown(int shown) override { return m_shown = shown != 0 ? 1 : 0; }

    // The body after the type word.
    virtual void Load(C_IceTableList& list, CIceByteReader& in);
    // The whole record, type word first.
    virtual void Save(IIceTableList& list, CIceByteWriter& out);
    virtual int GetParam2() { return m_param2; }
    virtual int GetParam3() { return m_param3; }
    virtual C_TableEntryBase* FindEntryByName(const char* name);
    virtual C_TableEntryBase* FindEntryById(uint32_t id);

    // Loads the type-2 entry holding `address` of `page`; 1 when there is none.
    int LoadEntry(int page, uint32_t address, IIceAccess* access);
    // The first entry whose map is of `page` and holds `address`, or null.
    C_TableEntryBase* FindMemoryEntry(int page, uint32_t address);
    void SetContext(IIceTableList* list, IIceAccess* access);
    void InvalidateEntries();

    // Takes the entry over.
    void Append(C_TableEntryBase* entry) { m_entries.push_back(entry); }
    C_TableEntryBase* EntryAt(int index) const;
    // Puts `entry` in place of the one at `index` and hands that one back.
    C_TableEntryBase* Replace(int index, C_TableEntryBase* entry);
    const char* Name() const { return m_name; }

protected:
    // Ends one entry as this table's kind does.
    virtual void FreeEntry(C_TableEntryBase* entry) = 0;
    void FreeEntries();

    std::vector<C_TableEntryBase*> m_entries;

private:
    void LoadWatchEntry(C_IceTableList& list, CIceByteReader& in);
    void LoadEntryRecord(C_IceTableList& list, CIceByteReader& in);

    int m_type;
    char m_name[kNameSize + 1] = {};
    int m_baseId;
    int m_param1 = 0;
    int m_param2 = 512;
    int m_param3 = 0;
    int m_param4 = 1;
    int m_shown;
};
