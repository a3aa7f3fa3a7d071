#include "formatting/ScsStreamPdf.h"

#include <algorithm>
#include <condition_variable>
#include <array>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "spool/ScsStreamRead.h"

namespace {

// ---- the interpreter on a thread of its own ------------------------------------
//
// A job larger than the sink's head is interpreted on a second thread while
// the owner's thread walks the document. The interpreter's calls on its sink
// become steps in batches, which the owner's thread replays on the direct
// sink in the same order, so the direct sink decides everything as it does
// on one thread:
// - the header so far, which the direct sink asks at an item that may begin
//   the walk or opens a page, is taken on the interpreter's thread at every
//   such item and travels with it;
// - whether the walk has stopped, which the interpreter asks at every page
//   end, is answered when that page end is replayed: the replay then ends as
//   the interpreter ends there (its header as it stood, the last progress),
//   and the interpreter is told to stop;
// - progress events are replayed on the owner's thread with the figures of
//   their moment, so the owner's handlers run on its own thread, and one that
//   throws ends the conversion at the same item.
// A fixed set of batches goes round between the two threads: the interpreter
// runs ahead by that much at most.

constexpr uint32_t NoIndex = std::numeric_limits<uint32_t>::max();
constexpr size_t BatchCount = 4;
constexpr size_t BatchSteps = 4096;
constexpr size_t BatchTextBytes = size_t(256) << 10;

enum class TStepKind : uint8_t { Item, PageEnd, Close };

struct TStep {
    TStepKind Kind = TStepKind::Item;
    bool Bold = false, Underline = false;
    int16_t Column = 0, Line = 0, CharWidth = 0, LineHeight = 0, FontId = 0;
    int32_t Page = 0, X = 0, Y = 0;
    uint32_t TextLength = 0;
    uint32_t Header = NoIndex; // in TBatch::Headers: the header so far (Item, PageEnd), the final one (Close)
    uint32_t Figures = NoIndex; // in TBatch::Figures (PageEnd)
};

struct TBatch {
    std::vector<TStep> Steps;
    std::string Texts; // the items' texts, one after the other
    std::vector<TFmtStreamHeader> Headers;
    std::vector<TScsStreamFmt::TProgressFigures> Figures;
    bool Last = false;        // the interpreter has returned
    std::exception_ptr Error; // Last: what it threw

    bool Full() const { return Steps.size() >= BatchSteps || Texts.size() >= BatchTextBytes; }
    void Clear() {
        Steps.clear();
        Texts.clear();
        Headers.clear();
        Figures.clear();
        Last = false;
        Error = nullptr;
    }
};

// Thrown on the interpreter's thread once the owner has given up the
// conversion: it unwinds the interpreter.
struct TCancelled {};

class TBatchQueue {
public:
    TBatchQueue() {
        for (size_t I = 0; I < BatchCount; ++I)
            FEmpty.Put(FAll.emplace_back(std::make_unique<TBatch>()).get());
    }

    // The interpreter's side.
    TBatch* TakeEmpty() {
        std::unique_lock Lock(FLock);
        FChanged.wait(Lock, [this] { return FCancelled || FEmpty.Count > 0; });
        if (FCancelled)
            throw TCancelled{};
        return FEmpty.Take();
    }
    void Hand(TBatch* B) {
        {
            std::lock_guard Lock(FLock);
            FFull.Put(B);
        }
        FChanged.notify_all();
    }
    bool Cancelled() const {
        std::lock_guard Lock(FLock);
        return FCancelled;
    }

    // The owner's side.
    TBatch* TakeFull() {
        std::unique_lock Lock(FLock);
        FChanged.wait(Lock, [this] { return FFull.Count > 0; });
        return FFull.Take();
    }
    void GiveBack(TBatch* B) {
        B->Clear();
        {
            std::lock_guard Lock(FLock);
            FEmpty.Put(B);
        }
        FChanged.notify_all();
    }
    void Cancel() {
        {
            std::lock_guard Lock(FLock);
            FCancelled = true;
        }
        FChanged.notify_all();
    }

private:
    // Batches in the order they came; each batch is in one ring or in the
    // hands of one side, so a ring never holds more than all of them (and
    // putting one in never allocates).
    struct TRing {
        std::array<TBatch*, BatchCount> Slots{};
        size_t Front = 0, Count = 0;
        void Put(TBatch* B) { Slots[(Front + Count++) % BatchCount] = B; }
        TBatch* Take() {
            TBatch* B = Slots[Front];
            Front = (Front + 1) % BatchCount;
            --Count;
            return B;
        }
    };

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::unique_ptr<TBatch>> FAll;
    TRing FEmpty, FFull;
    bool FCancelled = false;
};

// The interpreter's sink on its own thread: records the steps.
class TBatchSink : public TFmtItemSink {
public:
    TBatchSink(TBatchQueue& Queue, size_t HeadBytes) : FQueue(Queue), FHeadBytes(HeadBytes) {}

    void AddItem(std::string_view Text, int32_t Page, int16_t Column, int32_t X, int16_t Line, int32_t Y,
                 bool Bold, bool Underline, int16_t CharWidth, int16_t LineHeight, int16_t FontId) override {
        // Where the direct sink asks for the header so far: at the item that
        // fills its head, and at the first item of every page after it.
        const bool NewPage = FAny && Page != FLastPage;
        FHeadText += Text.size();
        const bool FillsHead = !FHeadFull && FHeadText >= FHeadBytes;
        FHeadFull = FHeadFull || FillsHead;
        TBatch& B = Batch();
        TStep& S = B.Steps.emplace_back();
        S.Page = Page;
        S.Column = Column;
        S.X = X;
        S.Line = Line;
        S.Y = Y;
        S.Bold = Bold;
        S.Underline = Underline;
        S.CharWidth = CharWidth;
        S.LineHeight = LineHeight;
        S.FontId = FontId;
        S.TextLength = static_cast<uint32_t>(Text.size());
        B.Texts.append(Text);
        if ((NewPage || FillsHead) && FHeaderSoFar)
            S.Header = Keep(B.Headers, FHeaderSoFar());
        FAny = true;
        FLastPage = Page;
        HandIfFull();
    }

    void Close(const TFmtStreamHeader& Geometry) override {
        TBatch& B = Batch();
        TStep& S = B.Steps.emplace_back();
        S.Kind = TStepKind::Close;
        S.Header = Keep(B.Headers, Geometry);
        FClosed = true;
    }

    int32_t LastPage() const override { return FLastPage; }
    bool Stopped() const override { return FQueue.Cancelled(); }

    // The interpreter's progress event: at a page end, and after Close.
    void PageEnd(const TScsStreamFmt& Sender) {
        TBatch& B = Batch();
        TStep& S = B.Steps.emplace_back();
        S.Kind = TStepKind::PageEnd;
        S.Figures = Keep(B.Figures, Sender.ProgressFigures());
        if (!FClosed && FHeaderSoFar)
            S.Header = Keep(B.Headers, FHeaderSoFar());
        HandIfFull();
    }

    // Hands the last batch on, with what the interpreter threw.
    void Finish(std::exception_ptr Error) {
        TBatch& B = Batch();
        B.Last = true;
        B.Error = std::move(Error);
        FQueue.Hand(std::exchange(FBatch, nullptr));
    }

private:
    TBatch& Batch() {
        if (!FBatch)
            FBatch = FQueue.TakeEmpty();
        return *FBatch;
    }
    void HandIfFull() {
        if (FBatch->Full())
            FQueue.Hand(std::exchange(FBatch, nullptr));
    }
    template <class T> static uint32_t Keep(std::vector<T>& Into, const T& Value) {
        Into.push_back(Value);
        return static_cast<uint32_t>(Into.size() - 1);
    }

    TBatchQueue& FQueue;
    size_t FHeadBytes;
    TBatch* FBatch = nullptr;
    size_t FHeadText = 0;
    bool FHeadFull = false;
    bool FAny = false;
    bool FClosed = false;
    int32_t FLastPage = 0;
};

// Gives the conversion up (the interpreter stops at its next step) and waits
// for the interpreter's thread, however the owner's side ends.
class TInterpreterThread {
public:
    TInterpreterThread(TBatchQueue& Queue, std::function<void()> Body)
        : FQueue(Queue), FThread(std::move(Body)) {}
    ~TInterpreterThread() {
        FQueue.Cancel();
        FThread.join();
    }
    TInterpreterThread(const TInterpreterThread&) = delete;
    TInterpreterThread& operator=(const TInterpreterThread&) = delete;

private:
    TBatchQueue& FQueue;
    std::thread FThread;
};

// Interprets Reader on a second thread and replays its steps on Sink here;
// false (nothing done) when no thread can be started.
bool InterpretBeside(TScsStreamFmt& Scs, TScsStreamRead* Reader, const TScsPdfInput& In,
                     TFmtStreamDirect& Sink, const TTransBytes& Table,
                     const TScsStreamFmt::TProgressEvent& OnProgress, size_t HeadBytes) {
    TBatchQueue Queue;
    TBatchSink Batches(Queue, HeadBytes);
    Scs.FSetOnProgress([&Batches](TScsStreamFmt& Sender) { Batches.PageEnd(Sender); });
    std::optional<TInterpreterThread> Thread;
    try {
        Thread.emplace(Queue, [&] {
            std::exception_ptr Error;
            try {
                if (Reader)
                    Scs.ConvertOpenedInto(Batches, *Reader, In.HasAttributes, In.WholeFile, In.CharsPer10In,
                                          In.LinesPer10In, In.PageWidth, In.PageLength, In.FirstPage,
                                          In.LastPage);
                else
                    Scs.ConvertBytesInto(Batches, In.Bytes, In.HasAttributes, In.CharsPer10In,
                                         In.LinesPer10In, In.PageWidth, In.PageLength, In.FirstPage,
                                         In.LastPage);
            } catch (const TCancelled&) {
                return;
            } catch (...) {
                Error = std::current_exception();
            }
            KvIgnoreFailure<TCancelled>("a writer that gave up the document waits for nothing more",
                                        [&] { Batches.Finish(std::move(Error)); });
        });
    } catch (const std::system_error&) {
        return false;
    }

    // The header the direct sink asks for is the one taken with the item.
    const TFmtStreamHeader* SoFar = nullptr;
    struct TAsked {
        TFmtItemSink& Sink;
        ~TAsked() { Sink.FSetHeaderSoFar(nullptr); }
    } Asked{Sink};
    Sink.FSetHeaderSoFar([&SoFar] {
        if (!SoFar)
            throw std::logic_error("the header so far was not taken with the item");
        return *SoFar;
    });
    // An item's text stays in its batch until the next item is replayed:
    // the batch before goes back only then, and the sink copies no text it
    // hands on at the next item.
    Sink.FSetTextsKept(true);
    TBatch* Held = nullptr;
    auto Replayed = [&Queue, &Held] {
        if (Held)
            Queue.GiveBack(std::exchange(Held, nullptr));
    };
    TScsStreamFmt Shown(Table);
    auto Progress = [&](const TScsStreamFmt::TProgressFigures& Figures) {
        if (!OnProgress)
            return;
        Shown.ShowProgress(Figures);
        OnProgress(Shown);
    };
    for (;;) {
        TBatch* B = Queue.TakeFull();
        size_t TextAt = 0;
        for (const TStep& S : B->Steps) {
            switch (S.Kind) {
            case TStepKind::Item: {
                const std::string_view Text(B->Texts.data() + TextAt, S.TextLength);
                TextAt += S.TextLength;
                SoFar = S.Header != NoIndex ? &B->Headers[S.Header] : nullptr;
                Sink.AddItem(Text, S.Page, S.Column, S.X, S.Line, S.Y, S.Bold, S.Underline, S.CharWidth,
                             S.LineHeight, S.FontId);
                SoFar = nullptr;
                Replayed();
                break;
            }
            case TStepKind::Close:
                Sink.Close(B->Headers[S.Header]);
                Replayed();
                break;
            case TStepKind::PageEnd: {
                const bool Stop = S.Header != NoIndex && Sink.Stopped();
                TScsStreamFmt::TProgressFigures Figures = B->Figures[S.Figures];
                Progress(Figures);
                if (Stop) {
                    // The interpreter stops at this page end: it closes the
                    // sink with its header as it stands and shows its
                    // progress once more, with the sink's last page.
                    Sink.Close(B->Headers[S.Header]);
                    Figures.PageCount = Sink.LastPage();
                    Progress(Figures);
                    Queue.GiveBack(B);
                    return true;
                }
                break;
            }
            }
        }
        const bool Last = B->Last;
        const std::exception_ptr Error = B->Error;
        if (Last) {
            Queue.GiveBack(B);
            if (Error)
                std::rethrow_exception(Error);
            return true;
        }
        // A batch without items leaves the text held where it was.
        if (Held)
            Queue.GiveBack(B);
        else
            Held = B;
    }
}

// Interprets the input into Sink, on a second thread when the data is larger
// than the head (the walk can then begin before the data ends) and one can
// be started, else on this one. False when the spool file cannot be opened.
bool Interpret(const TTransBytes& Table, const TScsPdfInput& In, TFmtStreamDirect& Sink,
               const TScsStreamFmt::TProgressEvent& OnProgress, size_t HeadBytes) {
    TScsStreamFmt Scs(Table);
    if (!In.Bytes.empty() || In.SpoolPath.empty()) {
        if (In.Bytes.size() >= HeadBytes &&
            InterpretBeside(Scs, nullptr, In, Sink, Table, OnProgress, HeadBytes))
            return true;
        Scs.FSetOnProgress(OnProgress);
        Scs.ConvertBytesInto(Sink, In.Bytes, In.HasAttributes, In.CharsPer10In, In.LinesPer10In, In.PageWidth,
                             In.PageLength, In.FirstPage, In.LastPage);
        return true;
    }
    Scs.FSetOnProgress(OnProgress);
    std::optional<TScsStreamRead> Reader;
    try {
        Reader.emplace(In.SpoolPath, TScsOpenMode::ReadOnly);
    } catch (const KvError&) {
        // The interpreter finds no spool data either, after its own checks.
        return Scs.ConvertInto(Sink, In.SpoolPath, In.HasAttributes, In.WholeFile, In.CharsPer10In,
                               In.LinesPer10In, In.PageWidth, In.PageLength, In.FirstPage, In.LastPage);
    }
    if (static_cast<uint64_t>(std::max<int64_t>(Reader->Size(), 0)) >= HeadBytes &&
        InterpretBeside(Scs, &*Reader, In, Sink, Table, OnProgress, HeadBytes))
        return true;
    Scs.FSetOnProgress(OnProgress);
    Scs.ConvertOpenedInto(Sink, *Reader, In.HasAttributes, In.WholeFile, In.CharsPer10In, In.LinesPer10In,
                          In.PageWidth, In.PageLength, In.FirstPage, In.LastPage);
    return true;
}

} // namespace

TScsPdfResult ScsToPdf(const TTransBytes& Table, const TScsPdfInput& In, std::string_view OutBase,
                       const std::function<void(TFmtStreamPdf&)>& Setup,
                       const TScsStreamFmt::TProgressEvent& OnProgress, size_t HeadBytes) {
    TScsPdfResult Result;
    std::optional<TFmtStreamHeader> Known;
    for (int Walk = 1; Walk <= 2; ++Walk) {
        auto Pdf = std::make_unique<TFmtStreamPdf>(OutBase);
        try {
            TFmtStreamDirect Sink(
                *Pdf,
                [&Setup](TFmtStreamRead& Reader) {
                    if (Setup)
                        Setup(static_cast<TFmtStreamPdf&>(Reader));
                },
                HeadBytes);
            if (Known)
                Sink.FSetKnownHeader(*Known);
            if (!Interpret(Table, In, Sink, OnProgress, HeadBytes))
                return Result;
            if (!Sink.Redo()) {
                Result.Pdf = std::move(Pdf);
                Result.WalkedTwice = Walk == 2;
                return Result;
            }
            Known = Sink.FinalHeader();
        } catch (...) {
            const std::string Path = Pdf->PdfPath();
            Pdf.reset();
            KvDeleteFileQuietly(Path);
            throw;
        }
        // The first document is given up: closed here, replaced by the next.
        const std::string Path = Pdf->PdfPath();
        Pdf.reset();
        KvDeleteFileQuietly(Path);
    }
    return Result; // not reached: the second walk knows its header
}
