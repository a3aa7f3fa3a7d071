// The control socket's reader: commands reach the service's message thread
// whatever other clients of the socket do.
#include "service/PipeControl.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <mutex>
#include <vector>

#include "platform/KvMessageServer.h"
#include "platform/KvSocket.h"
#include "service/MessageWindow.h"
#include "service/PipeProtocol.h"
#include "tests/support/TestSupport.h"

namespace {

// True once the server has ended the connection of Socket.
bool EndedByServer(int Socket) {
    pollfd Fd{Socket, POLLIN, 0};
    return ::poll(&Fd, 1, 0) == 1 && Fd.revents != 0;
}

} // namespace

// Fifty clients that connect and send nothing are each given up at their
// own time-out; meanwhile a command from another client is carried out at
// once, not after all of them.
TEST(PipeControl, SilentClientsHoldUpNoOtherCommand) {
    KvTempDir Dir;
    const std::string Path = Dir.Path("control");
    std::mutex Guard;
    std::vector<TPipeCommand> Commands;
    std::vector<int> Silent;
    size_t EndedBeforeCommand = 0;
    TThreadPipeControl* Control = nullptr;
    TMessageWindow Window([&](unsigned, intptr_t, intptr_t) {
        std::lock_guard Lock(Guard);
        Commands.push_back(Control->Command());
        for (const int Socket : Silent)
            EndedBeforeCommand += EndedByServer(Socket) ? 1 : 0;
    });
    TThreadPipeControl Reader(Window, 1, 'R', Path);
    Control = &Reader;
    Reader.Start();

    {
        std::lock_guard Lock(Guard);
        for (int I = 0; I < 50; ++I)
            Silent.push_back(KvConnectMessageSocket(Path));
    }
    const int Client = KvConnectMessageSocket(Path);
    ASSERT_TRUE(KvSendMessage(Client, BuildPipeCommand(PIPE_CMD_NEXT_JOB, "awake:1")));
    KvCloseSocket(Client);
    ASSERT_TRUE(KvWaitUntil([&] {
        std::lock_guard Lock(Guard);
        return !Commands.empty();
    }));
    {
        std::lock_guard Lock(Guard);
        EXPECT_EQ(Commands[0].Letter, PIPE_CMD_NEXT_JOB);
        EXPECT_EQ(Commands[0].ClientKey, "awake:1");
        EXPECT_LT(EndedBeforeCommand, Silent.size());
    }
    // The silent ones are given up in the end.
    EXPECT_TRUE(KvWaitUntil([&] {
        std::lock_guard Lock(Guard);
        for (const int Socket : Silent)
            if (!EndedByServer(Socket))
                return false;
        return true;
    }));
    Reader.Terminate();
    Reader.Unblock();
    Window.Quit();
    for (const int Socket : Silent)
        KvCloseSocket(Socket);
}
