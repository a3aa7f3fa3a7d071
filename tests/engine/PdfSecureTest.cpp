#include "engine/security/PdfSecurity.h"

#include <gtest/gtest.h>

#include "platform/KvError.h"
#include "tests/support/TestSupport.h"

namespace {

std::string ShowEncryption(const std::string& Path, const std::string& Password) {
    return KvRun("qpdf", {"--show-encryption", "--password=" + Password, Path}).Out;
}

} // namespace

TEST(PdfSecure, StandardLevelIsAes128AndTheStrongLevelAes256WithThePermissionsAsked) {
    struct LevelCase {
        const char* Name;
        int Level;
        unsigned Permissions;
        const char* Revision;
        const char* Method;
        const char* Print;
        const char* Modify;
        const char* Extract;
    };
    const LevelCase Cases[] = {
        {"standard, nothing allowed", 2, 0xB00 | 2 | 1, "R = 4", "AESv2", "print low resolution: not allowed",
         "modify other: not allowed", "extract for any purpose: not allowed"},
        {"strong, print and copy", 3, 0xB00 | 4 | 0x10 | 2, "R = 6", "AESv3",
         "print high resolution: allowed", "modify other: not allowed", "extract for any purpose: allowed"},
        {"standard, change", 2, 0xB00 | 8 | 0x400 | 2, "R = 4", "AESv2", "print low resolution: not allowed",
         "modify other: allowed", "extract for any purpose: not allowed"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string Pdf = Dir.Path("LP000001.pdf");
        ASSERT_EQ(KvRun("qpdf", {"--empty", Pdf}).Status, 0);
        ASSERT_NO_THROW(KvCreatePdfSecurity()->Apply(Pdf, C.Level, C.Permissions, "user", "owner"));
        EXPECT_EQ(KvRun("qpdf", {"--check", "--password=user", Pdf}).Status, 0);
        const std::string Shown = ShowEncryption(Pdf, "owner");
        EXPECT_NE(Shown.find(C.Revision), std::string::npos) << Shown;
        EXPECT_NE(Shown.find(std::string("file encryption method: ") + C.Method), std::string::npos);
        EXPECT_NE(Shown.find("Supplied password is owner password"), std::string::npos);
        EXPECT_NE(Shown.find(C.Print), std::string::npos) << Shown;
        EXPECT_NE(Shown.find(C.Modify), std::string::npos) << Shown;
        EXPECT_NE(Shown.find(C.Extract), std::string::npos) << Shown;
        // Without a password the file does not open.
        EXPECT_NE(KvRun("qpdf", {"--check", Pdf}).Status, 0);
    }
}

TEST(PdfSecure, DamagedInputFailsAndLeavesTheFile) {
    KvTempDir Dir;
    const std::string Pdf = Dir.Write("LP000001.pdf", "%PDF-1.4 not really");
    try {
        KvCreatePdfSecurity()->Apply(Pdf, 2, 0xB02, "", "owner");
        ADD_FAILURE() << "a damaged PDF was secured";
    } catch (const KvError& E) {
        EXPECT_EQ(E.Code(), 600);
        EXPECT_EQ(E.Text(), "Cannot secure the PDF.");
        // Where names the file and the reason the PDF library gave.
        EXPECT_EQ(E.Where().rfind(Pdf + ": ", 0), 0u) << E.Where();
        EXPECT_GT(E.Where().size(), Pdf.size() + 2);
    }
    EXPECT_EQ(KvReadAll(Pdf), "%PDF-1.4 not really");
}
