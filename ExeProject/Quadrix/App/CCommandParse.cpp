/*
 * Files each argument after the program name as a flag or a plain parameter.
 */
#include "App/CCommandParse.h"

void CCommandParse::ParseArguments(std::span<const std::string> argv) {
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& argument = argv[i];
        const bool isFlag = !argument.empty() && (argument[0] == '/' || argument[0] == '-');
        // "/Help" becomes the flag "Help", a lone "-" an empty flag, and an empty argument a plain
        // parameter.
        ParseParam(isFlag ? argument.c_str() + 1 : argument.c_str(), isFlag ? TRUE : FALSE,
                   i + 1 == argv.size() ? TRUE : FALSE);
    }
}

void CCommandParse::ParseParam(const char* param, BOOL isFlag, BOOL /*isLast*/) {
    if (isFlag) {
        m_Flags.emplace_back(param);
    } else {
        m_Params.emplace_back(param);
    }
}
