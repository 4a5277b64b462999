// The console command line: any argument vector must be taken or refused with an error line,
// never crash, and a refused number never lands in the record cut.
#include "FuzzCheck.h"
#include "App/CommandLineParser.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Check;

bool MentionsLogFile(std::string text) {
    for (char& c : text) {
        c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
    return text.find("logtofile") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser prints every line it takes; the fuzzer reports on stderr.
    Check(std::freopen("/dev/null", "w", stdout) != nullptr);
    g_ChipInfoList.resize(2);
    g_ChipInfoList[0].ChipName = "K210";
    g_ChipInfoList[1].ChipName = "K210L";
    return 0;
}

// One argument per line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> argv = {"Flashpress"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            argv.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    argv.push_back(current);
    for (const std::string& argument : argv) {
        // Redirection would create files wherever the input points.
        if (MentionsLogFile(argument)) {
            return 0;
        }
    }
    g_GlobalSetting = sGlobalSetting();
    const int result = ParseCommandLine(argv);
    Check(result == 0 || result == 1);
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    Check(param.CommandBytes.size() == 100 && param.UserData.size() == 10240);
    Check(param.CommandByteCount >= 0 && param.CommandByteCount <= 100);
    Check(param.UserDataCount >= 0 && param.UserDataCount <= 10240);
    Check(param.ResIndex >= 0 && param.TouchConfigSize >= 0 && param.WaitTimeForLDROMToAPROM >= 0);
    Check(!g_GlobalSetting.LimitCountGiven ||
          (g_GlobalSetting.LimitCount >= 1 && g_GlobalSetting.LimitCount <= 4294967294LL));
    return 0;
}
