// Which page of a document's page tree the signature's widget goes on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/KvError.h"
#include "signing/KorvelSign.h"
#include "signing/PdfSignUpdate.h"
#include "tests/support/FailsWith.h"

namespace {

// A document of the objects given (numbered from 1; 1 is the catalog) with a
// cross-reference table whose offsets are right.
std::string Document(const std::vector<std::string>& Objects) {
    std::string Out = "%PDF-1.4\n";
    std::vector<size_t> Offsets;
    for (size_t I = 0; I < Objects.size(); ++I) {
        Offsets.push_back(Out.size());
        Out += fmt::format("{} 0 obj\n{}\nendobj\n", I + 1, Objects[I]);
    }
    const size_t Xref = Out.size();
    Out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", Objects.size() + 1);
    for (size_t Offset : Offsets)
        Out += fmt::format("{:010} 00000 n \n", Offset);
    Out +=
        fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", Objects.size() + 1, Xref);
    return Out;
}

// The same with a cross-reference stream numbered Number in place of the
// table (entries of 1, 4 and 2 bytes, no filter). A Number among the
// objects' own is left to that object in the stream's entries.
std::string DocumentWithXrefStream(const std::vector<std::string>& Objects, int Number) {
    std::string Out = "%PDF-1.5\n";
    std::vector<size_t> Offsets;
    for (size_t I = 0; I < Objects.size(); ++I) {
        Offsets.push_back(Out.size());
        Out += fmt::format("{} 0 obj\n{}\nendobj\n", I + 1, Objects[I]);
    }
    const size_t Xref = Out.size();
    auto Entry = [](int Type, size_t Field2, int Field3) {
        return std::string{char(Type),   char(Field2 >> 24), char(Field2 >> 16), char(Field2 >> 8),
                           char(Field2), char(Field3 >> 8),  char(Field3)};
    };
    std::string Data = Entry(0, 0, 0xFFFF);
    for (size_t I = 1; I <= std::max(Objects.size(), size_t(Number)); ++I)
        Data += Entry(1, I <= Objects.size() ? Offsets[I - 1] : Xref, 0);
    const size_t Size = Data.size() / 7;
    Out += fmt::format("{} 0 obj\n<< /Type /XRef /Size {} /W [1 4 2] /Root 1 0 R /Length {} >>\nstream\n",
                       Number, Size, Data.size());
    Out += Data + "\nendstream\nendobj\nstartxref\n" + std::to_string(Xref) + "\n%%EOF\n";
    return Out;
}

// A document written section by section, for the places a stream's decoding
// parameters may stand: plain objects, object streams (stored unfiltered)
// and cross-reference tables or streams (entries of 1, 4 and 2 bytes), each
// section naming every object written so far and the one before it (/Prev).
class TSections {
public:
    TSections() : FOut("%PDF-1.5\n") {}

    void Object(int Number, const std::string& Body) {
        FPlain[Number] = FOut.size();
        FOut += fmt::format("{} 0 obj\n{}\nendobj\n", Number, Body);
    }
    // Object stream Number holding Objects; Entries go into its dictionary.
    void ObjectStream(int Number, const std::string& Entries,
                      const std::vector<std::pair<int, std::string>>& Objects) {
        std::string Head, Body;
        for (size_t I = 0; I < Objects.size(); ++I) {
            Head += fmt::format("{} {} ", Objects[I].first, Body.size());
            Body += Objects[I].second + "\n";
            FCompressed[Objects[I].first] = {Number, int(I)};
        }
        Object(Number,
               fmt::format("<< /Type /ObjStm /N {} /First {} /Length {} {} >>\nstream\n{}{}\nendstream",
                           Objects.size(), Head.size(), Head.size() + Body.size(), Entries, Head, Body));
    }
    // A cross-reference stream numbered Number; Entries go into its dictionary.
    size_t XrefStream(int Number, const std::string& Entries) {
        const size_t At = FOut.size();
        FPlain[Number] = At;
        const int Size =
            std::max(FPlain.rbegin()->first, FCompressed.empty() ? 0 : FCompressed.rbegin()->first) + 1;
        std::string Data;
        for (int N = 0; N < Size; ++N) {
            int Type = 0, Field2 = 0, Field3 = N == 0 ? 0xFFFF : 0;
            if (FPlain.count(N))
                Type = 1, Field2 = int(FPlain[N]);
            else if (FCompressed.count(N))
                Type = 2, Field2 = FCompressed[N].first, Field3 = FCompressed[N].second;
            Data += std::string{char(Type),   char(Field2 >> 24), char(Field2 >> 16), char(Field2 >> 8),
                                char(Field2), char(Field3 >> 8),  char(Field3)};
        }
        FOut += fmt::format(
            "{} 0 obj\n<< /Type /XRef /Size {} /W [1 4 2] /Root 1 0 R /Length {}{} {} >>\nstream\n", Number,
            Size, Data.size(), Prev(), Entries);
        FOut += Data + "\nendstream\nendobj\n";
        FLast = At;
        return At;
    }
    // A cross-reference table of the plain objects; Entries go into its trailer.
    size_t XrefTable(const std::string& Entries) {
        const size_t At = FOut.size();
        const int Size = FPlain.rbegin()->first + 1;
        FOut += fmt::format("xref\n0 {}\n0000000000 65535 f \n", Size);
        for (int N = 1; N < Size; ++N)
            FOut += FPlain.count(N) ? fmt::format("{:010} 00000 n \n", FPlain[N]) : "0000000000 00000 f \n";
        FOut += fmt::format("trailer\n<< /Size {} /Root 1 0 R{} {} >>\n", Size, Prev(), Entries);
        FLast = At;
        return At;
    }
    // The next section names no section before it (a hybrid file's table
    // leads to its stream through /XRefStm alone).
    void ForgetSections() { FLast = 0; }
    std::string Finish() const { return FOut + fmt::format("startxref\n{}\n%%EOF\n", FLast); }

private:
    std::string Prev() const { return FLast ? fmt::format(" /Prev {}", FLast) : ""; }

    std::string FOut;
    std::map<int, size_t> FPlain;
    std::map<int, std::pair<int, int>> FCompressed;
    size_t FLast = 0;
};

std::string Page(int Parent) {
    return fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] >>", Parent);
}

} // namespace

TEST(PdfSignTarget, TheWidgetPageIsFoundThroughNestedNodesAndClampedToTheDocument) {
    // Pages 4, 5 below node 3, page 6 beside it: the third page is object 6.
    const std::string Nested = Document(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 >>",
         "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>", Page(3), Page(3), Page(2)});
    // The same tree with a node whose /Count is wrong: readers walk it whole.
    std::string Miscounted = Nested;
    Miscounted.replace(Miscounted.find("/Count 2"), 8, "/Count 7");
    struct TCase {
        int Asked;
        int Object;
    };
    for (const TCase& C : {TCase{0, 4}, TCase{1, 4}, TCase{2, 5}, TCase{3, 6}, TCase{9, 6}}) {
        SCOPED_TRACE(C.Asked);
        EXPECT_EQ(ReadSignTargetBytes(Nested, C.Asked).Page.Number, C.Object);
    }
    EXPECT_EQ(ReadSignTargetBytes(Miscounted, 2).Page.Number, 5);
    EXPECT_EQ(ReadSignTargetBytes(Miscounted, 3).Page.Number, 6);
}

// A catalog whose page tree is a stream, a number or an object that is not
// there names no pages: the document is refused rather than signed into one
// that readers warn about.
TEST(PdfSignTarget, ADocumentWhosePageTreeIsNoDictionaryIsRefused) {
    for (const std::string Tree : {"<< /Length 0 >>\nstream\n\nendstream", "42", "null"}) {
        const std::string Pdf = Document({"<< /Type /Catalog /Pages 2 0 R >>", Tree});
        try {
            ReadSignTargetBytes(Pdf, 1);
            ADD_FAILURE() << "signed a document whose page tree is " << Tree;
        } catch (const KvError& Error) {
            EXPECT_STREQ(Error.what(), "The PDF cannot be signed: its page tree is not valid") << Tree;
        }
    }
}

// A cross-reference stream must be the only object of its number. A file
// that gives the number to another object as well is damaged: readers differ
// on which of the two they take, and one that took the other object while
// this section was the newest takes the stream once the signature's update
// lies on top, so the signed document loses its pages.
TEST(PdfSignTarget, ACrossReferenceStreamSharingItsNumberIsRefused) {
    const std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page(2)};
    EXPECT_EQ(ReadSignTargetBytes(DocumentWithXrefStream(Objects, 4), 1).Page.Number, 3);
    try {
        ReadSignTargetBytes(DocumentWithXrefStream(Objects, 2), 1);
        ADD_FAILURE() << "signed a document whose cross-reference stream is also its page tree";
    } catch (const KvError& Error) {
        EXPECT_STREQ(Error.what(), "The PDF cannot be signed: its cross-reference stream shares its object "
                                   "number with another object");
    }
}

// qpdf sets aside a row of a predictor's /Columns x /Colors samples before
// it decodes a stream. While a document is signed it decodes the
// cross-reference streams and the object streams that hold the objects
// read; parameters there asking for more than any real document are
// refused before qpdf reads them, however they are spelled. The hostile
// dictionaries carry no filter, so that a check that let one through fails
// the test rather than taking the memory.
TEST(PdfSignTarget, PredictorRowsWiderThanAnyDocumentAreRefusedWhereQpdfDecodes) {
    const std::string Catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string Pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    // In the newest cross-reference stream.
    auto InXrefStream = [&](const std::string& Parms) {
        TSections D;
        D.Object(1, Catalog);
        D.Object(2, Pages);
        D.Object(3, Page(2));
        D.XrefStream(4, "/DecodeParms " + Parms);
        return D.Finish();
    };
    // In a stream an update's section leads back to: through /Prev from a
    // table or a stream, or as the /XRefStm of a hybrid file's table.
    auto InEarlierSection = [&](const std::string& Parms, const std::string& Newest) {
        TSections D;
        D.Object(1, Catalog);
        D.Object(2, Pages);
        D.Object(3, Page(2));
        const size_t Stream = D.XrefStream(4, "/DecodeParms " + Parms);
        D.Object(3, Page(2));
        if (Newest == "table") {
            D.XrefTable("");
        } else if (Newest == "stream") {
            D.XrefStream(5, "");
        } else {
            D.ForgetSections();
            D.XrefTable(fmt::format("/XRefStm {}", Stream));
        }
        return D.Finish();
    };
    // In the object stream that holds the catalog and the page tree.
    auto InObjectStream = [&](const std::string& Parms) {
        TSections D;
        D.ObjectStream(5, "/DecodeParms " + Parms, {{1, Catalog}, {2, Pages}});
        D.Object(3, Page(2));
        D.XrefStream(6, "");
        return D.Finish();
    };
    const std::string Columns =
        "The PDF cannot be signed: its streams ask for rows of more than 1048576 columns";
    const std::string Colours =
        "The PDF cannot be signed: its streams ask for samples of more than 32 colour components";
    const std::string Huge = "<< /Predictor 12 /Columns 466666666666666666 >>";

    // The widest rows a document may ask for are read.
    for (const std::string& Pdf : {InXrefStream("<< /Predictor 12 /Columns 1048576 /Colors 32 >>"),
                                   InEarlierSection("<< /Predictor 12 /Columns 1048576 >>", "table"),
                                   InObjectStream("[null << /Predictor 12 /Columns 1048576 /Colors 32 >>]")})
        EXPECT_EQ(ReadSignTargetBytes(Pdf, 1).Page.Number, 3);

    struct TCase {
        const char* Name;
        std::string Pdf;
        const std::string& Text;
    };
    const TCase Cases[] = {
        {"cross-reference stream", InXrefStream("<< /Predictor 12 /Columns 1048577 >>"), Columns},
        {"escaped and signed", InXrefStream("<< /Predictor 12 /Col#75mns +466666666666666666 >>"), Columns},
        {"among comments",
         InXrefStream("<< /Predictor 12 % /Columns 1\n /Columns (/Columns 1) /Columns 2000000 >>"), Columns},
        {"colours", InXrefStream("<< /Predictor 12 /Columns 1 /Colors 1000000000 >>"), Colours},
        {"earlier stream under a table", InEarlierSection(Huge, "table"), Columns},
        {"earlier stream under a stream", InEarlierSection(Huge, "stream"), Columns},
        {"hybrid file's stream", InEarlierSection(Huge, "hybrid"), Columns},
        {"object stream", InObjectStream(Huge), Columns},
        {"object stream, escaped", InObjectStream("<< /Predictor 12 /#43olumns +466666666666666666 >>"),
         Columns},
        {"object stream, array", InObjectStream("[null << /Predictor 12 /Colors 33 >>]"), Colours},
    };
    for (const TCase& C : Cases)
        EXPECT_THAT([&] { ReadSignTargetBytes(C.Pdf, 1); }, FailsWith(SignErrPdf, C.Text)) << C.Name;
}

// A content stream is never decoded while a document is signed: wide rows
// asked for there cost nothing, and the document is signed.
TEST(PdfSignTarget, PredictorRowsInAStreamTheSignerNeverDecodesDoNotStopTheSignature) {
    const std::string Pdf = Document(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
         "<< /Length 0 /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 466666666666666666 "
         ">> >>\nstream\n\nendstream"});
    EXPECT_EQ(ReadSignTargetBytes(Pdf, 1).Page.Number, 3);
}

// Where the sections cannot be followed plainly (a value qpdf reads while
// its cross-reference is incomplete given as a reference), the whole
// document is searched, escaped names included; parameters given as
// references are refused there, since what they lead to may be compressed.
TEST(PdfSignTarget, ADocumentNotFollowedPlainlyIsSearchedWhole) {
    auto WithStream = [](const std::string& Entry) {
        TSections D;
        D.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        D.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        D.Object(3, Page(2));
        D.Object(4, "<< /Length 0 " + Entry + " >>\nstream\n\nendstream");
        D.Object(5, "6");
        D.XrefTable("/Info 5 0 R");
        return D.Finish();
    };
    // The trailer's /Size given by reference makes the document unusual.
    auto Unusual = [&](const std::string& Entry) {
        std::string Pdf = WithStream(Entry);
        Pdf.replace(Pdf.find("/Size 6"), 7, "/Size 5 0 R");
        return Pdf;
    };
    const std::string Escaped = "/Decode#50arms << /Col#75mns +466666666666666666 >>";
    EXPECT_EQ(ReadSignTargetBytes(WithStream(Escaped), 1).Page.Number, 3);
    EXPECT_THAT([&] { ReadSignTargetBytes(Unusual(Escaped), 1); },
                FailsWith(SignErrPdf,
                          "The PDF cannot be signed: its streams ask for rows of more than 1048576 columns"));
    EXPECT_THAT(
        [&] { ReadSignTargetBytes(Unusual("/DecodeParms << /Colors 99999999999999999999999 >>"), 1); },
        FailsWith(SignErrPdf,
                  "The PDF cannot be signed: its streams ask for samples of more than 32 colour components"));
    // A reference found however far a comment or blanks put it.
    for (const std::string& Entry :
         {std::string("/DecodeParms [null 5 0 R]"), "/DecodeParms %" + std::string(5000, 'x') + "\n 5 0 R",
          "/DecodeParms [" + std::string(5000, ' ') + "5 0 R]"}) {
        SCOPED_TRACE(Entry.substr(0, 20));
        EXPECT_THAT(
            [&] { ReadSignTargetBytes(Unusual(Entry), 1); },
            FailsWith(
                SignErrPdf,
                "The PDF cannot be signed: its streams take their decoding parameters from other objects"));
    }
}

// A cross-reference stream must hold its decoding parameters itself: qpdf
// reads them while its table is incomplete, where a reference may lead into
// a compressed object.
TEST(PdfSignTarget, ACrossReferenceStreamWithParametersByReferenceIsRefused) {
    TSections D;
    D.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    D.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    D.Object(3, Page(2));
    D.Object(5, "<< /Predictor 12 /Columns 4 >>");
    D.XrefStream(4, "/DecodeParms 5 0 R");
    EXPECT_THAT(
        [&] { ReadSignTargetBytes(D.Finish(), 1); },
        FailsWith(SignErrPdf,
                  "The PDF cannot be signed: its streams take their decoding parameters from other objects"));
}
