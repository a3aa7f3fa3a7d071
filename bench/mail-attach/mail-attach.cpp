// mail-attach: sends one mail with a large attachment to an SMTP sink on
// loopback (a thread of this program that takes the message and throws it
// away) through the mail step's mailer (TSmtpImport), and, in the same run,
// through libcurl alone in the two ways an attachment can reach it: libcurl
// reading the file itself (curl_mime_filedata, buffered by stdio) and a read
// callback that reads from the file for each request of the library (a
// pread of a few hundred bytes each: the base64 encoder asks for that
// little). For each it prints the best of the runs: the seconds, the
// processor time of the sending thread and the read calls it made (from
// /proc/thread-self/io), and the mailer's figures beside each reference's.
//
//   mail-attach [--mb N] [--runs N] [--folder DIR]
//
// Defaults: a 23 MB attachment of random bytes below DIR (default $TMPDIR),
// 5 runs, the three taking turns.

#include <curl/curl.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/BenchSupport.h"
#include "engine/mail/SmtpImport.h"
#include "platform/KvError.h"
#include "platform/KvTcp.h"

namespace fs = std::filesystem;

namespace {

// An SMTP server that takes every message and keeps nothing.
class TSmtpSink {
public:
    TSmtpSink() {
        FPort = KvBenchFreePort();
        FListener.Open(FPort);
        FThread = std::thread([this] { Serve(); });
    }
    ~TSmtpSink() {
        FStop = true;
        FListener.Wake();
        FThread.join();
    }
    int Port() const { return FPort; }

private:
    void Serve() {
        while (!FStop) {
            KvTcpConnection C = FListener.Accept();
            if (C.Valid())
                Talk(C);
        }
    }
    static void Talk(KvTcpConnection& C) {
        C.SendAll("220 sink ESMTP\r\n");
        std::string In;
        std::vector<char> Buffer(1 << 16);
        bool InData = false;
        for (;;) {
            if (C.WaitReadable(30000) != KvWaitResult::Ready)
                return;
            const int64_t N = C.Receive(Buffer.data(), Buffer.size());
            if (N <= 0)
                return;
            In.append(Buffer.data(), static_cast<size_t>(N));
            for (;;) {
                if (InData) {
                    const size_t End = In.find("\r\n.\r\n");
                    if (End == std::string::npos) {
                        // Keep the tail that may hold the start of the end mark.
                        if (In.size() > 8)
                            In.erase(0, In.size() - 8);
                        break;
                    }
                    In.erase(0, End + 5);
                    InData = false;
                    C.SendAll("250 taken\r\n");
                    continue;
                }
                const size_t Eol = In.find("\r\n");
                if (Eol == std::string::npos)
                    break;
                const std::string Line = In.substr(0, Eol);
                In.erase(0, Eol + 2);
                const std::string Verb = Line.substr(0, 4);
                if (Verb == "EHLO" || Verb == "ehlo")
                    C.SendAll("250-sink\r\n250 8BITMIME\r\n");
                else if (Verb == "DATA") {
                    C.SendAll("354 go on\r\n");
                    InData = true;
                } else if (Verb == "QUIT") {
                    C.SendAll("221 bye\r\n");
                    return;
                } else
                    C.SendAll("250 ok\r\n");
            }
        }
    }
    KvTcpListener FListener;
    int FPort = 0;
    std::thread FThread;
    std::atomic<bool> FStop{false};
};

// What one send cost the sending thread.
struct TCost {
    double Seconds = 0;
    double Cpu = 0;
    long long ReadCalls = 0;
};

double ThreadCpu() {
    timespec T{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) / 1e9;
}

// The read calls this thread has made so far.
long long ThreadReadCalls() {
    std::ifstream In("/proc/thread-self/io");
    std::string Key;
    long long Value = 0;
    while (In >> Key >> Value)
        if (Key == "syscr:")
            return Value;
    return 0;
}

template <class TSend> TCost Measure(TSend&& Send) {
    const long long Reads = ThreadReadCalls();
    const double Cpu = ThreadCpu();
    const auto T0 = std::chrono::steady_clock::now();
    Send();
    TCost C;
    C.Seconds = KvBenchSeconds(T0);
    C.Cpu = ThreadCpu() - Cpu;
    C.ReadCalls = ThreadReadCalls() - Reads;
    return C;
}

void SendMailer(int Port, const std::string& File) {
    TSmtpImport Mailer("");
    Mailer.FSetServer("127.0.0.1");
    Mailer.FSetPort(Port);
    Mailer.FSetEnvelopeSender("korvel@example.com");
    Mailer.FSetRetries(0);
    Mailer.SetTo("alice@example.com");
    Mailer.FSetSubject("Report");
    Mailer.SetBody("The report is attached.");
    Mailer.SetAttachments(File);
    Mailer.Send();
    Mailer.Disconnect();
}

// libcurl alone: the same message, its attachment read by Attach.
template <class TAttach> void SendCurl(int Port, const std::string& File, TAttach&& Attach) {
    CURL* E = curl_easy_init();
    curl_slist* Rcpt = curl_slist_append(nullptr, "<alice@example.com>");
    curl_slist* Headers = curl_slist_append(nullptr, "Subject: Report");
    curl_mime* Mime = curl_mime_init(E);
    curl_mimepart* Body = curl_mime_addpart(Mime);
    curl_mime_data(Body, "The report is attached.", CURL_ZERO_TERMINATED);
    curl_mime_type(Body, "text/plain; charset=windows-1252");
    curl_mime_encoder(Body, "quoted-printable");
    curl_mimepart* Part = curl_mime_addpart(Mime);
    Attach(Part, File);
    curl_mime_filename(Part, fs::path(File).filename().c_str());
    curl_mime_type(Part, "application/octet-stream");
    curl_mime_encoder(Part, "base64");
    const std::string Url = fmt::format("smtp://127.0.0.1:{}/bench", Port);
    curl_easy_setopt(E, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(E, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(E, CURLOPT_MAIL_FROM, "<korvel@example.com>");
    curl_easy_setopt(E, CURLOPT_MAIL_RCPT, Rcpt);
    curl_easy_setopt(E, CURLOPT_HTTPHEADER, Headers);
    curl_easy_setopt(E, CURLOPT_MIMEPOST, Mime);
    const CURLcode Rc = curl_easy_perform(E);
    curl_easy_cleanup(E);
    curl_mime_free(Mime);
    curl_slist_free_all(Rcpt);
    curl_slist_free_all(Headers);
    if (Rc != CURLE_OK)
        throw KvError(ErrGeneral, std::string("libcurl: ") + curl_easy_strerror(Rc));
}

// The read callback that reads the file at each request of the library.
struct TPerRequest {
    int Fd = -1;
    int64_t At = 0;
    static size_t Read(char* Buffer, size_t Size, size_t Count, void* User) {
        auto* F = static_cast<TPerRequest*>(User);
        const ssize_t Got = ::pread(F->Fd, Buffer, Size * Count, static_cast<off_t>(F->At));
        if (Got < 0)
            return CURL_READFUNC_ABORT;
        F->At += Got;
        return static_cast<size_t>(Got);
    }
    static int Seek(void* User, curl_off_t Offset, int) {
        static_cast<TPerRequest*>(User)->At = Offset;
        return CURL_SEEKFUNC_OK;
    }
};

void SendCurlFile(int Port, const std::string& File) {
    SendCurl(Port, File,
             [](curl_mimepart* Part, const std::string& Path) { curl_mime_filedata(Part, Path.c_str()); });
}

void SendPerRequest(int Port, const std::string& File) {
    TPerRequest Reader;
    Reader.Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
    const auto Size = static_cast<curl_off_t>(fs::file_size(File));
    SendCurl(Port, File, [&](curl_mimepart* Part, const std::string&) {
        curl_mime_data_cb(Part, Size, &TPerRequest::Read, &TPerRequest::Seek, nullptr, &Reader);
    });
    ::close(Reader.Fd);
}

} // namespace

int main(int Argc, char** Argv) {
    const TBenchArgs Args(Argc, Argv, {"mb", "runs", "folder"}, {},
                          "mail-attach [--mb N] [--runs N] [--folder DIR]");
    const int Mb = std::max(1, Args.Int("mb", 23));
    const int Runs = std::max(1, Args.Int("runs", 5));
    const char* Tmp = std::getenv("TMPDIR");
    const fs::path Folder =
        fs::path(Args.Text("folder", Tmp && *Tmp ? Tmp : "/tmp")) / fmt::format("mail-attach-{}", ::getpid());
    fs::create_directories(Folder);
    const std::string File = (Folder / "LP000001.pdf").string();
    {
        std::mt19937_64 Random(1);
        std::ofstream Out(File, std::ios::binary);
        Out << "%PDF-1.4\n";
        std::vector<uint64_t> Block(1 << 13);
        for (int64_t Written = 0; Written < int64_t{Mb} << 20; Written += int64_t(Block.size() * 8)) {
            for (uint64_t& W : Block)
                W = Random();
            Out.write(reinterpret_cast<const char*>(Block.data()),
                      static_cast<std::streamsize>(Block.size() * 8));
        }
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    TSmtpSink Sink;
    struct TWay {
        const char* Name;
        void (*Send)(int, const std::string&);
        TCost Best{1e9, 1e9, 0};
    };
    TWay Ways[] = {
        {"mailer (TSmtpImport)", &SendMailer},
        {"libcurl reads the file (stdio)", &SendCurlFile},
        {"a read for each library request", &SendPerRequest},
    };
    try {
        for (int Run = 0; Run < Runs; ++Run) {
            for (size_t I = 0; I < std::size(Ways); ++I) {
                // The three take turns at going first.
                TWay& W = Ways[(I + static_cast<size_t>(Run)) % std::size(Ways)];
                const TCost C = Measure([&] { W.Send(Sink.Port(), File); });
                W.Best.Seconds = std::min(W.Best.Seconds, C.Seconds);
                W.Best.Cpu = std::min(W.Best.Cpu, C.Cpu);
                W.Best.ReadCalls = C.ReadCalls;
            }
        }
    } catch (const KvError& E) {
        std::fprintf(stderr, "mail-attach: %s\n", E.what());
        fs::remove_all(Folder);
        return 1;
    }
    fs::remove_all(Folder);
    std::printf("attachment %d MB, best of %d runs (sending thread)\n", Mb, Runs);
    std::printf("%-34s %9s %9s %11s\n", "", "seconds", "cpu s", "read calls");
    for (const TWay& W : Ways)
        std::printf("%-34s %9.3f %9.3f %11lld\n", W.Name, W.Best.Seconds, W.Best.Cpu, W.Best.ReadCalls);
    for (size_t I = 1; I < std::size(Ways); ++I)
        std::printf("mailer beside %s: cpu %.2fx, read calls %.3fx\n", Ways[I].Name,
                    Ways[0].Best.Cpu / Ways[I].Best.Cpu,
                    static_cast<double>(Ways[0].Best.ReadCalls) /
                        static_cast<double>(std::max(1LL, Ways[I].Best.ReadCalls)));
    return 0;
}
