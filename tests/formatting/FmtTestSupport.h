#pragma once
// Helpers of the formatting tests: reading a stream back as records and
// recording the calls a walk makes.

#include <string>
#include <vector>

#include "formatting/FmtStreamRead.h"
#include "platform/KvError.h"

#include <gmock/gmock.h>

struct TReadBack {
    TFmtStreamHeader Header;
    std::vector<TFmtStreamItem> Items;
    std::vector<std::string> Texts;
};

// Every record and text of the stream at Base, through the reader.
inline TReadBack ReadStream(const std::string& Base) {
    struct TCollect : TFmtStreamRead {
        using TFmtStreamRead::TFmtStreamRead;
        TReadBack Out;
        void Item(const TFmtStreamItem& Record, std::string_view Text) override {
            Out.Items.push_back(Record);
            Out.Texts.emplace_back(Text);
        }
    } Reader(Base);
    Reader.Open();
    Reader.Out.Header = Reader.Header();
    Reader.Run();
    return Reader.Out;
}

// Matches a KvError with the given code and text.
MATCHER_P2(FailsWith, Code, Text, "") {
    try {
        arg();
    } catch (const KvError& E) {
        *result_listener << "code " << E.Code() << " text \"" << E.Text() << "\" where "
                         << E.Where();
        return E.Code() == Code && E.Text() == std::string(Text);
    }
    *result_listener << "no error";
    return false;
}
