/*
 * Loads a small probe library through the DynamicLibrary class and through the Win32-shaped calls,
 * and checks what each reports on failure. Names ending in .dll are mapped to .so on the way, so
 * callers can keep the Windows spelling. Each failed lookup or load is followed by a look at its
 * error text, which has to name what was missing.
 */
#include "Platform/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

const std::string kProbe = FLASHPRESS_PROBE_LIBRARY; // .../PlatformProbe.so

// The path must end in a three-character ".so"; with fewer than three characters the position
// would wrap and replace would throw.
std::string WindowsName(std::string path) {
    // "/x/PlatformProbe.so" as the system would write it: "\x\PlatformProbe.DLL".
    path.replace(path.size() - 3, 3, ".DLL");
    for (auto& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

} // namespace

TEST(DynamicLibrary, LibraryNamesMapDllToSo) {
    // Only an ending ".dll" counts, in any letter case: "dll" lacks the dot and "a.dll.bak" has it
    // in the middle.
    const std::pair<const char*, const char*> cases[] = {
        {"Halcyd.dll", "Halcyd.so"},
        {"/opt/f/Ostrel.DLL", "/opt/f/Ostrel.so"},
        {"x.Dll", "x.so"},
        {"Tindle.so", "Tindle.so"},
        {"dll", "dll"},
        {".dll", ".so"},
        {"a.dll.bak", "a.dll.bak"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(LibraryFileName(in), out) << in;
    }
}

TEST(DynamicLibrary, LoadsCallsAndUnloads) {
    DynamicLibrary library(kProbe);
    ASSERT_TRUE(library.IsLoaded()) << library.Error();
    auto add = library.Function<int (*)(int, int)>("ProbeAdd");
    ASSERT_NE(add, nullptr) << library.Error();
    EXPECT_EQ(add(40, 2), 42);

    // A failed lookup gives null and a text, and the library stays loaded for the move below.
    EXPECT_EQ(library.Symbol("ProbeMissing"), nullptr);
    EXPECT_NE(library.Error().find("ProbeMissing"), std::string::npos) << library.Error();

    // The move hands the library over: the source reports nothing loaded, and closing is left to
    // the new owner.
    DynamicLibrary moved = std::move(library);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(moved.Close());
    EXPECT_FALSE(moved.IsLoaded());
}

TEST(DynamicLibrary, MissingLibraryKeepsTheLoaderText) {
    DynamicLibrary library("/nonexistent/Ostrel.so");
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_NE(library.Error().find("/nonexistent/Ostrel.so"), std::string::npos) << library.Error();
    EXPECT_NE(library.Error().find("No such file"), std::string::npos) << library.Error();
    // A lookup without a loaded library answers null too.
    EXPECT_EQ(library.Symbol("GetFileLen"), nullptr);
}

TEST(DynamicLibrary, Win32ShapedCallsTakeTheSystemsNames) {
    HLIBRARY library = LoadLibraryA(WindowsName(kProbe).c_str());
    ASSERT_NE(library, nullptr) << LastLibraryError();
    EXPECT_EQ(LastLibraryError(), "");

    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(library, "ProbeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    EXPECT_EQ(GetProcAddress(library, "LoadWIce"), nullptr);
    EXPECT_NE(LastLibraryError().find("LoadWIce"), std::string::npos) << LastLibraryError();
    EXPECT_EQ(GetProcAddress(nullptr, "ProbeAnswer"), nullptr);
    EXPECT_TRUE(FreeLibrary(library));

    // The error names Halcyd.so, which shows that the name was mapped before the loader saw it.
    EXPECT_EQ(LoadLibraryA("/nonexistent/Halcyd.dll"), nullptr);
    EXPECT_NE(LastLibraryError().find("/nonexistent/Halcyd.so"), std::string::npos) << LastLibraryError();
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}
