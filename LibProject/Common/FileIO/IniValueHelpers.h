// INI values that hold paths, and numbered value lists, through the private-profile functions.
//
// A path value is stored as "relative,absolute": the path relative to the INI file's folder, a
// comma and the absolute path; reading tries the relative field first, so a project folder that
// moved as a whole still finds its files. A ';' starts a comment. Numbered lists use the keys
// "<prefix>1", "<prefix>2", ... up to the first missing or empty one. Path types and message modes
// as in PathHelpers.h.
#pragma once

#include "Common/Strings/C_CUString.h"

class C_CUStringList;
class I_CUStringList;

// Reads the value, cut at the first ';' and stripped of trailing blanks and tabs. Type 0: that
// text. Other types: field 1 resolved against the INI file's folder without messages; when its
// check fails, field 2 resolved in `msgMode`; `value` is the last field resolved (checked or
// not). 1; 0 (value empty) when the key is missing or its value is empty.
int GetIniValue(const char* iniPath, const char* section, const char* key, C_CUString& value, int type,
                int msgMode);

// Clears `list` and adds the values of the keys "<prefix>1", "<prefix>2", ... up to the first
// missing or empty one. Type 0: the raw values (no comment cut). Other types: each resolved as in
// GetIniValue; for types 5 and 6 an entry whose second field fails too is left out. 1.
int GetIniValueList(const char* iniPath, const char* section, const char* keyPrefix, C_CUStringList* list,
                    int type, int msgMode);

// Writes the value; with `relative` set as "<value relative to the INI file's folder>,<value>".
// A null value removes the key. A failed write shows message 0xA103 with the value in `msgMode`.
// 1, or 0 on failure.
int SetIniValue(const char* iniPath, const char* section, const char* key, const char* value, int relative,
                int msgMode);

// Writes each text of the list under "<prefix>1", "<prefix>2", ... (relative form as in
// SetIniValue), then removes the numbered keys after them that still exist, up to the first
// missing one. A failed write shows 0xA103 and stops; a failed removal shows 0xA105 (with the
// key) and stops. True, or false on a failure.
bool SetIniValueList(const char* iniPath, const char* section, const char* keyPrefix,
                     const I_CUStringList* list, int relative, int msgMode);
