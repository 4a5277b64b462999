/*
 * Checks that a claim on a name reports itself as first only while no other claim on that name is
 * alive. Helper processes make claims of their own and answer "first" or "already", which shows
 * the state as another program would see it. The fixture sets a run-time folder inside a temporary
 * one, so claims made outside the tests do not disturb the answers.
 */
#include "Platform/SingleInstanceLock.h"
#include "Platform/NamedMutex.h"
#include "Platform/RuntimeDirectory.h"

#include "HelperProcess.h"
#include "ScopedEnvironment.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

using namespace platform;
using testsupport::HelperProcess;
using testsupport::ScopedEnvironment;
using testsupport::TempDir;

namespace {

class SingleInstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override { m_env.Set(RuntimeDirectory::kOverrideVariable, m_temp / "run"); }

    // The helper lives only for this call. Later checks count on its claim having ended with it,
    // or the next question would be answered "already" because of the previous one.
    static std::optional<std::string> OtherProcessClaims(const std::string& name) {
        HelperProcess other({"instance", name});
        return other.ReadLine();
    }

    TempDir m_temp;
    ScopedEnvironment m_env;
};

} // namespace

TEST_F(SingleInstanceLockTest, OnlyTheFirstClaimOfANameIsFirstUntilItGoes) {
    std::optional<SingleInstanceLock> claim;
    claim.emplace("UI_Flashpress_Mode_1");
    ASSERT_EQ(claim->GetStatus(), SingleInstanceLock::Status::First) << claim->Error();

    EXPECT_EQ(OtherProcessClaims("UI_Flashpress_Mode_1"), "already");
    // The "Global\" prefix does not make a different name.
    EXPECT_EQ(OtherProcessClaims("Global\\UI_Flashpress_Mode_1"), "already");
    EXPECT_EQ(OtherProcessClaims("UI_Flashpress_Mode_2"), "first") << "another writer mode runs alongside";
    EXPECT_TRUE(SingleInstanceLock("UI_Flashpress_Mode_1").AlreadyExists()) << "a second claim in-process";

    SingleInstanceLock moved = std::move(*claim);
    // Destroys the moved-from claim, which must not end the one that now lives in moved.
    claim.reset();
    EXPECT_EQ(OtherProcessClaims("UI_Flashpress_Mode_1"), "already") << "the claim moved, it did not end";
    // Assigning over a live claim ends it, so Mode_1 is free again while moved holds Mode_9.
    moved = SingleInstanceLock("UI_Flashpress_Mode_9");
    EXPECT_EQ(OtherProcessClaims("UI_Flashpress_Mode_1"), "first");
}

TEST_F(SingleInstanceLockTest, ClaimOfAnotherProcessEndsWithItsProcess) {
    HelperProcess other({"instance", "UI_Flashpress_Mode_0"});
    ASSERT_EQ(other.ReadLine(), "first");
    EXPECT_EQ(SingleInstanceLock("UI_Flashpress_Mode_0").GetStatus(),
              SingleInstanceLock::Status::AlreadyExists);

    other.Kill(SIGKILL);
    EXPECT_EQ(other.Wait(), -SIGKILL);
    EXPECT_EQ(SingleInstanceLock("UI_Flashpress_Mode_0").GetStatus(), SingleInstanceLock::Status::First);
}

TEST_F(SingleInstanceLockTest, AnInstanceThatStartedSecondKeepsTheNameAfterTheFirstEnds) {
    // The second start replaced the first one ("Yes"): the third start must still find the name.
    HelperProcess first({"instance", "UI_Flashpress_Mode_0"});
    ASSERT_EQ(first.ReadLine(), "first");
    std::optional<SingleInstanceLock> second;
    second.emplace("UI_Flashpress_Mode_0");
    ASSERT_TRUE(second->AlreadyExists());

    first.Kill(SIGKILL);
    EXPECT_EQ(first.Wait(), -SIGKILL);
    // The claim in second found the name taken and yet holds it: the first process is gone, so
    // nothing else can cause "already".
    EXPECT_EQ(OtherProcessClaims("UI_Flashpress_Mode_0"), "already");

    second.reset();
    EXPECT_EQ(OtherProcessClaims("UI_Flashpress_Mode_0"), "first");
}

TEST_F(SingleInstanceLockTest, ClaimingANameDoesNotTakeTheLockOfThatName) {
    SingleInstanceLock claim("UI_Flashpress_Mode_4");
    ASSERT_EQ(claim.GetStatus(), SingleInstanceLock::Status::First);
    NamedMutex mutex("UI_Flashpress_Mode_4");
    // Claims and mutexes are kept apart, so one name can serve both at once.
    EXPECT_TRUE(mutex.TryLock());
    mutex.Unlock();
}
