// A main INI file joined with the INI files its include list names, so that one property
// database can be spread over several files.
//
// The include list is the label "FileList" of the section "ItemPropInclude": braces around names
// separated by blanks, commas or tabs ("{Family.cfg, Extra.cfg}"), relative to the main file's
// folder (to the module's folder when the main file's path is itself relative). Each included
// file may name further files. Lookups ask the included files first, in list order and depth
// first, and the main file last, so a value in an included file hides the main file's.
//
// A file already joined anywhere in the set is joined again where it is named but its own include
// list is not followed a second time; that ends cycles. Files are compared by the folded key of
// C_IniFileCache (the same file whatever the spelling of its case, "." or ".."). The list is read
// once, at the first query. The INI objects come from GetIniFile and are owned there, never here.
// A missing section, a list without braces and a file that cannot be loaded just mean fewer files.
#pragma once

#include <memory>
#include <string>
#include <vector>

class C_CUIniFile;

class C_CUMultiIniFile final {
public:
    using VisitedList = std::vector<std::string>;

    C_CUMultiIniFile() = default;
    ~C_CUMultiIniFile();
    C_CUMultiIniFile(const C_CUMultiIniFile&) = delete;
    C_CUMultiIniFile& operator=(const C_CUMultiIniFile&) = delete;

    // Sets the main file (not owned). 1.
    virtual int SetIniFile(C_CUIniFile* ini);
    // The main file, or null.
    virtual C_CUIniFile* GetIniFile();
    // The first value found for the label, or null. Valid until the file that answered changes:
    // copy it.
    virtual const char* GetString(const char* section, const char* label);
    // A first label of the section in the first file of the set that has one, or null: tells that
    // the section exists and holds a label. The second argument has no effect.
    virtual const char* GetFirstLabel(const char* section, int spare = 0);

    // Reads the include list once; 1 when at least one included file was joined. Without a main
    // file the list is left unread, to be read once one is set.
    int LoadIncludes();
    // True when the file was not yet in the set's visited list and has been added.
    bool AddVisited(const char* path);
    // Makes the set share another set's visited list (which must outlive it). 1.
    int SetVisitedList(VisitedList* list);

private:
    VisitedList& Visited() { return m_visited != nullptr ? *m_visited : m_ownVisited; }
    // The label's value in the main file, as GetString of the file with the path type 0 reads it.
    const char* MainValue(const char* section, const char* label);

    int m_evaluated = 0;
    int m_includeResult = 0;
    std::vector<std::unique_ptr<C_CUMultiIniFile>> m_includes;
    C_CUIniFile* m_mainFile = nullptr;
    VisitedList* m_visited = nullptr;
    VisitedList m_ownVisited;
    // The main file's section last asked and its index (-1: none).
    std::string m_sectionName;
    int m_sectionIndex = -1;
};
