// One item of a property database in INI files: see I_ItemProperty for the value conventions.
//
// Every answer is cached per label for the item's lifetime (a value changed in the file later is
// not seen). A label that the item's own section lacks is asked of its "ISA" items in the order
// they are named, depth first; the walk visits each section once, so a cycle (a section naming
// itself, A naming B naming A) or a section reached twice just counts as absent there. Walks and
// the ending of owned items keep their own lists, so a long chain needs no deep recursion. The items
// an item creates for references and "ISA" entries share its set of files, are held per section
// name (two references to one name give one item) and end with it.
//
// The section name is a text, or a string-resource id of the module (a value not above 0xFFFF).
// One thread at a time.
#pragma once

#include "Common/ChipInfo/C_CUMultiIniFile.h"
#include "Common/ChipInfo/I_ItemProperty.h"
#include "Common/Strings/C_CUString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <set>
#include <string>
#include <vector>

class C_CUIniFile;

class C_ItemProperty final : public I_ItemProperty {
public:
    // Over the INI object GetIniFile gives for `path` (none when it cannot be loaded) and the
    // files its include list names.
    C_ItemProperty(const char* path, const char* section);
    // Over `ini` (not owned; null gives an item without a file, which answers everything as
    // absent) and the files its include list names.
    C_ItemProperty(C_CUIniFile* ini, const char* section);
    // Over `source`, shared with its owner.
    C_ItemProperty(C_CUMultiIniFile* source, const char* section);
    ~C_ItemProperty();
    C_ItemProperty(const C_ItemProperty&) = delete;
    C_ItemProperty& operator=(const C_ItemProperty&) = delete;

    // Deletes the item, which must have been made with new.
    void Release() override;
    // A new item (to Release) over the same main file and section, with empty caches.
    C_ItemProperty* Clone() override;
    // 1 when there is a main file and the section holds a label in one of the set's files.
    int IsLoaded() override;
    const char* GetSectionName() override;
    // 1 when `name` is this item's section name (exact bytes) or one of its "ISA" items' names,
    // at any depth. A null name throws C_HResultException(E_FAIL).
    int IsA(const char* name) override;
    // The items of a "{...}" value cut at commas (runs of commas count as one) and trimmed; a
    // piece of blanks is an empty item. Null with count 0 when there is none.
    const char** GetStringList(const char* label, int* count) override;
    // The value, from this item's section or else its "ISA" items; null when absent.
    const char* GetString(const char* label) override;
    // Per list item: 0 for "0" or "false" in any case, else 1.
    int* GetBoolList(const char* label, int* count) override;
    // 0 when absent or empty, "0", or "FALSE" in any case; any other text is 1.
    int GetBool(const char* label) override;
    // The list items that are numbers (ParseNumber: decimal, "0x"/"h" hexadecimal, "b" binary).
    int* GetIntList(const char* label, int* count) override;
    // -1 when absent or empty; else the number (what ParseNumber leaves for a text that is none).
    int GetInt(const char* label) override;
    // The items named "[Name]" in a "{...}" value (separated by blanks, commas or tabs).
    C_ItemProperty** GetItemArray(const char* label, int* count) override;
    // The item a "[Name]" value names, else the empty item; never null.
    C_ItemProperty* GetItem(const char* label) override;
    // As GetBool; `present` (may be null) is 1 when the value is a non-empty text.
    int GetBoolEx(const char* label, int* present) override;
    // As GetInt; `ok` (may be null) is 0 when absent or empty, else whether the text is a number.
    int GetIntEx(const char* label, int* ok) override;

    // The main file of the item's own set; null for an item that shares its owner's.
    virtual C_CUIniFile* GetIniFile();
    // GetString.
    virtual const char* GetValue(const char* label);

private:
    struct Release_ {
        void operator()(C_ItemProperty* item) const { item->Release(); }
    };
    using OwnedItem = std::unique_ptr<C_ItemProperty, Release_>;
    // Folded names of the sections a walk has asked.
    using Walk = std::set<std::string>;
    struct IsaEntry {
        std::string name;
        C_ItemProperty* item;
    };
    // The caches hold what the item answered until it ends and never drop an entry, so they take
    // their memory from an arena of the item's: blocks handed out in order, a block per dozens of
    // entries rather than an allocation per label, all given back when the item ends. The blocks
    // are of one size below the C library's large-request size (1 KiB), whose many-of-a-kind
    // requests the library serves from exact-size lists; a request too large for a block gets one
    // of its own.
    class Arena final : public std::pmr::memory_resource {
    public:
        Arena() = default;
        ~Arena() override;
        Arena(const Arena&) = delete;
        Arena& operator=(const Arena&) = delete;

    private:
        struct Block {
            Block* next;
        };
        static constexpr size_t kBlockBytes = 992; // with the header; the library adds 8
        static constexpr size_t kOwnBlockAbove = 240;

        void* do_allocate(size_t bytes, size_t alignment) override;
        void do_deallocate(void*, size_t, size_t) override {}
        bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
            return this == &other;
        }
        // A block of `bytes` after its header, linked in (throws std::bad_alloc).
        char* NewBlock(size_t bytes);

        Block* m_blocks = nullptr;
        char* m_next = nullptr; // the current block's first free byte
        char* m_end = nullptr;
    };
    // Keyed by the bytes of a name copied into the arena.
    template <class Value> using Cache = std::pmr::map<std::string_view, Value, std::less<>>;
    // A list handed out: `count` items at `data`, in the arena.
    template <class T> struct List {
        T* data = nullptr;
        int count = 0;
    };
    // What the list getters worked out for one label, each when first asked.
    struct Lists {
        List<const char*> strings; // each a NUL-ended text in the arena
        List<int> numbers;
        List<int> flags;
        List<C_ItemProperty*> items;
        bool hasStrings = false;
        bool hasNumbers = false;
        bool hasFlags = false;
        bool hasItems = false;
    };
    // What the item answered for one label (exact bytes), in the arena, followed there by the
    // label's NUL-ended text. One table of them, chained by hash, serves every getter.
    struct Answer {
        Answer* next;
        const char* value;    // the own section's value, once found (not found: asked again)
        C_ItemProperty* item; // GetItem's answer, once asked (never null then)
        Lists* lists;         // made when a list getter first asks
        uint32_t hash;
        uint32_t labelSize;
        std::string_view Label() const { return {reinterpret_cast<const char*>(this + 1), labelSize}; }
    };
    static constexpr size_t kFirstAnswerBuckets = 16;

    bool HasFile() { return m_source->GetIniFile() != nullptr; }
    void ReadIsa();
    C_ItemProperty* OwnedItemFor(const std::string& section);
    // The value of the item's own section (cached), or null.
    const char* OwnValue(const char* label);
    // Moves the items this one owns to `pending`.
    void TakeOwnedItems(std::vector<OwnedItem>& pending);
    // The label's answers, made empty on first use.
    Answer& AnswerOf(std::string_view label);
    Lists& ListsOf(const char* label);
    const List<const char*>& StringsOf(const char* label);
    // Room for `count` objects of T in the arena (none for 0).
    template <class T> T* Allocate(size_t count);
    // A NUL-ended copy of the text in the arena.
    std::string_view Keep(std::string_view text);
    // What a list getter hands out: the items, or null when there are none.
    template <class T> static T* ListResult(const List<T>& list, int* count);

    // First, so that it outlives every cache.
    Arena m_memory;
    Answer** m_answers = nullptr; // chain heads, a power of two of them (in the arena)
    size_t m_answerBuckets = 0;
    size_t m_answerCount = 0;
    Cache<OwnedItem> m_ownedItems{&m_memory};
    std::vector<IsaEntry> m_isaItems;
    bool m_isaRead = false;
    OwnedItem m_emptyItem;
    C_CUString m_section;
    C_CUMultiIniFile m_embedded;
    C_CUMultiIniFile* m_source;
};
