#include "settings/TextPaths.h"

#include <gtest/gtest.h>

#include "platform/KvFolder.h"
#include "platform/KvPath.h"
#include "settings/LstAddr.h"
#include "tests/support/TestSupport.h"

namespace {

// "Müller" as a Windows-1252 text and as the file system names it.
const std::string MuellerAnsi = "M\xFC"
                                "ller";
const std::string MuellerUtf8 = "M\xC3\xBC"
                                "ller";
// "Отчёт": no Windows-1252 text holds it; a sender sent it in UTF-8.
const std::string Report = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82";

} // namespace

TEST(TextPaths, TextsAndTheFileSystemsNames) {
    struct TCase {
        const char* Name;
        std::string Text;
        std::string Fs;
        std::string Back; // the file system's name as a text
    };
    const TCase Cases[] = {
        {"ASCII", "Sales 2024", "Sales 2024", "Sales 2024"},
        {"Windows-1252", MuellerAnsi, MuellerUtf8, MuellerAnsi},
        {"a sender's UTF-8", MuellerUtf8, MuellerUtf8, MuellerAnsi},
        {"beyond Windows-1252", Report, Report, Report},
        // The euro sign is 80 in Windows-1252, and E2 82 AC in UTF-8.
        {"euro sign", "100\x80", "100\xE2\x82\xAC", "100\x80"},
        {"a path", "Kunden/" + MuellerAnsi + "/x", "Kunden/" + MuellerUtf8 + "/x",
         "Kunden/" + MuellerAnsi + "/x"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvFsName(C.Text), C.Fs);
        EXPECT_EQ(KvFsName(KvFsName(C.Text)), C.Fs); // never converted twice
        EXPECT_EQ(KvTextOfFs(C.Fs), C.Back);
        EXPECT_TRUE(KvSameFsName(C.Text, C.Fs));
        EXPECT_TRUE(KvSameFsName(C.Back, C.Fs));
    }
    // A name an earlier version wrote in Windows-1252 bytes reads as its text.
    EXPECT_EQ(KvTextOfFs(MuellerAnsi), MuellerAnsi);
    // A path that joins a base folder given in UTF-8 and a level an earlier
    // build made: each level reads as itself.
    EXPECT_EQ(KvTextOfFs("/srv/k\xC3\xB6rvel/Keep/" + MuellerAnsi), "/srv/k\xF6rvel/Keep/" + MuellerAnsi);
    EXPECT_FALSE(KvSameFsName(MuellerAnsi, "Mueller"));
}

// A folder made by mkdir has its name in UTF-8; one an earlier version made
// from the text has the text's Windows-1252 bytes. A text names the one that
// is there, UTF-8 where both are.
TEST(TextPaths, ALevelIsNamedAsTheFolderHasIt) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Made; // below the root
        std::string Wanted;            // the path below the root the text names
    };
    const TCase Cases[] = {
        {"none yet", {}, "Kunden/" + MuellerUtf8},
        {"made by mkdir", {"Kunden/" + MuellerUtf8}, "Kunden/" + MuellerUtf8},
        {"made by an earlier version", {"Kunden/" + MuellerAnsi}, "Kunden/" + MuellerAnsi},
        {"both", {"Kunden/" + MuellerAnsi, "Kunden/" + MuellerUtf8}, "Kunden/" + MuellerUtf8},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        for (const std::string& Folder : C.Made)
            KvCreateFolders(Dir.Path(Folder));
        const std::string Text = "Kunden/" + MuellerAnsi;
        EXPECT_EQ(KvFsPathBelow(Dir.Root(), Text), Dir.Path(C.Wanted));
        EXPECT_EQ(KvFsPath(Dir.Root() + "/" + Text), Dir.Path(C.Wanted));
        EXPECT_EQ(KvFsNameIn(Dir.Path("Kunden"), MuellerAnsi), KvFileNameOf(C.Wanted));
        // A base folder given in UTF-8 stays as it was given.
        const std::string Base = Dir.Path("k\xC3\xB6rvel");
        KvCreateFolders(Base);
        EXPECT_EQ(KvFsPathBelow(Base, "Keep/" + MuellerAnsi), Base + "/Keep/" + MuellerUtf8);
    }
}

// A path lies in a folder whichever form either names their levels in; the
// folder is given back as the path names it.
TEST(TextPaths, APathsFolderIsFoundInEitherForm) {
    struct TCase {
        std::string Path;
        std::string Root;
        std::optional<std::string> Prefix;
    };
    const TCase Cases[] = {
        {"/srv/B\xFCro/anna", "/srv/B\xC3\xBCro", "/srv/B\xFCro"},
        {"/srv/B\xC3\xBCro/anna", "/srv/B\xFCro", "/srv/B\xC3\xBCro"},
        {"/srv/B\xC3\xBCro", "/srv/B\xFCro/", "/srv/B\xC3\xBCro"},
        {"/srv/k\xC3\xB6rvel/Keep/" + MuellerAnsi + "/x", "/srv/k\xC3\xB6rvel/Keep/" + MuellerUtf8,
         "/srv/k\xC3\xB6rvel/Keep/" + MuellerAnsi},
        {"/srv/B\xFCros/anna", "/srv/B\xFCro", std::nullopt},
        {"/srv/Buero/anna", "/srv/B\xFCro", std::nullopt},
        {"/srv/B\xFCro", "/srv/B\xFCro/anna", std::nullopt},
        {"/x", "/", "/"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Path + " in " + C.Root);
        EXPECT_EQ(KvFsPrefixOf(C.Path, C.Root), C.Prefix);
    }
}

TEST(TextPaths, JoinsCheckTheTextAndNameTheFile) {
    KvTempDir Dir;
    const std::string Markup = Dir.Path("Markup");
    KvCreateFolders(Markup);
    EXPECT_EQ(KvJoinTextName(Markup, "B\xFCro", ".mku"), Markup + "/B\xC3\xBCro.mku");
    EXPECT_EQ(KvJoinTextName(Markup, "B\xC3\xBCro", ".mku"), Markup + "/B\xC3\xBCro.mku");
    EXPECT_EQ(KvJoinTextPath(Markup, "logos\\B\xFCro.gif"), Markup + "/logos/B\xC3\xBCro.gif");
    // A markup an earlier version's tools wrote in Windows-1252 bytes is found.
    Dir.Write("Markup/" + MuellerAnsi + ".mku", "[PDF]\r\n");
    EXPECT_EQ(KvJoinTextName(Markup, MuellerAnsi, ".mku"), Markup + "/" + MuellerAnsi + ".mku");
    // The bare-name rules hold as they do for any name.
    for (const std::string& Bad :
         {std::string("../B\xFCro"), std::string("a/b"), std::string("B\xFC\0ro", 5), std::string("..")})
        EXPECT_EQ(KvJoinTextName(Markup, Bad, ".mku"), std::nullopt) << Bad;
    for (const std::string Bad : {"a/../B\xFCro", "/etc/B\xFCro", "a//b"})
        EXPECT_EQ(KvJoinTextPath(Markup, Bad), std::nullopt) << Bad;
}

// An address book is found by its name as a text, whichever way its file was
// named, and without regard to case.
TEST(TextPaths, AnAddressBookIsFoundByItsText) {
    struct TCase {
        const char* Name;
        std::string File;
        std::string Book;
    };
    const TCase Cases[] = {
        {"made by an editor, named as a text", "B\xC3\xBCro.mka", "B\xFCro"},
        {"named in another case", "B\xC3\x9CRO.mka", "b\xFCro"},
        {"made by an earlier version", "B\xFCro.mka", "B\xFCro"},
        {"named by a sender in UTF-8", "B\xC3\xBCro.mka", "B\xC3\xBCro"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string File = Dir.Write("Markup/" + C.File, "Sales\r\n");
        EXPECT_EQ(AddrBookPath(Dir.Path("Markup"), C.Book), File);
    }
}
