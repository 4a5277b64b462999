/*
 * Keeps an INI file as an ordered list of sections, each with its own label table, and reads,
 * edits and writes it in that form. Loading takes the whole file, deciphers it through a temporary
 * copy where needed, and stores it line by line. An index finds sections by name through views of
 * the names inside them, so the list, the index and the stored positions must change together.
 * Lookups go from section to label and leave an error code with the names concerned, which
 * GetErrorText turns into a message on request. The path set on the object, not the one given to
 * LoadFile, is the base for relative values, saving and messages.
 */
#include "Common/FileIO/C_CUIniFile.h"

#include "Common/Cipher/C_EncryptNewPC1.h"
#include "Common/FileIO/C_FilePath.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/Lists/C_CUTokenizer.h"
#include "Common/Msg/C_CUMsgHandler.h"
#include "Common/Strings/NumberText.h"
#include "Common/Strings/StringHelpers.h"
#include "Platform/PathBasics.h"
#include "Platform/SafeFileWriter.h"
#include "Platform/UniqueTempFile.h"
#include "Platform/WholeFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace {

constexpr const char* kOpenFailedText = "Unable to open ini file!!";
constexpr const char* kErrorCaption = "Error";
// The line that the missing-section message has always named.
constexpr int kNoSectionLine = 302;

// A line break inside a stored name or value would be read as the start of another line at the
// next load, so the edit methods refuse such text.
bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The blanks that lines and names are trimmed of: blank and tab, and line feed where asked.
bool IsBlank(char ch, bool lineFeed) {
    // A carriage return is no blank here; LoadFromMemory takes off the one that belongs to a line
    // end.
    return ch == ' ' || ch == '\t' || (lineFeed && ch == '\n');
}

// The result is a view into the same characters, even when it is empty. StoreLine relies on that
// to measure how much was cut on the left.
std::string_view TrimLeft(std::string_view text, bool lineFeed = false) {
    size_t first = 0;
    while (first < text.size() && IsBlank(text[first], lineFeed)) {
        ++first;
    }
    return text.substr(first);
}

std::string_view TrimRight(std::string_view text, bool lineFeed = false) {
    size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1], lineFeed)) {
        --end;
    }
    return text.substr(0, end);
}

// Drive and folder of the INI file, the base of its path values.
std::string BaseFolder(const C_CUString& iniPath) {
    // ReadValue and SetValue both take the folder from here, so a relative value is resolved
    // against the folder it was made for.
    C_FilePath path;
    path.Split(iniPath.c_str());
    return path.GetDrive().str() + path.GetFolder().str();
}

std::string NumberedLabel(const char* label, int number) {
    // "File" and 3 give "File3". Reading and writing of lists share this form and must go on doing
    // so.
    return TextOrEmpty(label) + std::to_string(number);
}

// Files are read whole into a buffer of the reading thread's, kept from one load to the next, so
// that loading a file does not take and give back a block the size of the file each time. (Giving
// back a block that large also has the C library hand its free memory back to the system, which
// the labels stored next then have to fault in again, page by page.) A buffer grown past
// kKeptReadBuffer is given back after the load; a load nested in another gets a buffer of its own.
constexpr size_t kKeptReadBuffer = size_t{4} << 20;

// Borrows the thread's buffer for as long as the object lives. Being per thread, the buffer needs
// no lock.
class ReadBuffer {
public:
    ReadBuffer() {
        thread_local Kept kept;
        // When an outer load has the buffer already, m_kept stays null and Text() answers m_own,
        // so the nested load cannot overwrite text still being parsed.
        if (!kept.lent) {
            kept.lent = true;
            m_kept = &kept;
        }
    }
    ~ReadBuffer() {
        if (m_kept != nullptr) {
            if (m_kept->text.capacity() > kKeptReadBuffer) {
                // Swapping with an empty string gives the memory back, which clear() need not do.
                // With the limit at 4 MiB, a buffer grown to 5 MiB is dropped and one of 1 MiB is
                // kept.
                std::string().swap(m_kept->text);
            } else {
                m_kept->text.clear();
            }
            m_kept->lent = false;
        }
    }
    // A copy would hand the same buffer back twice, and the first return would free it for another
    // load while it is still in use.
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    std::string& Text() { return m_kept != nullptr ? m_kept->text : m_own; }

private:
    struct Kept {
        std::string text;
        bool lent = false;
    };
    Kept* m_kept = nullptr;
    std::string m_own;
};

} // namespace

C_CUIniFile::C_CUIniFile() = default;

C_CUIniFile::C_CUIniFile(const char* path) : m_path(path) {}

C_CUIniFile::~C_CUIniFile() = default;

// The object must come from new and must not be touched after this call.
void C_CUIniFile::Release() {
    delete this;
}

void C_CUIniFile::SetFileName(const char* path) {
    m_path = path;
}

const char* C_CUIniFile::GetFileName() const {
    return m_path.c_str();
}

// ---------------------------------------------------------------------------------------------
// Loading

bool C_CUIniFile::Load() {
    return LoadFile(m_path.c_str());
}

// Sections already held are not dropped: a second load adds to them, and a section of the same
// name is continued. When the load fails the tables are as before, since lines are stored only
// after the last check.
bool C_CUIniFile::LoadFile(const char* path) {
    const std::string file = platform::ToSlashPath(TextOrEmpty(path));
    ReadBuffer buffer;
    std::string& content = buffer.Text();
    // Asked first: the cipher takes a file it cannot open for an enciphered one, and a missing
    // file must read as missing.
    if (file.empty() || platform::ReadWholeFile(file, content) != platform::ReadStatus::Ok) {
        SetErrorText(kErrorOther, kOpenFailedText);
        return false;
    }

    C_EncryptNewPC1 cipher;
    WORD phraseCount = 0;
    int listBytes = 0;
    // On a false answer `content` already is the plain text and is parsed as it stands.
    if (cipher.GetNameListSize(file.c_str(), phraseCount, listBytes)) {
        std::string error;
        // The extension keeps the cipher from putting the stored file name's own in its place,
        // which would write the plain text somewhere this loader never removes.
        std::optional<platform::UniqueTempFile> temp =
            platform::UniqueTempFile::Create({}, "DecCi", ".tmp", &error);
        if (!temp) {
            SetErrorText(kErrorOther,
                         "Unable to create the deciphered copy of ini file '" + file + "': " + error);
            return false;
        }
        // The cipher writes to the copy by its path, so the handle held here is given up first.
        temp->Close();
        // Goes in as the wanted path and comes back as the path written, which need not be the
        // same.
        C_CUString output(temp->Path());
        const int result = cipher.DecryptFile(file.c_str(), output, kPassPhrase, nullptr);
        platform::ReadStatus read = platform::ReadStatus::Failed;
        if (result == I_Encrypt::kDone) {
            read = platform::ReadWholeFile(output.str(), content, &error);
            // The temporary object looks after its own path, so plain text written anywhere else
            // has to be removed by hand. The error_code form keeps a failed removal from throwing
            // past the clean-up below.
            if (output.str() != temp->Path()) {
                std::error_code ignored;
                std::filesystem::remove(output.str(), ignored);
            }
        }
        // The plain copy goes now, whatever happened.
        const std::string copyPath = temp->Path();
        // The path was copied out first because the object holding it ends here. The checks of
        // `result` and `read` wait until after this line so that their early returns leave no copy
        // behind.
        temp.reset();
        if (result != I_Encrypt::kDone) {
            SetErrorText(kErrorOther, "Unable to decipher ini file '" + file + "' (cipher result " +
                                          std::to_string(result) + ")");
            return false;
        }
        if (read != platform::ReadStatus::Ok) {
            SetErrorText(kErrorOther,
                         "Unable to read the deciphered copy of ini file '" + file + "': " + error);
            return false;
        }
        // Kept as a name only: the file it names has been given up by now.
        m_tempPath = copyPath;
        // Makes Save refuse from here on. A later load of a plain file does not clear it, and the
        // deciphered labels are still in the tables then.
        m_deciphered = 1;
    }

    LoadFromMemory(content);
    m_errorCode = kErrorNone;
    return true;
}

// Lines end at a line feed; the last one may go without. "[A]\r\nx=1" gives the line "[A]" with
// `start` moved to 5, then "x=1" with `start` at 8, the size, which ends the loop.
void C_CUIniFile::LoadFromMemory(std::string_view text) {
    // No section yet: StoreLine drops labels that come before the first header.
    int current = -1;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        // One carriage return is taken off, and only in front of a line feed; a last line without
        // a line feed keeps its own.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        StoreLine(line, current);
    }
}

// A header line changes `current` for the lines after it, and a label line goes into the section
// `current` names. Lines that are blank, hold just a comment or have no '=' are dropped, so
// comments do not survive a load and save.
void C_CUIniFile::StoreLine(std::string_view line, int& current) {
    // Every name and value is handed out as a NUL-terminated text, so a NUL ends the line's text;
    // so does a comment. One pass finds the first of them, and the first '=' before it.
    size_t cut = 0;
    size_t equals = std::string_view::npos;
    for (; cut < line.size(); ++cut) {
        const char ch = line[cut];
        if (ch == '\0' || ch == ';') {
            break;
        }
        if (ch == '=' && equals == std::string_view::npos) {
            equals = cut;
        }
    }
    const std::string_view whole = line.substr(0, cut);
    line = TrimRight(TrimLeft(whole, true), true);
    if (line.empty()) {
        return;
    }
    // '=' is no blank, so trimming keeps it; its place moves by what was trimmed on the left.
    if (equals != std::string_view::npos) {
        // For "  Size = 10 ;mm" the cut is at 12 and '=' at 7. Two blanks go on the left, so '='
        // moves to 5 in "Size = 10", which splits into "Size" and "10".
        equals -= static_cast<size_t>(line.data() - whole.data());
    }
    // Tested before '=' is looked at, so "[a=b]" is a section and not a label.
    if (line.front() == '[' && line.back() == ']') {
        const size_t first = line.find_first_not_of('[');
        std::string_view name = first == std::string_view::npos ? std::string_view() : line.substr(first);
        // Repeated brackets go as well: "[[A]]" is section "A". For "[]" nothing is found, npos +
        // 1 wraps to 0, and the section has the empty name.
        name = name.substr(0, name.find_last_not_of(']') + 1);
        current = AppendSection(name);
        return;
    }
    if (equals == std::string_view::npos || current < 0) {
        return;
    }
    // The split is at the first '=', so "a=b=c" is label "a" with value "b=c".
    const std::string_view label = TrimRight(line.substr(0, equals));
    const std::string_view value = TrimLeft(line.substr(equals + 1));
    m_sections[static_cast<size_t>(current)]->labels.Store(label, value);
}

// ---------------------------------------------------------------------------------------------
// Saving

bool C_CUIniFile::Save() {
    if (m_deciphered) {
        SetErrorText(kErrorOther,
                     "Ini file '" + m_path.str() +
                         "' was read from an enciphered file and is not written back as plain text");
        return false;
    }
    platform::SafeFileWriter writer(m_path.str());
    // The empty path is tested first, so the writer is never opened for it.
    if (m_path.IsEmpty() || !writer.Open()) {
        SetErrorText(kErrorOther, kOpenFailedText);
        return false;
    }
    // Commit is reached only when the whole text has been written.
    if (!writer.Write(SaveToMemory()) || !writer.Commit()) {
        SetErrorText(kErrorOther, "Unable to write ini file: " + writer.Error());
        return false;
    }
    return true;
}

// Sections and labels come out in table order: section A with x=1 gives "[A]", "x = 1" and a blank
// line. The blanks around '=' are trimmed off again by StoreLine.
std::string C_CUIniFile::SaveToMemory() {
    std::string text;
    for (const auto& section : m_sections) {
        text += "[" + section->name.str() + "]\r\n";
        C_IniSymbolTab& labels = section->labels;
        if (labels.GetCount() == 0) {
            continue;
        }
        for (int i = 0; const sIniLabel* entry = labels.At(i); ++i) {
            // RemoveLabel leaves an entry without a value, and skipping it here is what takes the
            // label out of the file. An empty value is still written.
            if (entry->value) {
                text += entry->name + " = " + *entry->value + "\r\n";
            }
        }
        text += "\r\n";
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Sections and labels

int C_CUIniFile::GetSectionCount() const {
    return static_cast<int>(m_sections.size());
}

const char* C_CUIniFile::GetSectionName(int index) const {
    if (index < 0 || index >= GetSectionCount()) {
        return nullptr;
    }
    // The pointer is into the section's own name and ends with the section.
    return m_sections[static_cast<size_t>(index)]->name.c_str();
}

// Hash and comparison must both follow the folding of C_SymbolTab: names that compare equal but
// hash differently would be missed by the index.
size_t C_CUIniFile::FoldedNameHash::operator()(std::string_view name) const {
    return C_SymbolTab::HashName(name);
}

bool C_CUIniFile::FoldedNameEqual::operator()(std::string_view left, std::string_view right) const {
    return C_SymbolTab::SameName(left, right);
}

C_CUIniFile::sSection* C_CUIniFile::SectionByName(const char* name) const {
    // A null name asks for the section with the empty name.
    return SectionByName(std::string_view(name != nullptr ? name : ""));
}

// Leaves the error state alone, so it also suits lookups where a miss is no error, as in
// AppendSection.
C_CUIniFile::sSection* C_CUIniFile::SectionByName(std::string_view name) const {
    const auto found = m_sectionIndex.find(name);
    return found != m_sectionIndex.end() ? found->second : nullptr;
}

// The lookup for callers who need an error: a miss records the name, a hit clears the code left by
// an earlier call.
int C_CUIniFile::FindSection(const char* name) {
    const sSection* section = SectionByName(name);
    if (section == nullptr) {
        SetError(kErrorSection, name, nullptr);
        return -1;
    }
    m_errorCode = kErrorNone;
    return section->position;
}

int C_CUIniFile::AppendSection(std::string_view name) {
    // A header that comes twice in a file continues the first section instead of making a second
    // one that lookups could not reach.
    if (const sSection* section = SectionByName(name)) {
        return section->position;
    }
    auto section = std::make_unique<sSection>();
    section->name = std::string(name);
    section->position = GetSectionCount();
    // Keyed by a view of the section's own name, which lives as long as the section.
    m_sectionIndex.emplace(std::string_view(section->name.str()), section.get());
    // Only the pointer moves. The section stays where it is in memory, so the index's view and
    // pointer remain good when the list grows.
    m_sections.push_back(std::move(section));
    return m_sections.back()->position;
}

// A section that exists already is no failure; its index is the answer.
int C_CUIniFile::AddSection(const char* name) {
    if (HasLineBreak(TextOrEmpty(name))) {
        SetErrorText(kErrorOther,
                     "A section name with a line break cannot be stored in ini file '" + m_path.str() + "'");
        return -1;
    }
    return AppendSection(std::string_view(name != nullptr ? name : ""));
}

int C_CUIniFile::RemoveSection(const char* name) {
    const int index = FindSection(name);
    if (index < 0) {
        return 0;
    }
    // The index entry goes before the section, because its key is a view of the name that is freed
    // with the section.
    m_sectionIndex.erase(std::string_view(m_sections[static_cast<size_t>(index)]->name.str()));
    m_sections.erase(m_sections.begin() + index);
    // The sections behind move down by one: with 0 to 3 and 1 removed, 2 and 3 become 1 and 2.
    // Indexes that callers took earlier shift in the same way.
    for (size_t i = static_cast<size_t>(index); i < m_sections.size(); ++i) {
        m_sections[i]->position = static_cast<int>(i);
    }
    return 1;
}

int C_CUIniFile::GetLabelCount(const char* section) {
    const int index = FindSection(section);
    if (index < 0) {
        // Sets a missing section apart from an empty one, which answers 0.
        return -1;
    }
    return static_cast<int>(m_sections[static_cast<size_t>(index)]->labels.GetCount());
}

const char* C_CUIniFile::GetLabelName(const char* section, int index) {
    const int position = FindSection(section);
    if (position < 0) {
        return nullptr;
    }
    const sIniLabel* entry = m_sections[static_cast<size_t>(position)]->labels.At(index);
    // Past the last label the answer is null while the error code stays kErrorNone, since the
    // section was found.
    return entry != nullptr ? entry->name.c_str() : nullptr;
}

sIniLabel* C_CUIniFile::FindLabel(int index, const char* label) {
    if (index < 0 || index >= GetSectionCount()) {
        // There is no name to report, so the message carries the number, such as "Section
        // Index(7)".
        SetError(kErrorSection, ("Section Index(" + std::to_string(index) + ")").c_str(), label);
        return nullptr;
    }
    const sSection& section = *m_sections[static_cast<size_t>(index)];
    sIniLabel* entry = section.labels.Find(label);
    if (entry == nullptr) {
        SetError(kErrorLabel, section.name.c_str(), label);
        return nullptr;
    }
    m_errorCode = kErrorNone;
    return entry;
}

int C_CUIniFile::RemoveLabel(const char* section, const char* label) {
    const int index = FindSection(section);
    if (index < 0) {
        // FindSection has recorded the section already; this adds the label to the error.
        SetError(kErrorSection, section, label);
        return 0;
    }
    sIniLabel* entry = FindLabel(index, label);
    if (entry == nullptr) {
        return 0;
    }
    // The entry itself stays in the table, without a value.
    entry->value.reset();
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Reading values

bool C_CUIniFile::ReadValue(const char* section, const char* label, C_CUString* out, int pathType,
                            int msgMode) {
    // With a null `out` the call just tells whether the value can be read.
    C_CUString scratch;
    C_CUString& result = out != nullptr ? *out : scratch;
    // Emptied first so that a failed read leaves no earlier value behind. `section` and `label`
    // must therefore not point into `out`, as they are looked up after this.
    result = "";
    const sSection* found = SectionByName(section);
    if (found == nullptr) {
        // Mode 0 shows nothing, so the message is only made for the other modes.
        if (msgMode != 0) {
            const std::string message = "No section [" + TextOrEmpty(section) + "] found!" + __FILE__ + ":" +
                                        std::to_string(kNoSectionLine);
            g_MsgHandler.ShowByText(msgMode, kErrorCaption, "%s", 0, message.c_str());
        }
        SetError(kErrorSection, section, label);
        return false;
    }
    const sIniLabel* entry = found->labels.Find(label);
    if (entry == nullptr) {
        SetError(kErrorLabel, section, label);
        return false;
    }
    if (pathType == kPathTypeText) {
        // A label without a value reads as empty text, and the read succeeds.
        if (entry->value) {
            result = *entry->value;
        }
        m_errorCode = kErrorNone;
        return true;
    }
    const std::string value = entry->value.value_or(std::string());

    const std::string base = BaseFolder(m_path);
    const C_CUTokenizer tokens(value.c_str());
    C_CUString path = tokens.GetToken(1);
    // SetValue stores paths as "relative,absolute", so the first field is tried with messages off:
    // a miss here is normal when the second field still leads to the file.
    if (!ResolvePath(base.c_str(), path, pathType, 0)) {
        path = tokens.GetToken(2);
        if (!ResolvePath(base.c_str(), path, pathType, msgMode)) {
            // Only the two optional types turn a path that does not resolve into an error. For the
            // other types the second field is handed out as ResolvePath left it, and the read
            // succeeds.
            if (pathType == kPathTypeOptionalFile || pathType == kPathTypeOptionalFolder) {
                SetError(pathType == kPathTypeOptionalFile ? kErrorNoFile : kErrorNoFolder, section, label,
                         path.c_str());
                return false;
            }
        }
    }
    result = path;
    m_errorCode = kErrorNone;
    return true;
}

// The pointer is into m_value, so it holds until the next GetString on this object; copy it to
// keep it. Null means the read failed, which an empty value does not.
const char* C_CUIniFile::GetString(const char* section, const char* label, int pathType, int msgMode) {
    if (!ReadValue(section, label, &m_value, pathType, msgMode)) {
        return nullptr;
    }
    return m_value.c_str();
}

// The list belongs to the object and is refilled by each call. Numbers run from 1 without gaps:
// with File1, File2 and File4 present, File4 is not reached.
C_CUStringList* C_CUIniFile::GetStringList(const char* section, const char* label, int pathType,
                                           int msgMode) {
    m_list.RemoveAll();
    for (int number = 1;; ++number) {
        const std::string numbered = NumberedLabel(label, number);
        C_CUString value;
        if (ReadValue(section, numbered.c_str(), &value, pathType, 0)) {
            m_list.Add(value.c_str());
            continue;
        }
        // A missing section or label ends the list. Other errors concern one entry's path, so that
        // entry is reported and left out and the count goes on.
        if (m_errorCode == kErrorSection || m_errorCode == kErrorLabel) {
            break;
        }
        // The message goes in as the argument of "%s", so a percent sign in a path is not taken
        // for a format.
        g_MsgHandler.ShowByText(msgMode, kErrorCaption, "%s", 0, GetErrorText());
    }
    return &m_list;
}

// The default stands for a missing section or label only. Text that is no number gives 0, and
// "12abc" gives 12.
int C_CUIniFile::GetInt(const char* section, const char* label, int defaultValue) {
    C_CUString value;
    if (!ReadValue(section, label, &value, kPathTypeText, 0)) {
        return defaultValue;
    }
    // As atoi reads it, but a number out of range is clamped rather than left undefined.
    const long long number = std::strtoll(value.c_str(), nullptr, 10);
    // "3000000000" fits a long long but not a 32-bit int, and becomes 2147483647. Numbers too
    // large even for strtoll come back at its own limit and are clamped here too.
    if (number > INT_MAX) {
        return INT_MAX;
    }
    if (number < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(number);
}

double C_CUIniFile::GetDouble(const char* section, const char* label, double defaultValue) {
    C_CUString value;
    if (!ReadValue(section, label, &value, kPathTypeText, 0)) {
        return defaultValue;
    }
    // As with GetInt, the default is not used for a label that is present, whatever its text.
    return TextToDouble(value.c_str());
}

// ---------------------------------------------------------------------------------------------
// Edits

bool C_CUIniFile::SetValue(int index, const char* label, const char* value, int create, int relative) {
    std::string stored = TextOrEmpty(value);
    if (relative) {
        // "relative,absolute": the relative field first, so a folder moved as a whole still reads.
        const std::string absolute = platform::ToSlashPath(stored);
        const std::string folder = BaseFolder(m_path);
        C_CUString relativeForm(absolute);
        // A relative form can be worked out only between two rooted paths. Otherwise both fields
        // hold the same text: "a.txt" is stored as "a.txt,a.txt".
        if (IsRootedPath(absolute.c_str()) && IsRootedPath(folder.c_str())) {
            MakeRelativePath(folder.c_str(), relativeForm);
            // Marks the field as relative to the INI file's folder: "data/x.txt" becomes
            // "./data/x.txt", while a form that climbs with "../" is marked already.
            if (relativeForm.str().rfind("../", 0) != 0) {
                relativeForm = "./" + relativeForm;
            }
        }
        stored = relativeForm.str() + "," + absolute;
    }
    // Tested on the finished text and before the table is touched, so a refused value leaves the
    // old one in place.
    if (HasLineBreak(TextOrEmpty(label)) || HasLineBreak(stored)) {
        SetErrorText(kErrorOther, "A label or value with a line break cannot be stored in ini file '" +
                                      m_path.str() + "'");
        return false;
    }
    if (index < 0 || index >= GetSectionCount()) {
        SetError(kErrorSection, ("Section Index(" + std::to_string(index) + ")").c_str(), label);
        return false;
    }
    C_IniSymbolTab& labels = m_sections[static_cast<size_t>(index)]->labels;
    // Without `create` a label must exist already, so a misspelt name is an error and not a new
    // label.
    if (!create && labels.Find(label) == nullptr) {
        SetError(kErrorLabel, m_sections[static_cast<size_t>(index)]->name.c_str(), label);
        return false;
    }
    if (labels.Set(label, std::move(stored)) == nullptr) {
        SetErrorText(kErrorOther, "The label table of section [" +
                                      m_sections[static_cast<size_t>(index)]->name.str() + "] is full");
        return false;
    }
    m_errorCode = kErrorNone;
    return true;
}

int C_CUIniFile::SetString(const char* section, const char* label, const char* value, int create,
                           int relative, int /*spare*/) {
    int index = FindSection(section);
    if (index < 0) {
        if (!create) {
            SetError(kErrorSection, section, label);
            return 0;
        }
        // A section made here stays even when SetValue then refuses the label or value.
        index = AddSection(section);
        if (index < 0) {
            return 0;
        }
    }
    return SetValue(index, label, value, create, relative) ? 1 : 0;
}

// Stores the entries as label1, label2 and so on. A null list counts as an empty one and removes
// the numbered labels from 1 up. When an entry is refused, those before it are already stored.
int C_CUIniFile::SetStringList(const char* section, const char* label, C_CUStringList* list, int create,
                               int relative, int spare) {
    const int count = list != nullptr ? list->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        const std::string numbered = NumberedLabel(label, i + 1);
        if (!SetString(section, numbered.c_str(), list->GetAt(i), create, relative, spare)) {
            return 0;
        }
    }
    // Labels left from a longer list would come back on the next read.
    for (int number = count + 1;; ++number) {
        const std::string numbered = NumberedLabel(label, number);
        // With two entries written over an old list of four, labels 3 and 4 are removed and the
        // miss at 5 ends the loop.
        if (!RemoveLabel(section, numbered.c_str())) {
            break;
        }
    }
    // The loop above ends on a failed removal, which left an error code although nothing went
    // wrong.
    m_errorCode = kErrorNone;
    return 1;
}

int C_CUIniFile::SetInt(const char* section, const char* label, int value, int create) {
    return SetString(section, label, std::to_string(value).c_str(), create, 0, 0);
}

int C_CUIniFile::SetDouble(const char* section, const char* label, double value, int create) {
    C_CUString text;
    // "%e" keeps six digits after the point, so 0.123456789 is stored as 1.234568e-01 and reads
    // back rounded.
    text.Format("%e", value);
    return SetString(section, label, text.c_str(), create, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Errors

void C_CUIniFile::SetError(int code, const char* section, const char* label, const char* value) {
    // Stores the parts and no text, so misses that callers expect, such as a label with a default,
    // do not pay for building a message.
    m_errorCode = code;
    m_errorSection = section;
    m_errorLabel = label;
    m_errorValue = value;
}

// For errors whose text is made on the spot; GetErrorText hands it out unchanged as long as the
// code is kErrorOther.
void C_CUIniFile::SetErrorText(int code, std::string text) {
    m_errorCode = code;
    m_errorText = std::move(text);
}

int C_CUIniFile::GetLastError() const {
    return m_errorCode;
}

// Builds the text from the parts of the last error. The pointer is into m_errorText, so it holds
// until the next call or the next SetErrorText.
const char* C_CUIniFile::GetErrorText() {
    const std::string& section = m_errorSection.str();
    const std::string& label = m_errorLabel.str();
    const std::string& path = m_path.str();
    switch (m_errorCode) {
    case kErrorNone:
        m_errorText = "No error.";
        break;
    case kErrorSection:
        m_errorText = "Unable to locate specified section [" + section + "]\nin file '" + path + "'";
        break;
    case kErrorLabel:
        m_errorText = "Unable to locate specified label '" + label + "' of section [" + section +
                      "]\nin file '" + path + "'";
        break;
    case kErrorNoFile:
        m_errorText = "Key value is not an existing file: '" + path + ":[" + section + "][" + label +
                      "]=" + m_errorValue.str() + "'";
        break;
    case kErrorNoFolder:
        m_errorText = "Key value is not an existing directory: '" + path + ":[" + section + "][" + label +
                      "]=" + m_errorValue.str() + "'";
        break;
    // Here m_errorText already holds what SetErrorText put there.
    default:
        break;
    }
    return m_errorText.c_str();
}
