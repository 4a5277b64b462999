// The shipped program-log library: a log it cannot open or write says which file and why.
#include "IProgramLogger.h"
#include "Support/TempDir.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(QuillstandProductTest, LinesGoToTheOpenedFileAndFailuresNameIt) {
    void* library = ::dlopen(FLASHPRESS_QUILLSTAND_PRODUCT, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto create = reinterpret_cast<CreateManageLoggerFunc>(::dlsym(library, kCreateManageLoggerExport));
    auto initialize = reinterpret_cast<InitializeProgramLoggerFunc>(::dlsym(library, kInitializeExport));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(initialize, nullptr);
    IProgramLogger* logger = nullptr;
    create(&logger);
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(initialize(logger), 1);

    testsupport::TempDir dir;
    EXPECT_EQ(logger->AddEntry("before any file"), 0);
    EXPECT_STREQ(logger->GetErrorText(), "No program log file is open.");
    const std::string missing = (dir.Path() / "no-folder" / "Tone.xlsx").string();
    EXPECT_EQ(logger->Open(missing.c_str()), 0);
    EXPECT_EQ(std::string(logger->GetErrorText()), "Cannot open the program log \"" + missing + "\": No such file or directory");

    // Through the program's one output open: a hard link at the log's name (another name of a
    // file the page never heard of) is neither cut nor filled.
    const std::string victim = dir.Write("victim.txt", "keep me");
    const std::string linked = (dir.Path() / "Linked.xlsx").string();
    ASSERT_EQ(::link(victim.c_str(), linked.c_str()), 0);
    logger->Reset();
    EXPECT_EQ(logger->Open(linked.c_str()), 0);
    EXPECT_NE(std::string(logger->GetErrorText()).find("it has 2 hard links"), std::string::npos)
        << logger->GetErrorText();
    EXPECT_EQ(testsupport::ReadAll(victim), "keep me");

    const std::string log = dir.Write("Tone.xlsx", "old run\n");
    ASSERT_EQ(logger->Open(log.c_str()), 1);
    EXPECT_EQ(logger->AddEntry("0,0x1234,0,All Process Success..."), 1);
    logger->Close();
    logger->Reset();
    ASSERT_EQ(logger->Open(log.c_str()), 1);
    EXPECT_EQ(logger->AddEntry("1,0x0000,0,Erasing All Flash Fail!!!"), 1);
    EXPECT_EQ(logger->AddEntry("2"), 1);
    logger->Release();
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    EXPECT_EQ(text.str(), "1,0x0000,0,Erasing All Flash Fail!!!\n2\n") << "a reset starts the file anew";
    ::dlclose(library);
}

} // namespace
