// Host passwords in every spelling a hostile or careless sender uses stay
// secret: korvel-enginehost with the job log on receives reports whose
// queue names and control data carry EEU and EEM with blanks around the
// "=" or behind a control character, from rlpr and from a scripted sender;
// the jobs are received and converted, and no file below the base folder,
// no job log line and no engine message holds a password in clear.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/ConvHostSupport.h"
#include "tests/engine/LpdTestClient.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::string_literals;

// Sends one job as a sender that writes its own control file would: the
// receive command for Queue, the control file, the data file; true when
// every step was acknowledged.
bool SendScripted(int Port, const std::string& Queue, const std::string& Control, const std::string& Data) {
    TLpdTestClient Client(Port);
    const std::vector<std::string> Steps = {
        "\x02" + Queue + "\n", "\x02" + std::to_string(Control.size()) + " cfA001client\n",
        Control + "\0"s,       "\x03" + std::to_string(Data.size()) + " dfA001client\n",
        Data + "\0"s,
    };
    for (const std::string& Step : Steps)
        if (!Client.Send(Step) || Client.Read(1) != "\0"s)
            return false;
    Client.ShutdownSend();
    Client.ReadToEnd();
    return true;
}

} // namespace

TEST(LpdSecretHost, PasswordsInEverySpellingReachNoFileLogOrMessage) {
    TConvBase B("LOG=1\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Report = B.Report("report037");
    const std::string Data = KvReadAll(Report);

    // A queue tag with a blank before "=", as rlpr sends the queue name.
    B.Send("KEEPRPT:INV EEU =qsecret1", Report);
    // A tag behind a control character in the queue name, and control
    // lines with blanks around "=" and a control character before the name.
    ASSERT_TRUE(SendScripted(
        B.Port, "KEEPRPT:INV\bEEU=qsecret2",
        "Hclient\nPalice\nldfA001client\nEEU = csecret3\nEEM =csecret4\n\bECZ=csecret5\n", Data));
    ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", 2)) << Host.Output();
    // A tag behind a tab in the queue name, the only password of its job.
    ASSERT_TRUE(SendScripted(B.Port, "KEEPRPT:INV\tEEU=qsecret6", "Hclient\nPalice\nldfA001client\n", Data));
    ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", 3)) << Host.Output();
    // A control line holding a CR: the job reads two lines, the second a
    // password line; and a tag line in lower case, a tag like any other.
    ASSERT_TRUE(SendScripted(B.Port, "KEEPRPT:INV",
                             "Hclient\nPalice\nldfA001client\nTfoo\rEEU=csecret7\neem=csecret9\n", Data));
    ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", 4)) << Host.Output();
    // A password tag inside another tag's value (the first "=" that is no
    // tag's makes the rest the title) is masked there, title included.
    B.Send("KEEPRPT:INV EDT=a=b EEU=qsecret8", Report);
    ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", 5)) << Host.Output();

    const std::vector<std::string> Secrets = {"qsecret1", "qsecret2", "csecret3", "csecret4", "csecret5",
                                              "qsecret6", "csecret7", "qsecret8", "csecret9"};
    size_t Logs = 0;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(B.Path(""))) {
        if (!Entry.is_regular_file() || Entry.is_symlink())
            continue;
        Logs += Entry.path().extension() == ".Log";
        const std::string Bytes = KvReadAll(Entry.path().string());
        for (const std::string& Secret : Secrets)
            EXPECT_EQ(Bytes.find(Secret), std::string::npos) << Entry.path() << " holds " << Secret;
    }
    EXPECT_GE(Logs, 2u); // the job logs were written, and looked at
    for (const std::string& Secret : Secrets)
        EXPECT_EQ(Host.Output().find(Secret), std::string::npos) << Secret << "\n" << Host.Output();

    // The passwords were used: each kept document is secured, the last
    // two with the password behind the tab and the one behind the CR.
    const std::vector<std::string> Jobs = Host.Matches("^120 0 (LP[0-9]{6})$");
    ASSERT_EQ(Jobs.size(), 5u) << Host.Output();
    for (size_t I = 0; I < 4; ++I) {
        const std::string Pdf = B.Path("Keep/Reports/" + Jobs[I] + ".pdf");
        EXPECT_NE(KvRun("pdfinfo", {Pdf}).Status, 0) << Jobs[I] << " opens without its password";
    }
    EXPECT_EQ(KvRun("pdfinfo", {"-upw", "qsecret6", B.Path("Keep/Reports/" + Jobs[2] + ".pdf")}).Status, 0);
    EXPECT_EQ(KvRun("pdfinfo", {"-upw", "csecret7", B.Path("Keep/Reports/" + Jobs[3] + ".pdf")}).Status, 0);
    EXPECT_EQ(KvRun("pdfinfo", {"-opw", "csecret9", B.Path("Keep/Reports/" + Jobs[3] + ".pdf")}).Status, 0);
    const KvRunResult Titled = KvRun("pdfinfo", {B.Path("Keep/Reports/" + Jobs[4] + ".pdf")});
    EXPECT_NE(Titled.Out.find(" a=b EEU=********\n"), std::string::npos) << Titled.Out;
    EXPECT_EQ(Host.Stop(), 0) << Host.Output();
}
