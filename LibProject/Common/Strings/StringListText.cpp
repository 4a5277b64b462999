/*
 * Looks texts up in a list, flattens lists into caller-owned buffers and rebuilds them. The
 * lookups share one linear scan and differ only in the comparison passed to it. Each writer runs
 * the same loop with or without a buffer, so the measured size fits the writing call as long as
 * the list does not change in between.
 */
#include "Common/Strings/StringListText.h"

#include "Common/Lists/C_CUStringList.h"
#include "Common/Strings/StringHelpers.h"

#include <cstring>

namespace {

template <class Compare> int FindBy(const char* text, const I_CUStringList* list, Compare compare) {
    if (text == nullptr || list == nullptr) {
        return -1;
    }
    for (int i = 0; i < list->GetCount(); ++i) {
        if (compare(list->GetAt(i), text) == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace

int FindInList(const char* text, const I_CUStringList* list) {
    return FindBy(text, list, CompareText);
}

int FindInListNoCase(const char* text, const I_CUStringList* list) {
    return FindBy(text, list, CompareTextNoCase);
}

int IsInListNoCase(const char* text, const I_CUStringList* list) {
    return FindInListNoCase(text, list) >= 0 ? 1 : 0;
}

int ListToCommaText(const I_CUStringList* list, char* destination) {
    if (list == nullptr || list->GetCount() == 0) {
        return 0;
    }
    size_t size = 0;
    for (int i = 0; i < list->GetCount(); ++i) {
        const char* text = list->GetAt(i);
        const size_t length = std::strlen(text);
        if (destination != nullptr) {
            if (i > 0) {
                // Turns the NUL that ended the previous text into the comma: "ab" and "c" give
                // "ab" plus NUL, then "ab,c" plus NUL, size 5.
                destination[size - 1] = ',';
            }
            std::memcpy(destination + size, text, length);
            destination[size + length] = '\0';
        }
        size += length + 1; // the text and its comma, or the final NUL
    }
    return static_cast<int>(size);
}

int ListToMultiSz(const I_CUStringList* list, char* destination) {
    size_t size = 0;
    const int count = list != nullptr ? list->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        const char* text = list->GetAt(i);
        const size_t length = std::strlen(text) + 1;
        if (destination != nullptr) {
            std::memcpy(destination + size, text, length);
        }
        size += length;
    }
    if (destination != nullptr) {
        // For an empty or null list this is the only byte written, and the size is 1.
        destination[size] = '\0';
    }
    return static_cast<int>(size + 1);
}

int MultiSzToList(const char* multiSz, C_CUStringList* list) {
    if (list == nullptr) {
        return 0;
    }
    // Cleared before the null check, so a null text also leaves the list empty.
    list->RemoveAll();
    if (multiSz == nullptr) {
        return 1;
    }
    for (const char* text = multiSz; *text != '\0'; text += std::strlen(text) + 1) {
        list->Add(text);
    }
    return list->GetCount() > 0 ? 1 : 0;
}
