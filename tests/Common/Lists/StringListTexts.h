// The texts of a string list, to compare whole lists at once.
#pragma once

#include "Common/Lists/C_CUStringList.h"

#include <string>
#include <vector>

namespace liststest {

using Texts = std::vector<std::string>;

inline Texts All(const C_CUStringList& list) {
    Texts texts;
    for (int i = 0; i < list.GetCount(); ++i) {
        texts.emplace_back(list.GetAt(i));
    }
    return texts;
}

} // namespace liststest
