#include "platform/KvFileDraft.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFreeLater.h"
#include "tests/support/TestSupport.h"

namespace {

size_t OpenDescriptors() {
    size_t N = 0;
    for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++N;
    return N;
}

std::vector<std::string> FilesIn(const std::string& Folder) {
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        Names.push_back(Entry.path().filename().string());
    return Names;
}

// Bytes that differ from piece to piece, so a piece handed over twice or
// out of order shows.
std::string Pattern(size_t Size) {
    std::string Bytes(Size, '\0');
    for (size_t I = 0; I < Size; ++I)
        Bytes[I] = static_cast<char>((I * 7 + I / 4093) & 0xFF);
    return Bytes;
}

} // namespace

TEST(KvFileDraft, TheCopyIsSeenOnceAndReplacesTheOriginalOnlyAtTheCommit) {
    // Empty, small, around the size the copy goes through memory in, and
    // large enough to be held across the commit.
    for (const size_t Size : {size_t(0), size_t(10), size_t(256 << 10) + 1, size_t(3 << 20) + 7}) {
        SCOPED_TRACE(Size);
        KvTempDir Dir;
        const std::string Original = Pattern(Size);
        const std::string Path = Dir.Write("doc.pdf", Original);
        ASSERT_EQ(::chmod(Path.c_str(), 0640), 0);
        const size_t Descriptors = OpenDescriptors();
        {
            std::string Seen;
            KvFileDraft Draft(Path, [&Seen](std::string_view Bytes) { Seen.append(Bytes); });
            EXPECT_TRUE(Seen == Original) << "the tap saw " << Seen.size() << " bytes";
            EXPECT_EQ(Draft.Size(), Size);
            Draft.Append("%update 00000\n");
            Draft.WriteAt(Size + 8, "12345");
            EXPECT_TRUE(KvReadAll(Path) == Original) << "the original changed before the commit";
            Draft.Commit();
        }
        EXPECT_TRUE(KvReadAll(Path) == Original + "%update 12345\n");
        struct stat St;
        ASSERT_EQ(::stat(Path.c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 07777, 0640u);
        EXPECT_EQ(FilesIn(Dir.Root()), std::vector<std::string>{"doc.pdf"});
        KvFreeLater::Flush();
        EXPECT_EQ(OpenDescriptors(), Descriptors) << "the replaced file is still held";
    }
}

TEST(KvFileDraft, ADraftThatIsNotCommittedLeavesTheOriginalAsItWas) {
    KvTempDir Dir;
    const std::string Original = Pattern(size_t(2 << 20) + 3);
    const std::string Path = Dir.Write("doc.pdf", Original);
    const size_t Descriptors = OpenDescriptors();
    {
        KvFileDraft Draft(Path);
        Draft.Append("more");
        EXPECT_THROW(Draft.WriteAt(Draft.Size() - 2, "past the end"), KvError);
    }
    // A tap that fails half-way stops the copy.
    size_t Pieces = 0;
    EXPECT_THROW(KvFileDraft(Path,
                             [&Pieces](std::string_view) {
                                 if (++Pieces == 2)
                                     throw std::runtime_error("the digest failed");
                             }),
                 std::runtime_error);
    EXPECT_EQ(Pieces, 2u);
    EXPECT_THROW(KvFileDraft(Dir.Path("missing.pdf")), KvError);
    // A write that fails half-way, in the copy and beside it: files may not
    // grow past 1 MB for a moment.
    struct rlimit Limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Limit), 0);
    const auto Signal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit Small = Limit;
    Small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    for (const bool Tapped : {false, true}) {
        try {
            KvFileDraft Draft(Path,
                              Tapped ? KvFileDraft::TTap([](std::string_view) {}) : KvFileDraft::TTap());
            ADD_FAILURE() << "a draft larger than files may be";
        } catch (const KvError& Error) {
            EXPECT_EQ(Error.Errno(), EFBIG) << Error.what();
        }
    }
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    std::signal(SIGXFSZ, Signal);
    EXPECT_TRUE(KvReadAll(Path) == Original);
    EXPECT_EQ(FilesIn(Dir.Root()), std::vector<std::string>{"doc.pdf"});
    EXPECT_EQ(OpenDescriptors(), Descriptors);
}
