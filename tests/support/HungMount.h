#pragma once
// A file system that never answers: a FUSE mount whose connection the test
// holds and never serves, so that every call on a path below it waits (as
// on a stopped NFS server) until the object goes and the connection with
// it. It is mounted over a folder, or over a single file (made empty when it
// is not there), whose every look or read then waits. It needs root, for
// /dev/fuse and for the mount namespace of the test's own thread, where the
// mount lies (the programs the test starts from that thread see it too);
// the machine's mounts stay as they are. Active() tells whether the mount is
// there.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvPath.h"

class THungMount {
public:
    enum class TOver { Folder, File };
    explicit THungMount(const std::string& Path, TOver Over = TOver::Folder) : FFolder(Path) {
        if (::geteuid() != 0)
            return;
        if (Over == TOver::Folder) {
            KvCreateFolders(Path);
        } else {
            KvCreateFolders(KvFolderOf(Path));
            if (!KvFileExists(Path))
                KvWriteFile(Path, "");
        }
        FFuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        const std::string Options = "fd=" + std::to_string(FFuse) +
                                    (Over == TOver::Folder ? ",rootmode=40000" : ",rootmode=100000") +
                                    ",user_id=0,group_id=0";
        FActive = FFuse >= 0 && OwnNamespace() &&
                  ::mount("korvel-hung", Path.c_str(), "fuse", MS_NOSUID | MS_NODEV, Options.c_str()) == 0;
    }
    // Gives the calling thread a mount namespace of its own, once; the
    // programs it starts from then on share it, and see the mounts made in
    // it after their start. False without root.
    static bool OwnNamespace() {
        thread_local bool Own = false;
        if (!Own)
            Own = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                  ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return Own;
    }
    ~THungMount() {
        // The mount goes first, so that no call made from now on meets it;
        // then the connection's end fails every call that waits on it.
        if (FActive)
            ::umount2(FFolder.c_str(), MNT_DETACH);
        if (FFuse >= 0)
            ::close(FFuse);
    }
    THungMount(const THungMount&) = delete;
    THungMount& operator=(const THungMount&) = delete;
    bool Active() const { return FActive; }

    // Whether a thread of the process Pid waits in a call on the mount.
    static bool Waits(int Pid) { return WaitingThreads(Pid) > 0; }
    // How many threads of the process Pid wait in a call on the mount.
    static int WaitingThreads(int Pid) {
        int Waiting = 0;
        std::error_code Error;
        for (const auto& Task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/task", Error)) {
            std::optional<std::string> Channel;
            try {
                Channel = KvReadFile(Task.path().string() + "/wchan");
            } catch (const std::exception&) {
                continue; // a thread that ended meanwhile
            }
            if (Channel && Channel->find("fuse") != std::string::npos)
                ++Waiting;
        }
        return Waiting;
    }

private:
    std::string FFolder;
    int FFuse = -1;
    bool FActive = false;
};
