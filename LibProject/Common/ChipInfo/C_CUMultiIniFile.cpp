#include "Common/ChipInfo/C_CUMultiIniFile.h"

#include "Common/ChipInfo/C_IniFileCache.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/FileIO/C_CUIniFile.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/Strings/StringHelpers.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kIncludeSection = "ItemPropInclude";
constexpr const char* kIncludeLabel = "FileList";
constexpr std::string_view kSeparators = ", \t";

} // namespace

C_CUMultiIniFile::~C_CUMultiIniFile() = default;

int C_CUMultiIniFile::SetIniFile(C_CUIniFile* ini) {
    m_mainFile = ini;
    return 1;
}

C_CUIniFile* C_CUMultiIniFile::GetIniFile() {
    return m_mainFile;
}

bool C_CUMultiIniFile::AddVisited(const char* path) {
    const std::string key = C_IniFileCache::CanonicalKey(path);
    VisitedList& visited = Visited();
    if (std::find(visited.begin(), visited.end(), key) != visited.end()) {
        return false;
    }
    visited.push_back(key);
    return true;
}

int C_CUMultiIniFile::SetVisitedList(VisitedList* list) {
    m_visited = list;
    return 1;
}

int C_CUMultiIniFile::LoadIncludes() {
    if (m_evaluated || m_mainFile == nullptr) {
        return m_includeResult;
    }
    m_evaluated = 1;
    m_includeResult = 0;
    const std::string mainPath = m_mainFile->GetFileName() != nullptr ? m_mainFile->GetFileName() : "";
    if (!AddVisited(mainPath.c_str())) {
        return 0;
    }
    const char* value = m_mainFile->GetString(kIncludeSection, kIncludeLabel, kPathTypeText, 0);
    const std::string_view list = TrimText(value != nullptr ? value : "");
    if (list.size() < 2 || list.front() != '{' || list.back() != '}') {
        return 0;
    }
    // Copied: the main file's value buffer is overwritten by the lookups below.
    const std::string inner(list.substr(1, list.size() - 2));

    C_CUString base;
    if (!IsRootedPath(mainPath.c_str())) {
        base = GetModuleDirectory(1);
    } else {
        SplitPathParts(mainPath.c_str(), &base, nullptr, nullptr);
    }
    size_t start = 0;
    while ((start = inner.find_first_not_of(kSeparators, start)) != std::string::npos) {
        size_t end = inner.find_first_of(kSeparators, start);
        if (end == std::string::npos) {
            end = inner.size();
        }
        const std::string token = inner.substr(start, end - start);
        start = end;
        // A rooted name stands for itself, as the Windows path join takes a full path.
        const C_CUString file =
            IsRootedPath(token.c_str()) ? C_CUString(token) : CombinePath(base.c_str(), token.c_str());
        C_CUIniFile* ini = ::GetIniFile(file.c_str());
        if (ini == nullptr) {
            continue;
        }
        auto include = std::make_unique<C_CUMultiIniFile>();
        include->SetVisitedList(&Visited());
        include->SetIniFile(ini);
        m_includes.push_back(std::move(include));
    }
    m_includeResult = m_includes.empty() ? 0 : 1;
    return m_includeResult;
}

const char* C_CUMultiIniFile::GetString(const char* section, const char* label) {
    if (LoadIncludes() == 1) {
        for (const auto& include : m_includes) {
            if (const char* value = include->GetString(section, label)) {
                return value;
            }
        }
    }
    return MainValue(section, label);
}

const char* C_CUMultiIniFile::MainValue(const char* section, const char* label) {
    if (m_mainFile == nullptr || section == nullptr) {
        return nullptr;
    }
    // The entry's own text, not a copy: the lookups of one item come in long runs over one
    // section, so its index is kept while the section at that index still has that name.
    const char* kept = m_sectionIndex >= 0 ? m_mainFile->GetSectionName(m_sectionIndex) : nullptr;
    // (The kept name is nearly always the asked one byte for byte, which strcmp tells faster.)
    if (kept == nullptr || m_sectionName != section ||
        (std::strcmp(kept, section) != 0 && CompareTextNoCase(kept, section) != 0)) {
        m_sectionIndex = m_mainFile->FindSection(section);
        m_sectionName = section;
        if (m_sectionIndex < 0) {
            return nullptr;
        }
    }
    const sIniLabel* entry = m_mainFile->FindLabel(m_sectionIndex, label);
    if (entry == nullptr) {
        return nullptr;
    }
    // A cleared label reads as empty.
    return entry->value.has_value() ? entry->value->c_str() : "";
}

const char* C_CUMultiIniFile::GetFirstLabel(const char* section, int /*spare*/) {
    if (LoadIncludes() == 1) {
        for (const auto& include : m_includes) {
            if (const char* label = include->GetFirstLabel(section)) {
                return label;
            }
        }
    }
    return m_mainFile != nullptr ? m_mainFile->GetLabelName(section, 0) : nullptr;
}
