/*
 * Exercises named shared memory blocks on real POSIX objects, partly inside the test process and
 * partly with a helper process on the other side. The fixture points the run-time folder variable
 * at a temporary folder before it computes the object name, so a case does not touch the
 * production name, and it unlinks the object afterwards. The cases follow a block through its
 * life: name mapping, creation, opening, taking over an existing object, and removal of the name
 * when its holders close. Whether the name still exists is asked with a separate shm_open, not
 * through the class under test.
 */
#include "Platform/SharedMemory.h"
#include "Platform/RuntimeDirectory.h"

#include "HelperProcess.h"
#include "ScopedEnvironment.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testsupport::HelperProcess;
using testsupport::RunHelper;
using testsupport::ScopedEnvironment;
using testsupport::TempDir;

namespace {

constexpr const char* kName = "Global\\FlashpressSharedMemory";
// Smaller than a memory page, so a Size() of 273 shows that the bytes asked for are reported, not
// a length rounded up to pages. The too-small case spells this number out in its expected error
// text; change both together.
constexpr size_t kBlockSize = 273;

class SharedMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before ObjectName: the folder is part of the name, so the other order would
        // compute a name the blocks of the case do not use.
        m_env.Set(RuntimeDirectory::kOverrideVariable, m_temp / "run");
        m_object = SharedMemory::ObjectName(kName);
    }
    // A failed case must not leave its object for the next run.
    void TearDown() override { ::shm_unlink(m_object.c_str()); }

    bool ObjectExists() const {
        // Without O_CREAT the probe cannot make the object it asks about. Any failure to open
        // counts as absent.
        const int fd = ::shm_open(m_object.c_str(), O_RDONLY, 0);
        if (fd >= 0) {
            ::close(fd);
        }
        return fd >= 0;
    }

    // Declared first and so destroyed last, after the environment object that was given a path
    // inside it.
    TempDir m_temp;
    ScopedEnvironment m_env;
    // Computed once in SetUp, so TearDown still unlinks the right object when a case changes the
    // variable later.
    std::string m_object;
};

} // namespace

TEST_F(SharedMemoryTest, ProductionNamesStayExactAndTestNamesGetTheirFoldersNamespace) {
    const std::string inTest = SharedMemory::ObjectName(kName);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(inTest.rfind("/fpns-", 0), 0u) << inTest;
    // 23 is the length of the expected ending, its leading dash included. The part between prefix
    // and ending depends on the folder.
    EXPECT_EQ(inTest.substr(inTest.size() - 23), "-FlashpressSharedMemory");
    m_env.Set(RuntimeDirectory::kOverrideVariable, m_temp / "other");
    EXPECT_NE(SharedMemory::ObjectName(kName), inTest) << "two test folders share a name";

    m_env.Unset(RuntimeDirectory::kOverrideVariable);
    EXPECT_EQ(SharedMemory::ObjectName(kName), "/FlashpressSharedMemory");
    // The "Local\" prefix is dropped and the inner slash becomes %2F, because a portable POSIX
    // object name has a slash only at its start.
    EXPECT_EQ(SharedMemory::ObjectName("Local\\a/b"), "/a%2Fb");
    // An empty result means that no object name can be made: here nothing follows the prefix,
    // below the name is too long. It is not cut short, since two long names could then become one.
    EXPECT_EQ(SharedMemory::ObjectName("Global\\"), "");
    EXPECT_EQ(SharedMemory::ObjectName(std::string(300, 'x')), "");
}

TEST_F(SharedMemoryTest, CreatedHereWrittenByAnotherProcess) {
    // This mask would turn a requested 0600 into 0400, so the mode check below passes only if the
    // mode is set regardless of the mask. The mask belongs to the whole process and is put back
    // before the first assertion that can leave the test.
    const mode_t oldMask = ::umask(0277);
    SharedMemory memory;
    const auto result = memory.Create(kName, kBlockSize);
    ::umask(oldMask);
    ASSERT_EQ(result, SharedMemory::CreateResult::Created) << memory.LastError();
    ASSERT_EQ(memory.Size(), kBlockSize);
    EXPECT_TRUE(std::all_of(memory.Bytes().begin(), memory.Bytes().end(), [](uint8_t b) { return b == 0; }));

    struct stat info {};
    const int fd = ::shm_open(m_object.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &info), 0);
    ::close(fd);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the umask narrowed the mode";

    // The helper writes the value 1 at offset 17; seeing it in our mapping proves that both
    // processes share one object.
    EXPECT_EQ(RunHelper({"shm-write", kName, std::to_string(kBlockSize), "17", "1"}),
              std::vector<std::string>{"opened"});
    EXPECT_EQ(memory.Data()[17], 1);
}

TEST_F(SharedMemoryTest, CreatedByAnotherProcessWrittenHereAndGoneWithItsCreator) {
    SharedMemory memory;
    EXPECT_EQ(memory.Open(kName, kBlockSize), SharedMemory::OpenResult::NotFound) << "before it is made";

    HelperProcess creator({"shm-create", kName, std::to_string(kBlockSize)});
    // Waiting for this line orders the open after the creation; without it the open could still
    // find nothing.
    ASSERT_EQ(creator.ReadLine(), "created");
    ASSERT_EQ(memory.Open(kName, kBlockSize), SharedMemory::OpenResult::Opened) << memory.LastError();
    // Opening gives no hold on the name, so the Close below may only unmap.
    EXPECT_FALSE(memory.OwnsName());
    memory.Data()[0] = 1; // the stop flag
    memory.Close();
    EXPECT_TRUE(ObjectExists()) << "an opener removed the creator's name";

    // The end of its input lets the helper finish: it reports byte 0, which was set here through a
    // mapping closed since, and exits.
    creator.CloseInput();
    EXPECT_EQ(creator.ReadLine(), "byte0=1");
    EXPECT_EQ(creator.Wait(), 0);
    EXPECT_EQ(memory.Open(kName, kBlockSize), SharedMemory::OpenResult::NotFound)
        << "a finished creator's block is still there";
}

TEST_F(SharedMemoryTest, OpenTellsMissingShortAndUnusableApart) {
    SharedMemory memory;
    EXPECT_EQ(memory.Open(kName, kBlockSize), SharedMemory::OpenResult::NotFound);
    EXPECT_EQ(memory.LastErrno(), ENOENT);
    EXPECT_NE(memory.LastError().find(m_object), std::string::npos) << memory.LastError();
    EXPECT_EQ(RunHelper({"shm-write", kName, "1", "0", "1"}), std::vector<std::string>{"notfound"});

    SharedMemory small;
    ASSERT_EQ(small.Create(kName, 16), SharedMemory::CreateResult::Created);
    // The first open succeeds so that the refused one has an earlier mapping to drop. Afterwards
    // the object must look unmapped, not keep the old 16 bytes.
    ASSERT_EQ(memory.Open(kName, 16), SharedMemory::OpenResult::Opened);
    EXPECT_EQ(memory.Open(kName, kBlockSize), SharedMemory::OpenResult::TooSmall);
    EXPECT_FALSE(memory.IsMapped()) << "a refused open left a mapping";
    EXPECT_EQ(memory.Data(), nullptr);
    EXPECT_EQ(memory.Size(), 0u);
    EXPECT_NE(memory.LastError().find("has 16 bytes, fewer than 273"), std::string::npos)
        << memory.LastError();
    EXPECT_EQ(RunHelper({"shm-write", kName, std::to_string(kBlockSize), "0", "1"}),
              std::vector<std::string>{"toosmall"});

    // A name that cannot become an object name is Failed, not NotFound: a caller waiting for the
    // block to appear would otherwise wait in vain.
    EXPECT_EQ(memory.Open(std::string(300, 'x'), 1), SharedMemory::OpenResult::Failed);
    EXPECT_EQ(memory.Open("", 1), SharedMemory::OpenResult::Failed);
    EXPECT_FALSE(memory.IsMapped());
}

TEST_F(SharedMemoryTest, CreateTakesAnExistingObjectGrowsItAndKeepsItsContent) {
    SharedMemory first;
    ASSERT_EQ(first.Create(kName, 16), SharedMemory::CreateResult::Created);
    // A marker inside the first 16 bytes, to show that growing the object to 273 keeps what was
    // there.
    first.Data()[5] = 0x5A;

    SharedMemory second;
    ASSERT_EQ(second.Create(kName, kBlockSize), SharedMemory::CreateResult::AlreadyExisted)
        << second.LastError();
    EXPECT_EQ(second.Size(), kBlockSize);
    EXPECT_EQ(second.Data()[5], 0x5A);
    // Written through the second mapping and read through the first: the larger block is the same
    // object, not a copy.
    second.Data()[6] = 0xA5;
    EXPECT_EQ(first.Data()[6], 0xA5);
}

TEST_F(SharedMemoryTest, BlockLeftByAKilledCreatorIsTakenOverAndRemoved) {
    HelperProcess creator({"shm-create", kName, std::to_string(kBlockSize)});
    ASSERT_EQ(creator.ReadLine(), "created");
    // SIGKILL cannot be caught, so the creator runs no cleanup and its name stays.
    creator.Kill(SIGKILL);
    // Wait gives death by a signal as the negated signal number, distinct from an exit code of 0
    // or more.
    ASSERT_EQ(creator.Wait(), -SIGKILL);
    ASSERT_TRUE(ObjectExists()) << "a killed process cannot remove its name";

    SharedMemory memory;
    // Taking over a leftover also takes on its removal: with the creator dead, this is the last
    // holder.
    ASSERT_EQ(memory.Create(kName, kBlockSize), SharedMemory::CreateResult::AlreadyExisted);
    memory.Close();
    EXPECT_FALSE(ObjectExists());
}

// Two runs of one user hold the one name: the first to end leaves it to the other, whose
// supervisor still reaches it; the last holder removes it.
TEST_F(SharedMemoryTest, TheNameGoesWithItsLastHolder) {
    HelperProcess other({"shm-create", kName, std::to_string(kBlockSize)});
    ASSERT_EQ(other.ReadLine(), "created");
    SharedMemory here;
    // AlreadyExisted still counts as a hold on the name, unlike Open.
    ASSERT_EQ(here.Create(kName, kBlockSize), SharedMemory::CreateResult::AlreadyExisted) << here.LastError();
    here.Close();
    ASSERT_TRUE(ObjectExists()) << "one run ending took the name from the other";
    EXPECT_EQ(RunHelper({"shm-write", kName, std::to_string(kBlockSize), "0", "1"}),
              std::vector<std::string>{"opened"});
    other.CloseInput();
    EXPECT_EQ(other.ReadLine(), "byte0=1") << "the stop did not reach the run still holding the name";
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_FALSE(ObjectExists()) << "the last holder left the name";

    // In one process as well, each Create holds the name on its own.
    SharedMemory first;
    SharedMemory second;
    ASSERT_EQ(first.Create(kName, kBlockSize), SharedMemory::CreateResult::Created);
    ASSERT_EQ(second.Create(kName, kBlockSize), SharedMemory::CreateResult::AlreadyExisted);
    first.Close();
    EXPECT_TRUE(ObjectExists());
    second.Close();
    EXPECT_FALSE(ObjectExists());
}

TEST_F(SharedMemoryTest, CloseRemovesOnlyTheObjectItMapped) {
    SharedMemory stale;
    ASSERT_EQ(stale.Create(kName, kBlockSize), SharedMemory::CreateResult::Created);
    ::shm_unlink(m_object.c_str());
    // The unlink above freed the name while the first mapping lived on, so this Create makes a
    // second, separate object under the same name.
    SharedMemory newer;
    ASSERT_EQ(newer.Create(kName, kBlockSize), SharedMemory::CreateResult::Created);
    // The name now leads to another object, so Close has to compare the objects and not just the
    // names.
    stale.Close();
    EXPECT_TRUE(ObjectExists()) << "closing a stale mapping removed a newer object";
}

TEST_F(SharedMemoryTest, OwnershipMovesWithTheObject) {
    SharedMemory original;
    ASSERT_EQ(original.Create(kName, kBlockSize), SharedMemory::CreateResult::Created);
    // Kept to show that a move hands over the mapping itself: the address must stay the same,
    // since callers may hold pointers into it.
    uint8_t* view = original.Data();
    {
        SharedMemory moved(std::move(original));
        EXPECT_FALSE(original.IsMapped());
        EXPECT_EQ(moved.Data(), view);
        original.Close();
        EXPECT_TRUE(ObjectExists()) << "a moved-from object removed the name";

        SharedMemory assigned;
        // The target starts with a mapping of its own and no ownership; the assignment has to
        // replace both.
        ASSERT_EQ(assigned.Open(kName, kBlockSize), SharedMemory::OpenResult::Opened);
        assigned = std::move(moved);
        EXPECT_TRUE(assigned.OwnsName());
        EXPECT_EQ(assigned.Data(), view);
    }
    EXPECT_FALSE(ObjectExists()) << "the destructor of the owner left the name";
}

TEST_F(SharedMemoryTest, CreateRefusesAnObjectOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give an object away";
    }
    const int fd = ::shm_open(m_object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    // Given the full size, so that only the owner can be the reason for the refusal.
    ASSERT_EQ(::ftruncate(fd, kBlockSize), 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ::close(fd);

    SharedMemory memory;
    EXPECT_EQ(memory.Create(kName, kBlockSize), SharedMemory::CreateResult::Failed);
    EXPECT_NE(memory.LastError().find("belongs to uid 65534"), std::string::npos) << memory.LastError();
    EXPECT_FALSE(memory.IsMapped());
    EXPECT_TRUE(ObjectExists()) << "someone else's object is not ours to remove";
}
