// An INI text file read whole into memory: sections in file order, each with a table of labels.
//
// Text rules: a line is read whole, however long, and a CR before its line feed is dropped; ';'
// starts a comment anywhere (no quoting); blanks, tabs and line feeds around a line are dropped;
// "[name]" opens a section (all leading '[' and the final run of ']' stripped) and selects an
// existing one of that name in any case; "label = value" stores a value, the last one of a label
// winning; other lines and key lines before the first section are ignored. Labels are one label
// whatever their case (the first spelling is kept). Files are written with CRLF.
//
// A file the file cipher recognises is deciphered into a private temporary copy that is read and
// removed at once; such content is never written back as plain text (Save refuses).
//
// Values that hold paths are stored as "relative,absolute" (relative to the INI file's folder) and
// read back by path type (see PathHelpers.h): 0 the text as it is; else the first field resolved
// against the file's folder, then the second; types 5 and 6 fail when neither passes its check.
//
// The object keeps the last error (code and the names involved); GetErrorText words it. One thread
// at a time: GetString and GetStringList hand out buffers that their next call overwrites.
//
// A file is read whole into a buffer of the loading thread's, which the thread keeps for its next
// load when it is no larger than 4 MiB (so that loads do not keep taking and giving back a block the
// size of the file); a section's label table takes memory for the labels it holds.
#pragma once

#include "Common/FileIO/C_IniSymbolTab.h"
#include "Common/FileIO/I_CUIniFile.h"
#include "Common/Lists/C_CUStringList.h"
#include "Common/Strings/C_CUString.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class C_CUIniFile : public I_CUIniFile {
public:
    // Error codes; any other code words the stored text (kErrorOther is ours).
    static constexpr int kErrorNone = 0;
    static constexpr int kErrorSection = 1;
    static constexpr int kErrorLabel = 2;
    static constexpr int kErrorNoFile = 3;
    static constexpr int kErrorNoFolder = 4;
    static constexpr int kErrorOther = -1;

    // The pass phrase the settings and chip files are enciphered with.
    static constexpr const char* kPassPhrase = "QRM40723";

    C_CUIniFile();
    // Stores the path (a null path is empty); reads nothing.
    explicit C_CUIniFile(const char* path);
    C_CUIniFile(const C_CUIniFile&) = delete;
    C_CUIniFile& operator=(const C_CUIniFile&) = delete;

    // Slots of I_CUIniFile, in its order.
    const char* GetFileName() const override;
    // The value copied into a buffer valid until the next GetString, or null (error code set). A
    // missing section is also shown in `msgMode`; a missing label is not.
    const char* GetString(const char* section, const char* label, int pathType, int msgMode) override;
    // The values of label1, label2, ... up to the first missing one, in a list owned by the object
    // (emptied first, never null). An entry that fails its path check is shown in `msgMode` and
    // skipped.
    C_CUStringList* GetStringList(const char* section, const char* label, int pathType, int msgMode) override;
    // The leading decimal number of the value (clamped to int), or the default when it is absent.
    int GetInt(const char* section, const char* label, int defaultValue) override;
    // The leading number of the value read in the "C" locale, or the default when it is absent.
    double GetDouble(const char* section, const char* label, double defaultValue) override;
    // Sets a value, appending a missing section when `create` is set (else error 1) and a missing
    // label likewise (else error 2). `relative`: store "relative,absolute" for a path. A null value
    // is the empty text. Names and values may not hold CR or LF (they would turn into lines of
    // their own on the next read): refused with kErrorOther. 1 or 0.
    int SetString(const char* section, const char* label, const char* value, int create, int relative,
                  int spare) override;
    // Sets label1.. from the list, then clears the numbered labels after them up to the first
    // missing one. 1, or 0 at the first value that could not be set.
    int SetStringList(const char* section, const char* label, C_CUStringList* list, int create, int relative,
                      int spare) override;
    int SetInt(const char* section, const char* label, int value, int create) override;
    // Written with "%e" in the "C" locale.
    int SetDouble(const char* section, const char* label, double value, int create) override;
    int GetLastError() const override;
    const char* GetErrorText() override;
    int GetSectionCount() const override;
    // Null outside 0..count-1.
    const char* GetSectionName(int index) const override;
    // Clears the value (the label then reads as empty and is left out by Save). 1 when found.
    int RemoveLabel(const char* section, const char* label) override;
    // 1 when the section was found and removed; later sections move up by one.
    int RemoveSection(const char* name) override;
    // Label `index` of the section in table order (as Save writes them), or null.
    const char* GetLabelName(const char* section, int index) override;
    // The section's index in any case, or -1 (error 1).
    int FindSection(const char* name) override;
    // Deletes the object, which must have been made with new.
    void Release() override;
    virtual ~C_CUIniFile();

    // Replaces the stored path (null is empty); reads nothing.
    void SetFileName(const char* path);
    // LoadFile of the stored path.
    bool Load();
    // Reads the file into the object, merging with what is there. False when the file cannot be
    // read or deciphered (the object unchanged; GetErrorText says what failed).
    bool LoadFile(const char* path);
    // Parses INI text into the object, merging with what is there (what LoadFile does with a
    // file's bytes).
    void LoadFromMemory(std::string_view text);
    // Writes the object to the stored path: a temporary file beside it, renamed over it only when
    // every write succeeded. False when it could not be written, and always after a deciphered load.
    bool Save();
    // The text Save writes.
    std::string SaveToMemory();

    // Label count of the section, or -1 when it is missing.
    int GetLabelCount(const char* section);
    // The entry of the label in section `index`, or null (error 1 for an index outside the
    // sections, 2 for a missing label).
    sIniLabel* FindLabel(int index, const char* label);
    // The lookup behind the Get operations; `out` is emptied first.
    bool ReadValue(const char* section, const char* label, C_CUString* out, int pathType, int msgMode);
    // Sets a value in section `index`; see SetString.
    bool SetValue(int index, const char* label, const char* value, int create, int relative);
    // Index of the section of that name, appended empty when there is none; -1 for a name with CR
    // or LF.
    int AddSection(const char* name);

private:
    struct sSection {
        C_CUString name;
        C_IniSymbolTab labels;
        int position = 0;
    };

    // Section names in any case: hashed and compared with ASCII letters folded.
    struct FoldedNameHash {
        size_t operator()(std::string_view name) const;
    };
    struct FoldedNameEqual {
        bool operator()(std::string_view left, std::string_view right) const;
    };

    void SetError(int code, const char* section, const char* label, const char* value = nullptr);
    void SetErrorText(int code, std::string text);
    sSection* SectionByName(const char* name) const;
    sSection* SectionByName(std::string_view name) const;
    void StoreLine(std::string_view line, int& current);
    int AppendSection(std::string_view name);

    int m_errorCode = kErrorNone;
    C_CUString m_errorText;
    C_CUString m_errorSection;
    C_CUString m_errorLabel;
    C_CUString m_errorValue;
    C_CUString m_path;
    std::vector<std::unique_ptr<sSection>> m_sections;
    // Each section's own name (a view of its text) -> the section.
    std::unordered_map<std::string_view, sSection*, FoldedNameHash, FoldedNameEqual> m_sectionIndex;
    C_CUString m_value;
    C_CUStringList m_list;
    int m_deciphered = 0;
    C_CUString m_tempPath;
};
