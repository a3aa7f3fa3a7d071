// Status reports to the service manager over its datagram socket.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/KvServiceNotify.h"
#include "tests/support/TestSupport.h"

namespace {

// A datagram socket standing in for systemd's; Name "@..." is abstract.
class TManager {
public:
    // A name starting with "@" gets a zero first byte, which makes the address abstract. The
    // length passed to bind covers only Name's bytes, with no trailing null. NOTIFY_SOCKET is
    // pointed at Name so that KvNotifyServiceManager sends here.
    explicit TManager(const std::string& Name) {
        FSocket = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un A{};
        A.sun_family = AF_UNIX;
        std::memcpy(A.sun_path, Name.data(), Name.size());
        if (Name[0] == '@')
            A.sun_path[0] = '\0';
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&A),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Name.size()));
        ::setenv("NOTIFY_SOCKET", Name.c_str(), 1);
    }
    // Unsetting NOTIFY_SOCKET leaves the last call of the test below with no manager to reach.
    ~TManager() {
        ::close(FSocket);
        ::unsetenv("NOTIFY_SOCKET");
    }
    std::string Receive() {
        char Buffer[256];
        // MSG_DONTWAIT makes a missing report come back as an empty string instead of blocking the
        // test.
        const ssize_t N = ::recv(FSocket, Buffer, sizeof Buffer, MSG_DONTWAIT);
        return N > 0 ? std::string(Buffer, static_cast<size_t>(N)) : std::string();
    }

private:
    int FSocket = -1;
};

} // namespace

TEST(KvServiceNotify, ReportsReachTheManagerSocket) {
    KvTempDir Dir;
    // The process id in the abstract name keeps test runs happening at the same time apart.
    const std::string Names[] = {Dir.Path("notify"), "@korvel-notify-" + std::to_string(::getpid())};
    for (const std::string& Name : Names) {
        SCOPED_TRACE(Name);
        TManager Manager(Name);
        EXPECT_TRUE(KvNotifyServiceManager("READY=1"));
        EXPECT_EQ(Manager.Receive(), "READY=1");
        EXPECT_TRUE(KvNotifyServiceManager("STOPPING=1"));
        EXPECT_EQ(Manager.Receive(), "STOPPING=1");
    }
    // A run in a terminal has no manager.
    EXPECT_FALSE(KvNotifyServiceManager("READY=1"));
}
