#pragma once
// The six pages of the job properties dialog, each showing one aspect of a
// job held by a TJdescProp: its files, its mail message (editable for send
// and resume), the address book behind its mail list, the host's
// spooled-file attributes, the processing settings and results, and the
// output of its script.
//
// The dialog creates each page once, as a child of its page host, with its
// resource texts; a fill call replaces everything the previous job left.
// Only the message page and the mail-list page take input; the others
// display. The pages borrow the job description for the fill only. GUI
// thread only.

#include <functional>
#include <string>
#include <vector>

#include <QList>
#include <QWidget>

#include "components/ListFiles.h"
#include "components/TextGuard.h"
#include "settings/PinFile.h"

class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TPnlAddr;
class TJdescProp;
class TRdEdit;
class TResLoaderQt;

// Page codes: the order of the dialog's tab entries.
inline constexpr int PageFiles = 0;
inline constexpr int PageMessage = 1;
inline constexpr int PageMailList = 2;
inline constexpr int PageAttributes = 3;
inline constexpr int PageProcessing = 4;
inline constexpr int PageScript = 5;
inline constexpr int PageCount = 6;

// The address memo's lines as the mail step takes them: every part before
// a ";" becomes a line of its own at the end, the line keeps the part after
// the last ";", and blank lines go.
TStringList NormaliseAddressLines(const TStringList& Lines);

// The job's stream type is one of the host's: its attributes are shown.
bool IsHostStreamType(std::string_view StreamType);

// Files page: the documents, the saved copies and the work files.
class TFmPfiles : public QWidget {
    Q_OBJECT
public:
    TFmPfiles(QWidget* Parent, TResLoaderQt* Loader);
    void Fill(const TJdescProp& Prop, const std::string& DateFormat);
    void SetImages(const QList<QIcon>* Icons);
    void SetObjectProperties(const TListFiles::TShowProperties& Show);
    TListFiles* Created() const { return FCreated; }
    TListFiles* Saved() const { return FSaved; }
    TListFiles* Work() const { return FWork; }

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    QLabel *FLbCreated, *FLbSaved, *FLbWork;
    TListFiles *FCreated, *FSaved, *FWork;
};

// Message page: addresses, subject, body, reply address and attachments.
class TFmPmess : public QWidget {
    Q_OBJECT
public:
    TFmPmess(QWidget* Parent, TResLoaderQt* Loader);
    void Fill(const TJdescProp& Prop, const std::string& DateFormat, bool Editable);
    void SetImages(const QList<QIcon>* Icons);
    void AddAddresses(const TStringList& Addresses);
    // The address memo normalised (NormaliseAddressLines), as CR LF text.
    std::string GetAddresses();
    std::string GetSubject() const;
    std::string GetBody() const;
    std::string GetReplyAddress() const;
    TListFiles* Attachments() const { return FAttach; }
    QPlainTextEdit* MoAddr() const { return FMoAddr; }
    std::string ExtraAddress;

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    QLabel *FLbAddr, *FLbSubj, *FLbBody, *FLbRadd, *FLbAtt;
    TGuardedMemo* FMoAddr;
    QLineEdit* FEdSubj;
    TGuardedMemo* FMoBody;
    QLineEdit* FEdRadd;
    TListFiles* FAttach;
};

// Mail-list page: the job's address book in an address-book panel,
// positioned on its code. Editable for send and resume; Save writes the book
// and hands the addresses of the job's code (of the whole book without one)
// to OnUseAddresses.
class TFmPlist : public QWidget {
    Q_OBJECT
public:
    TFmPlist(QWidget* Parent, TResLoaderQt* Loader);
    void Fill(const TJdescProp& Prop, const std::string& BookName, bool Editable);
    void BnSortClick();
    void BnSaveClick();
    QPushButton* BnSort() const { return FBnSort; }
    QPushButton* BnSave() const { return FBnSave; }
    TPnlAddr* Book() const { return FBook; }
    std::string BookName, BookPath, Code;
    std::function<void(TFmPlist* Sender, const TStringList& Addresses)> OnUseAddresses;

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    QPushButton *FBnSort, *FBnSave;
    QLabel* FStBook;
    TPnlAddr* FBook;
};

// A page of read-only rows: a label and a value each, hidden as a whole.
class TFmProws : public QWidget {
    Q_OBJECT
public:
    TFmProws(QWidget* Parent, TResLoaderQt* Loader);
    // The value field of the row of the label named Name.
    TRdEdit* Value(const char* Name) const;
    bool RowShown(const char* Name) const;

protected:
    TRdEdit* AddRow(QFormLayout* Form, const char* LabelName, int Caption, const char* ValueName);
    void ShowRow(const char* ValueName, bool Show, const std::string& Text = {});
    TResLoaderQt* FLoader;

private:
    struct TRow {
        std::string Name;
        QFormLayout* Form;
        TRdEdit* Value;
    };
    const TRow* RowOf(const char* Name) const;
    std::vector<TRow> FRows;
};

// Attributes page: what the host said of the spooled file.
class TFmPos400 : public TFmProws {
    Q_OBJECT
public:
    TFmPos400(QWidget* Parent, TResLoaderQt* Loader);
    void Fill(const TJdescProp& Prop, bool HostJob);
    QPlainTextEdit* MoTags() const { return FMoTags; }

private:
    QFormLayout* FForm;
    QPlainTextEdit* FMoTags;
};

// Processing page: the job's error, markup, book, codes, burst and extraction.
class TFmPproc : public TFmProws {
    Q_OBJECT
public:
    TFmPproc(QWidget* Parent, TResLoaderQt* Loader);
    void Fill(const TJdescProp& Prop);
    QPlainTextEdit* MoErrors() const { return FMoErrors; }
    QPlainTextEdit* MoExtract() const { return FMoExtract; }

private:
    QLabel* FLbErrors;
    QPlainTextEdit* FMoErrors;
    QWidget* FPnProc;
    QFormLayout* FForm;
    QLabel* FLbExtract;
    QPlainTextEdit* FMoExtract;
};

// Script page: the keys the job's script set and the lines it printed.
class TFmPlua : public QWidget {
    Q_OBJECT
public:
    TFmPlua(QWidget* Parent, TResLoaderQt* Loader);
    void Fill(const TJdescProp& Prop);
    QPlainTextEdit* MoLmess() const { return FMoLmess; }
    QPlainTextEdit* MoLprint() const { return FMoLprint; }

private:
    QPlainTextEdit* FMoLmess;
    QPlainTextEdit* FMoLprint;
};
