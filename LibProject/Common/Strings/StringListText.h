// Moving string lists to and from flat texts, and looking texts up in them.
#pragma once

#include "Common/Lists/I_CUStringList.h"

class C_CUStringList;

// First index whose text equals `text` byte for byte, -1 when none (or a null/empty list).
int FindInList(const char* text, const I_CUStringList* list);
// The same with ASCII case ignored.
int FindInListNoCase(const char* text, const I_CUStringList* list);
int IsInListNoCase(const char* text, const I_CUStringList* list);

// Both writers are called twice: with a null destination for the size, then with a buffer of
// that size.
//
// The texts joined with ',' and a NUL; returns the size including the NUL. An empty list is
// "missing": the size is 0 and nothing is written.
int ListToCommaText(const I_CUStringList* list, char* destination);
// Each text followed by a NUL, then one more NUL; returns the size including both final NULs.
int ListToMultiSz(const I_CUStringList* list, char* destination);

// Clears `list` and adds the texts of a double-NUL-terminated list up to the first empty one.
// 1 for a null text; else 1 when the list is not empty and 0 when it is.
int MultiSzToList(const char* multiSz, C_CUStringList* list);
