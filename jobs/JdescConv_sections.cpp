// What the conversion leaves in [PAGE], [SIGN] or [ENCRYPT], and the move of
// a converted job to the folder of its next step.

#include "jobs/JdescConv.h"

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles_p.h"
#include "settings/Addresses.h"

namespace {

// Macro numbers of a job whose macro file the conversion recorded.
constexpr int32_t FirstMacroFileNumber = -8;
// The macro-file range is inclusive at both ends: a MacroNumber of -8, -2 or -1 records the file,
// while -9 or 0 leaves the key out.
constexpr int32_t LastMacroFileNumber = -1;

} // namespace

// Writes the job's [PAGE] keys; most are written every time, but the printer, lookup, markup and
// macro-file keys only when their condition holds, and KeyExists is written after all the others.
void TJdescConv::WritePageSection(TPinFile& File) const {
    File.WriteString(SecPage, KeyDocName, DocName);
    File.WriteString(SecPage, KeyTitle, DocTitle);
    File.WriteString(SecPage, KeySubject, DocSubject);
    File.WriteString(SecPage, KeyAuthor, DocAuthor);
    File.WriteString(SecPage, KeyKeywords, DocKeywords);
    File.WriteBool(SecPage, KeyPropSet, PropSet);
    File.WriteInteger(SecPage, KeyCompress, Compress);
    File.WriteBool(SecPage, KeyCreatPdf, CreatePdf);
    File.WriteBool(SecPage, KeyCreatAsc, CreateAsc);
    File.WriteBool(SecPage, KeyCreatRtf, CreateRtf);
    File.WriteBool(SecPage, KeyCreateExl, CreateExl);
    File.WriteString(SecPage, KeyExlTemplate, ExcelTemplate);
    File.WriteBool(SecPage, KeyCreatZip, CreateZip);
    WriteZipPassword(File, SecPage, KeyZipPassword, ZipPassword);
    File.WriteInteger(SecPage, KeyRasterLower, Raster.Lower);
    File.WriteInteger(SecPage, KeyRasterUpper, Raster.Upper);
    File.WriteString(SecPage, KeyAttachExt, AttachExt);
    File.WriteString(SecPage, KeyBookmkTxt, BookmarkText);
    File.WriteString(SecPage, KeyFreeForm, FreeForm);
    File.WriteInteger(SecPage, KeyPages, PageCount);
    // The printer keys go out only when at least one copy is asked for, so a PrintCopies of 0 or
    // below leaves all five keys unwritten.
    if (PrintCopies > 0) {
        File.WriteString(SecPage, KeyPrinterName, PrinterName);
        File.WriteInteger(SecPage, KeyPrintCopies, PrintCopies);
        File.WriteInteger(SecPage, KeyPrintQuality, PrintQuality);
        File.WriteString(SecPage, KeyPrintParams, PrintParams);
        File.WriteString(SecPage, KeyPrintError, PrintError);
    }
    // The lookup keys are tied to PrintLookup and are left out together when it is empty.
    if (!PrintLookup.empty()) {
        File.WriteString(SecPage, KeyPrintLookup, PrintLookup);
        File.WriteString(SecPage, KeyPrintBook, PrintBook);
        File.WriteBool(SecPage, KeyPrintNoAddr, PrintNoAddr);
    }
    File.WriteLines(ExtractedFields, SecPage, KeyExtract, true);
    // An empty markup, or the one named NoMarkupName, writes no key; an invalid markup "X" is
    // written as InvalidMarkupPrefix followed by "X".
    if (!Markup.empty() && Markup != NoMarkupName)
        File.WriteString(SecPage, KeyMarkup,
                         MarkupValid ? Markup : std::string(InvalidMarkupPrefix) + Markup);
    if (MacroNumber >= FirstMacroFileNumber && MacroNumber <= LastMacroFileNumber)
        File.WriteString(SecPage, KeyMacroFile, MacroFile);
    File.WriteString(SecPage, KeyUserLogName, UserLogName);
    File.WriteBool(SecPage, KeyExists, true);
}

// Writes [SIGN] when a signature is requested and returns; otherwise it writes [ENCRYPT], so one
// call never writes both sections.
void TJdescConv::WriteSecuritySection(TPinFile& File) const {
    if (IsSignRequested()) {
        File.WriteInteger(SecSign, KeySigning, Sign.Store);
        File.WriteString(SecSign, KeyAuthor, Sign.Author);
        File.WriteString(SecSign, KeyContact, Sign.Contact);
        File.WriteString(SecSign, KeyLocate, Sign.Locate);
        File.WriteInteger(SecSign, KeyPage, Sign.Page);
        // The two positions are kept under crossed keys.
        File.WriteInteger(SecSign, KeyTop, Sign.Left);
        File.WriteInteger(SecSign, KeyLeft, Sign.Top);
        File.WriteFloat(SecSign, KeyScale, Sign.Scale);
        File.WriteString(SecSign, KeyType, Sign.Type);
        return;
    }
    // Both passwords go through WriteCrypt, unlike the plain keys below them.
    File.WriteCrypt(SecEncrypt, KeyMaster, Encrypt.Master);
    File.WriteCrypt(SecEncrypt, KeyUser, Encrypt.User);
    File.WriteBool(SecEncrypt, KeyPrint, Encrypt.AllowPrint);
    File.WriteBool(SecEncrypt, KeyChange, Encrypt.AllowChange);
    File.WriteBool(SecEncrypt, KeyCopy, Encrypt.AllowCopy);
    File.WriteBool(SecEncrypt, KeyFields, Encrypt.AllowFields);
    File.WriteBool(SecEncrypt, KeyBit128, Encrypt.Bit128);
    File.WriteInteger(SecEncrypt, KeyMaxPages, Encrypt.MaxPages);
}

// Picks the job's next folder from AddressType inside the callback that MoveLeavingStream runs.
void TJdescConv::MoveToNextQueue() {
    MoveLeavingStream([this] {
        switch (AddressType) {
        case DEST_KEEP:
        case DEST_FILE:
        case DEST_SET:
        // Keep, file, set and merge destinations all continue to the work queue.
        case DEST_MERGE: MoveToNextQueue(Context().Base().QueueWork()); return;
        case DEST_MAIL:
            // A mail job goes to the hold queue when Mail.Hold is set, otherwise to the mail
            // queue.
            MoveToNextQueue(Mail.Hold ? Context().Base().QueueHold() : Context().Base().QueueMail());
            return;
        // Any other AddressType, including an unknown value, leaves the switch and reaches
        // FinishInFinalFolder.
        default: break;
        }
        // Nothing further to do for the job: it is finished.
        FinishInFinalFolder();
    });
}
