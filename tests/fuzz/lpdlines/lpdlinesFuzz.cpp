// LPD receive lines: any bytes, cut into LF-ended blocks as a sender's lines
// arrive, go through the connection's parser; it never fails other than by
// its result codes and never stores a control file announced beyond the limit.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#include "engine/lpd/LpdThread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // The job files go to a folder of this process, removed at its end.
    struct TFolder {
        std::string Path = (std::filesystem::temp_directory_path() /
                            ("korvel-fuzz-lpd-" + std::to_string(::getpid())))
                               .string();
        TFolder() { std::filesystem::create_directories(Path); }
        ~TFolder() {
            std::error_code Ec;
            std::filesystem::remove_all(Path, Ec);
        }
    };
    static const TFolder Files;
    const std::string& Folder = Files.Path;
    std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    TLpdThread Thread{KvTcpConnection()};
    Thread.ReSet();
    Thread.FSetFileName(Folder + "/LP000001.Tmp");
    while (!Bytes.empty()) {
        size_t Cut = Bytes.find('\n');
        Cut = Cut == std::string_view::npos ? Bytes.size() : Cut + 1;
        if (Cut > TLpdThread::MaxLineSize)
            Cut = TLpdThread::MaxLineSize;
        int Result = prUnexpected;
        try {
            Result = Thread.ParseBuffer(Bytes.substr(0, Cut));
        } catch (const std::exception&) {
            break;  // a job file that cannot be written: 9993 in the receive loop
        }
        if (Result < prMoreData || Result > prUnexpected)
            std::abort();
        if (Result == prUnexpected || Result == prJobComplete)
            break;
        Bytes.remove_prefix(Cut);
    }
    if (Thread.CtlStream() && Thread.CtlStream()->Size() > TLpdThread::MaxControlSize + 512)
        std::abort();
    return 0;
}
