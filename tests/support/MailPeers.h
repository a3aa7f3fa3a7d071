#pragma once
// Mail peers of the engine's tests, each on a free loopback port: an SMTP
// server (aiosmtpd, writing every message it takes to a folder), a POP3
// server (dovecot with a private configuration) and scripted POP3 and SMTP
// fakes.
// Each is started through the shell, which reports its process id first,
// and is stopped with SIGTERM when the object goes away.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/KvTcpClient.h"
#include "tests/support/TestSupport.h"

inline constexpr const char* PeerPython = "/usr/bin/python3";

class TPeerProcess {
public:
    // Runs Command; the first line it prints after its process id is Ready().
    // Without WaitLine nothing is read beyond the process id.
    explicit TPeerProcess(const std::string& Command, bool WaitLine = true) {
        FPipe = ::popen(("echo $$; exec " + Command).c_str(), "r");
        if (!FPipe)
            return;
        FPid = ReadLine();
        if (WaitLine)
            FFirstLine = ReadLine();
    }
    ~TPeerProcess() { Stop(); }
    TPeerProcess(const TPeerProcess&) = delete;
    TPeerProcess& operator=(const TPeerProcess&) = delete;

    const std::string& FirstLine() const { return FFirstLine; }
    void Stop() {
        if (!FPipe)
            return;
        if (!FPid.empty())
            KvRun("/bin/kill", {FPid});
        ::pclose(FPipe);
        FPipe = nullptr;
    }

private:
    std::string ReadLine() {
        char Buffer[256];
        if (!std::fgets(Buffer, sizeof(Buffer), FPipe))
            return {};
        std::string Line(Buffer);
        while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
            Line.pop_back();
        return Line;
    }
    std::FILE* FPipe = nullptr;
    std::string FPid;
    std::string FFirstLine;
};

inline int PeerPort(const std::string& Line) {
    int Port = 0;
    for (const char C : Line) {
        if (C < '0' || C > '9')
            return 0;
        Port = Port * 10 + (C - '0');
    }
    return Port;
}

// aiosmtpd; messages land in Dir/msgNNN.eml with the envelope in msgNNN.env.
class TSmtpPeer {
public:
    explicit TSmtpPeer(const std::string& Dir, const std::string& Options = {})
        : FDir(Dir), FProcess(std::string(PeerPython) + " " + KvSourceFolder() +
                              "/tests/support/smtp_server.py " + Dir + " " + Options) {
        FPort = PeerPort(FProcess.FirstLine());
    }
    int Port() const { return FPort; }
    void Stop() { FProcess.Stop(); }
    // Message files received so far, in order.
    std::vector<std::string> Messages() const {
        std::vector<std::string> Out;
        for (int N = 1;; ++N) {
            char Name[32];
            std::snprintf(Name, sizeof(Name), "/msg%03d.eml", N);
            if (!std::filesystem::exists(FDir + Name))
                return Out;
            Out.push_back(FDir + Name);
        }
    }
    // The lines mail_parts.py prints for a message.
    static std::string Parts(const std::string& Eml) {
        return KvRun(PeerPython, {KvSourceFolder() + "/tests/support/mail_parts.py", Eml}).Out;
    }

private:
    std::string FDir;
    TPeerProcess FProcess;
    int FPort = 0;
};

// Self-signed certificate for 127.0.0.1 in Dir/cert.pem and Dir/key.pem.
inline bool MakeLoopbackCertificate(const std::string& Dir) {
    return KvRun("/usr/bin/openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "2",
                                      "-keyout", Dir + "/key.pem", "-out", Dir + "/cert.pem"})
               .Status == 0;
}

// dovecot with user alice, password s3cret (USER/PASS and APOP); with Tls,
// it offers STLS with the certificate of MakeLoopbackCertificate in Dir.
class TDovecotPeer {
public:
    explicit TDovecotPeer(const std::string& Dir, bool Tls = false) {
        FPort = KvFreePort();
        std::filesystem::create_directories(Dir + "/run");
        std::filesystem::create_directories(Dir + "/state");
        std::filesystem::create_directories(Dir + "/mail");
        KvRun("/bin/chmod", {"0711", Dir});
        KvRun("/bin/chown", {"nobody", Dir + "/mail"});
        const std::string Users = Dir + "/users";
        std::FILE* F = std::fopen(Users.c_str(), "w");
        if (!F)
            return;
        std::fputs("alice:{PLAIN}s3cret\n", F);
        std::fclose(F);
        KvRun("/bin/chmod", {"0644", Users});
        const std::string Conf = Dir + "/dovecot.conf";
        F = std::fopen(Conf.c_str(), "w");
        if (!F)
            return;
        std::fprintf(
            F,
            "base_dir = %s/run\nstate_dir = %s/state\nlog_path = %s/dovecot.log\n"
            "protocols = pop3\nlisten = 127.0.0.1\n%s\ndisable_plaintext_auth = no\n"
            "auth_mechanisms = plain login apop\nauth_failure_delay = 0\n"
            "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN %s\n}\n"
            "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=%s/mail/%%u\n}\n"
            "mail_location = maildir:~\n"
            "service pop3-login {\n  inet_listener pop3 {\n    port = %d\n  }\n}\n",
            Dir.c_str(), Dir.c_str(), Dir.c_str(),
            Tls ? ("ssl = yes\nssl_cert = <" + Dir + "/cert.pem\nssl_key = <" + Dir + "/key.pem").c_str()
                : "ssl = no",
            Users.c_str(), Dir.c_str(), FPort);
        std::fclose(F);
        FProcess = std::make_unique<TPeerProcess>("/usr/sbin/dovecot -F -c " + Conf, false);
        // Ready once the login service takes connections.
        FReady = KvWaitUntil([this] {
            try {
                KvTcpConnectHost("127.0.0.1", FPort, 500);
                return true;
            } catch (...) {
                return false;
            }
        });
    }
    bool Ready() const { return FReady; }
    int Port() const { return FPort; }

private:
    int FPort = 0;
    bool FReady = false;
    std::unique_ptr<TPeerProcess> FProcess;
};

// One dovecot server shared by the tests of a suite; they are skipped where
// it cannot start.
class TDovecotSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new KvTempDir;
        Peer = new TDovecotPeer(Dir->Root());
    }
    static void TearDownTestSuite() {
        delete Peer;
        delete Dir;
        Peer = nullptr;
        Dir = nullptr;
    }
    void SetUp() override {
        KV_NEEDS(KvNeed::Dovecot);
        KV_ENVIRONMENT_SKIP(Peer->Ready() ? "" : "dovecot did not start");
    }
    static inline KvTempDir* Dir = nullptr;
    static inline TDovecotPeer* Peer = nullptr;
};

// pop3_fake.py with one scenario; the lines the client sent land in Dir/pop3.log.
class TPop3Fake {
public:
    TPop3Fake(const std::string& Dir, const std::string& Scenario)
        : FLog(Dir + "/pop3-" + Scenario + ".log"),
          FProcess(std::string(PeerPython) + " " + KvSourceFolder() + "/tests/support/pop3_fake.py " +
                   Scenario + " " + FLog) {
        FPort = PeerPort(FProcess.FirstLine());
    }
    int Port() const { return FPort; }
    std::string Received() const { return KvReadAll(FLog); }

private:
    std::string FLog;
    TPeerProcess FProcess;
    int FPort = 0;
};

// smtp_fake.py with one scenario.
class TSmtpFake {
public:
    explicit TSmtpFake(const std::string& Scenario)
        : FProcess(std::string(PeerPython) + " " + KvSourceFolder() + "/tests/support/smtp_fake.py " +
                   Scenario) {
        FPort = PeerPort(FProcess.FirstLine());
    }
    int Port() const { return FPort; }

private:
    TPeerProcess FProcess;
    int FPort = 0;
};
