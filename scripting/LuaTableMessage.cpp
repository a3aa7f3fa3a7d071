#include "scripting/LuaTableMessage.h"

#include <cerrno>
#include <cmath>

#include <fmt/format.h>
#include <lua.hpp>

#include "jobs/JobControl.h"
#include "jobs/UserAttachment.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvLockedFile.h"
#include "settings/AnsiText.h"
#include "settings/CryptBase.h"
#include "settings/PinFile.h"
#include "settings/TextLines.h"
#include "settings/TextPaths.h"

namespace {

// How a field reaches the section.
enum class TLine {
    Value,     // KEY=value
    Password,  // KEY=value, scrambled
    Lines,     // numbered keys, trimmed lines
    BodyLines, // numbered keys, right-trimmed lines, %-encoded
    AddrCode,  // the burst result's address code
    BurstText, // the burst result's burst text
    CopyFrom,  // the user attachment, copied
    MoveFrom,  // the user attachment, moved
};

struct TMessageField {
    const char* LuaKey;
    char Type; // '0' text, '1' integer, '3' positive integer, '5' yes/no
    std::string_view ConKey;
    TLine Line = TLine::Value;
};

constexpr TMessageField MessageFields[MessageFieldCount] = {
    {"markup", '0', KeyMarkup},
    {"createpdf", '5', KeyCreatePdf},
    {"createasc", '5', KeyCreateAsc},
    {"creatertf", '5', KeyCreateRtf},
    {"createexl", '5', KeyCreateExl},
    {"exltemplate", '0', KeyExlTemplate},
    {"createps", '5', KeyCreatePs},
    {"createzip", '5', KeyCreateZip},
    {"zippassword", '0', KeyZipPassword, TLine::Password},
    {"docname", '0', KeyDocName},
    {"doctitle", '0', KeyDocTitle},
    {"docsubject", '0', KeyDocSubject},
    {"docauthor", '0', KeyDocAuthor},
    {"dockeywords", '0', KeyDocKeywords},
    {"docencryptowner", '0', KeyDocEncryptMaster, TLine::Password},
    {"docencryptuser", '0', KeyDocEncryptUser, TLine::Password},
    {"docencrypt128", '5', KeyDocEncrypt128},
    {"docallowprint", '5', KeyDocAllowPrint},
    {"docallowchange", '5', KeyDocAllowChange},
    {"docallowcopy", '5', KeyDocAllowCopy},
    {"docallownotes", '5', KeyDocAllowNotes},
    {"docaddproperties", '5', KeyDocAddProperties},
    {"docsignature", '1', KeyDocSignature},
    {"mailsubject", '0', KeyMailSubject},
    {"mailbody", '0', KeyMailBody, TLine::BodyLines},
    {"maildestination", '0', KeyMailDestination},
    {"maildestlist", '0', KeyMailDestList},
    {"mailnotify", '0', KeyMailNotify},
    {"mailnotifylist", '0', KeyMailNotifyList},
    {"mailnotifyattach", '0', KeyMailNotifyAttach},
    {"mailfrom", '0', KeyMailFrom},
    {"mailreceipt", '5', KeyMailReceipt},
    {"mailhold", '5', KeyMailHold},
    {"mailnotifynew", '5', KeyMailNotifyNew},
    {"mailextra", '0', KeyMailExtra},
    {"printername", '0', KeyPrinterName},
    {"printcopies", '1', KeyPrintCopies},
    {"printcolor", '1', KeyPrintColor},
    {"printbin", '1', KeyPrintBin},
    {"printquality", '1', KeyPrintQuality},
    {"printparameters", '0', KeyPrintParameters},
    {"addrbook", '0', KeyAddrBook},
    {"addrcode", '0', KeyAddrCode, TLine::AddrCode},
    {"holdnoaddr", '5', KeyHoldNoAddr},
    {"noaddressaction", '3', KeyNoAddressAction},
    {"macro", '1', KeyMacro},
    {"macroname", '0', KeyMacroName},
    {"pclparameters", '0', KeyPclCmd, TLine::Lines},
    {"freeformtext", '0', KeyFreeFormText},
    {"messagetext", '0', KeyMessageText},
    {"luaburst", '5', KeyLuaBurst},
    {"bursttext", '0', KeyBurstText, TLine::BurstText},
    {"skipafterburst", '5', KeySkipAfterBurst},
    {"copyuserattachment", '0', KeyCopyUserAttachment, TLine::CopyFrom},
    {"moveuserattachment", '0', KeyMoveUserAttachment, TLine::MoveFrom},
    {"attachextensions", '0', KeyAttachExtensions},
    {"afterfunction", '0', KeyAfterFunction},
    {"clonetags", '0', KeyCloneTags, TLine::Lines},
    {"userlogname", '0', KeyUserLogName},
    {"userlogdata", '0', KeyUserLogDt, TLine::Lines},
    {"createdate", '0', KeyCreateDate},
    {"queue", '0', KeyQueue},
    {"file", '0', KeyFile},
    {"user", '0', KeyUser},
};

constexpr size_t MaxLines = 99;
constexpr size_t SystemMessageMax = 2048;

std::string Scrambled(std::string_view Plain) {
    TCryptBase Crypt;
    Crypt.FSetPlain(Plain);
    return Crypt.Crypt();
}

// A field's value as the section writes it.
std::string ValueText(const TLuaTableBase::Field& F) {
    switch (F.Type) {
    case '1':
    case '3': return fmt::format("{}", static_cast<int64_t>(std::trunc(F.Number)));
    case '5': return F.Number == 1 ? "1" : "0";
    default: return std::string(KvTrim(F.Text));
    }
}

void AddLine(std::string& Out, std::string_view Key, std::string_view Value) {
    Out += Key;
    Out += '=';
    Out += Value;
    Out += "\r\n";
}

} // namespace

TLuaTableMessage::TLuaTableMessage() {
    FName = "Messages";
    FAcceptExtraKeys = true;
    for (size_t I = 0; I < MessageFieldCount; ++I) {
        FFields[I].Name = MessageFields[I].LuaKey;
        FFields[I].Type = MessageFields[I].Type;
    }
}

TLuaCheck TLuaTableMessage::Take(lua_State* L) {
    FLuaBurst = false;
    FAddrCode.clear();
    FBurstText.clear();
    if (CheckTable(L, FFields) == TLuaCheck::Failed)
        return TLuaCheck::Failed;
    for (size_t I = 0; I < MessageFieldCount; ++I) {
        const Field& F = FFields[I];
        if (!F.Set)
            continue;
        if (MessageFields[I].Line == TLine::AddrCode)
            FAddrCode = KvTrim(F.Text);
        else if (MessageFields[I].Line == TLine::BurstText)
            FBurstText = KvTrim(F.Text);
        else if (MessageFields[I].ConKey == KeyLuaBurst)
            FLuaBurst = F.Number == 1;
    }
    return TLuaCheck::Passed;
}

std::string TLuaTableMessage::BurstText(lua_State* L, int MessageRef) {
    LuaGetRef(L, MessageRef);
    const bool Failed = Take(L) == TLuaCheck::Failed;
    lua_pop(L, 1);
    return Failed ? std::string() : FBurstText;
}

void TLuaTableMessage::RecordAttachment() {
    // A copy asked for wins over a move: the source then stays.
    for (const TLine Wanted : {TLine::MoveFrom, TLine::CopyFrom})
        for (size_t I = 0; I < MessageFieldCount; ++I)
            if (FFields[I].Set && MessageFields[I].Line == Wanted) {
                FAttachmentPath = KvTrim(FFields[I].Text);
                FAttachmentMove = Wanted == TLine::MoveFrom;
            }
}

std::string TLuaTableMessage::SectionText(std::string_view AddrCode, int BurstCount,
                                          std::string_view BurstText) {
    std::string Out = "\r\n[" + std::string(SecLua) + "]\r\n";
    for (size_t I = 0; I < MessageFieldCount; ++I) {
        const Field& F = FFields[I];
        if (!F.Set)
            continue;
        const TMessageField& M = MessageFields[I];
        switch (M.Line) {
        case TLine::BodyLines: WriteMultiLine(F.Text, Out, true, M.ConKey); continue;
        case TLine::Lines: WriteMultiLine(F.Text, Out, false, M.ConKey); continue;
        case TLine::Password: AddLine(Out, M.ConKey, Scrambled(ValueText(F))); continue;
        case TLine::AddrCode:
        case TLine::BurstText: {
            // A bursting of one group names its values, of several groups none.
            const std::string_view Result = M.Line == TLine::AddrCode ? AddrCode : BurstText;
            const std::string Own = ValueText(F);
            const std::string_view Value = BurstCount == 1  ? Result
                                           : BurstCount > 1 ? std::string_view()
                                                            : Own;
            AddLine(Out, M.ConKey, KvBlankControls(Value));
            continue;
        }
        default: AddLine(Out, M.ConKey, KvBlankControls(ValueText(F)));
        }
    }
    if (BurstCount > 0)
        AddLine(Out, KeyBurstCount, std::to_string(BurstCount));
    AddLine(Out, KeyRun, "1");
    Out += "\r\n";
    return Out;
}

TLuaCheck TLuaTableMessage::WriteLuaSection(const std::string& ConPath, std::string_view AddrCode,
                                            int BurstCount, std::string_view BurstText) {
    FErrorText.clear();
    RecordAttachment();
    try {
        KvAppendLocked(ConPath, SectionText(AddrCode, BurstCount, BurstText));
    } catch (const KvError& Error) {
        return Fail(TextLuaSectionFailed + ConPath + " - " + SystemMessage(Error.Errno()));
    }
    return CopyAttachmentBeside(ConPath);
}

TLuaCheck TLuaTableMessage::HandleAttachment(const std::string& ConPath) {
    FErrorText.clear();
    RecordAttachment();
    return CopyAttachmentBeside(ConPath);
}

TLuaCheck TLuaTableMessage::CopyAttachmentBeside(const std::string& ConPath) {
    if (FAttachmentPath.empty())
        return TLuaCheck::Passed;
    std::string Target;
    try {
        Target = UserAttachmentPath(ConPath, FAttachmentPath);
    } catch (const KvError& Error) {
        return Fail(Error.Text());
    }
    // The script names the file as text; the file system has its name in UTF-8.
    return CopyAttachment(KvFsPath(FAttachmentPath), Target, FAttachmentMove);
}

TLuaCheck TLuaTableMessage::CopyAttachment(const std::string& Source, const std::string& Target, bool Move) {
    try {
        KvCopyFile(Source, Target);
        if (Move)
            KvDeleteFile(Source);
        return TLuaCheck::Passed;
    } catch (const KvError& Error) {
        return Fail(TextAttachmentFailed + KvTextOfFs(Source) + " - " + SystemMessage(Error.Errno()));
    }
}

void TLuaTableMessage::WriteMultiLine(std::string_view Value, std::string& Out, bool Encode,
                                      std::string_view KeyName) {
    size_t Number = 0;
    KvLineReader Reader(Value);
    for (std::string_view Line; Number < MaxLines && Reader.Next(Line);) {
        ++Number;
        const std::string Text = Encode ? PercentEncode(KvTrimRight(Line)) : std::string(KvTrim(Line));
        if (!Text.empty())
            AddLine(Out, fmt::format("{}{:02}", KeyName, Number), Text);
    }
}

std::string TLuaTableMessage::PercentEncode(std::string_view Text) {
    std::string Printable;
    for (const char C : Text)
        if (static_cast<unsigned char>(C) >= 32)
            Printable += C;
    return UrlEncodeText(Printable);
}

std::string TLuaTableMessage::SystemMessage(int Code) {
    const std::string Text = KvErrnoText(Code);
    return std::string(KvTrim(std::string_view(Text).substr(0, SystemMessageMax)));
}
