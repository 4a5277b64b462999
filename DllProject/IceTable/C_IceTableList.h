// The emulator table list: the tables in order, the memory image they map into and its shadow.
#pragma once

#include "IceTable/IIceTableList.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CIceByteWriter;
class C_CUIniFile;
class C_IceTabBase;
class C_TableEntryBase;
class IIceAccess;

class C_IceTableList : public IIceTableList {
public:
    // The largest image a list may ask for: the one the builder makes.
    static constexpr int kMaxImageSize = 0x4400010;
    // The smallest entry record of an item table (kind word and body without map).
    static constexpr uint64_t kMinEntryRecord = 4 + 381;
    static constexpr uint64_t kTableRecordHeader = 72;

    C_IceTableList();
    C_IceTableList(const C_IceTableList&) = delete;
    C_IceTableList& operator=(const C_IceTableList&) = delete;
    // Watch tables go first, so that the items they share end with the tables that own them.
    virtual ~C_IceTableList();

    POSITION GetHeadPosition() override;
    POSITION FindIndex(int n) override;
    IIceTabBase* GetNext(POSITION& position) override;
    IIceTabBase* GetAt(POSITION position) override;
    IIceTabBase* FindTableByAddress(uint32_t id) override;
    ITableEntryBase* FindEntryByAddress(uint32_t id) override;
    uint8_t* GetImage() override { return m_image.get(); }
    ITableEntryBase* FindEntryByName(const char* name) override;
    ITableEntryBase* FindMemoryEntry(int page, uint32_t address, uint32_t tableBase) override;
    ITableEntryBase* GetMemoryEntry(int tableIndex, int entryIndex) override;
    void SnapshotImage() override;
    intptr_t GetShadowOffset() override;
    void CreateShadow() override;

    // A zeroed image of `size` bytes (none when it cannot be had).
    void AllocateImage(int size);
    int GetImageSize() const { return m_imageSize; }
    void SetIceAccess(IIceAccess* access);
    int LoadMemoryEntry(int page, uint32_t address, uint32_t tableBase);
    void InvalidateMemory();
    // Replaces watch entries named in section "Symbol_Alias" of `ini` by the entries they stand for.
    void ResolveSymbolAliases(C_CUIniFile* ini);

    // Takes the table over.
    void Append(C_IceTabBase* table);
    int GetTableCount() const { return static_cast<int>(m_tables.size()); }
    C_IceTabBase* TableAt(int index) const;
    C_IceTabBase* FindTable(uint32_t id);

    // The serialised list: header, then every table in order.
    std::vector<uint8_t> Save();
    // The same into `bytes`, reusing its storage: for callers that save again and again.
    void SaveTo(std::vector<uint8_t>& bytes);
    // Reads a serialised list; a broken bound throws C_IceFormatError (nothing built is kept).
    static std::unique_ptr<C_IceTableList> Read(std::span<const uint8_t> bytes);

    // The shadow of the list whose image starts at `image`, or null: one list at a time has one.
    static const uint8_t* ShadowOf(const uint8_t* image);

private:
    // The image is mapped on its own between two inaccessible pages: the builder's is 68 MB, mostly
    // never touched, so it comes as zero pages on demand, and a run past either end faults.
    struct ImageMapping {
        size_t mapped; // the whole mapping, guard pages included
        size_t lead;   // from the mapping's start to the image
        size_t size;   // the image itself
        void operator()(uint8_t* image) const;
    };
    using ImagePtr = std::unique_ptr<uint8_t[], ImageMapping>;
    static ImagePtr MapImage(size_t size);
    void Write(CIceByteWriter& out);

    std::vector<C_IceTabBase*> m_tables;
    ImagePtr m_image;
    std::unique_ptr<uint8_t[]> m_shadow;
    int m_imageSize = 0;
    IIceAccess* m_access = nullptr;
};
