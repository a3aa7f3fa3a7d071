// The descriptions of the settings reference: every key of Korvel.ini and of
// a markup, section by section in the order of the delivered settings file.

#include "settings/IniHelp.h"

namespace {

constexpr TKeyTakes R = TKeyTakes::Reload;
constexpr TKeyTakes S = TKeyTakes::Start;
constexpr TKeyTakes D = TKeyTakes::Desktop;
constexpr TKeyTakes M = TKeyTakes::Markup;
constexpr bool Mku = true;
constexpr bool Sys = false;

// clang-format off
const std::vector<TKeyHelp> Table = {
    // --- SMTP: mail, destinations and the characters hosts use for them
    {"SMTP", "DEFAULTADDRESS", "", R, Mku,
     "The destination of a job that names none: an e-mail address, a folder (a text with a path separator) or a "
     "printer. Empty: the job is converted and ends in Queue/Final."},
    {"SMTP", "HOLD", "0, 1", R, Mku, "1: mail jobs wait in Queue/Hold instead of being sent."},
    {"SMTP", "NOTIFYADDRESS", "", R, Mku,
     "Who is told by mail that a job was archived or sent (a second destination)."},
    {"SMTP", "NOTIFYATTACH", "0, 1", R, Mku, "1: the notification mail carries the outputs as attachments."},
    {"SMTP", "NOTIFYURL", "", R, Mku,
     "The address the notification links the archived files with (the &R tag), e.g. a web server that serves the "
     "archive folder."},
    {"SMTP", "EXTRAADDRESS", "", R, Mku,
     "Further e-mail addresses added to every mail destination. In a markup a single character clears it."},
    {"SMTP", "QUOTETYPE", "", R, Mku,
     "How the mail body is sent: 0 plain lines wrapped at 76 characters; 1 quoted-printable, lines kept; 2 an "
     "HTML body, &R links as anchors."},
    {"SMTP", "MAXSIZE", "", R, Mku,
     "The largest attachment in KB; a job with a larger output fails instead of being sent. 0: no limit."},
    {"SMTP", "RETURNRECEIPT", "0, 1", R, Mku, "1: mails ask the recipient's mail program for a receipt."},
    {"SMTP", "BCC", "0, 1", R, Mku, "1: the recipients are sent blind copies (they do not see each other)."},
    {"SMTP", "AUTOACTIVE", "0, 1", S, Sys,
     "1: e-mailing starts with the service. 0 (delivered): mail jobs wait in Queue/Mail until e-mailing is started "
     "(korvel-tool monitor BASE M, or korvel-cntrl)."},
    {"SMTP", "SERVER", "", R, Sys, "The SMTP server's host name or address."},
    {"SMTP", "PORT", "", R, Sys, "The SMTP server's port; 465 speaks TLS from the start."},
    {"SMTP", "USEDOMAINADDRESS", "0, 1", R, Sys,
     "Kept for korvel-opt; the mail step greets the server with this computer's host name whatever it says."},
    {"SMTP", "TIMEOUT", "", R, Sys,
     "Seconds the SMTP server may take for each answer, whole however it sends it: the connection with its "
     "greeting and login, then each command's reply. While a mail is sent, the server must take at least "
     "512 bytes a second over this time; a slow link that carries the mail goes on however long it takes, and "
     "the server's answer to the mail is waited for this long from when it has taken the mail whole."},
    {"SMTP", "RETRY", "", R, Sys, "How often a failed connection or send is tried again (also the POP3 login)."},
    {"SMTP", "DELAY", "", R, Sys, "Seconds between two attempts."},
    {"SMTP", "MINWAIT", "", R, Sys, "Handed to the mailer with the time-out; no effect on this platform's mailer."},
    {"SMTP", "FROMADDRESS", "", R, Mku, "The sender of the mails (also the envelope sender)."},
    {"SMTP", "AUTHENTICATE", "", R, Sys,
     "The SMTP login used when [POP3] USER and PASS are set and [POP3] SERVER is empty: 0 CRAM-MD5, 1 LOGIN, "
     "2 PLAIN."},
    {"SMTP", "LOGFILE", "", R, Sys,
     "A file that logs the SMTP dialogue (never message contents or the login). Its folder must exist."},
    {"SMTP", "REQUIRETLS", "0, 1", R, Sys,
     "1: the login is sent only over TLS (STARTTLS or port 465); a server without TLS fails the mail."},
    {"SMTP", "DOMAINCHARS", "hex codes", R, Sys,
     "Characters that stand for \"@\" in destinations from hosts, as hex codes (40 is \"@\")."},
    {"SMTP", "ADDRESSCHARS", "hex codes", R, Sys, "Characters that stand for \"$\" (an address separator)."},
    {"SMTP", "DIRSEPCHARS", "hex codes", R, Sys, "Characters that stand for a path separator in destinations."},
    {"SMTP", "ALWDOLLSEPR", "0, 1", R, Sys, "1: \"$\" also separates the addresses of a destination."},
    {"SMTP", "DTFORMLONG", "", R, Sys, "Date picture of the long date tags (d, m, y, h, n, s letters)."},
    {"SMTP", "DTFORMSHORT", "", R, Sys, "Date picture of the short date tags and of the job lists."},
    {"SMTP", "DTFORMNUMBER", "", R, Sys, "Date picture of the numeric date tags, e.g. in file names."},

    // --- KEEP: archiving to folders
    {"KEEP", "CREATEFOLDERS", "0, 1", R, Mku, "1: a folder destination that does not exist is created."},
    {"KEEP", "RENAMELATEST", "0, 1", R, Mku,
     "Numbering of a document's generations. 0: earlier copies move up one number and the new copy takes the "
     "document's name; 1: earlier copies keep their names and the new copy takes the next number. In a markup "
     "also 3 and 4: recorded in the job as [STORE] MERGEDUPFILES 1 and 0, with the numbering as the settings "
     "have it; the keep step merges nothing (a *MERGE* destination sends the PDFs it collects as one)."},
    {"KEEP", "GENERATIONS", "", R, Mku, "How many earlier generations of a file are kept."},
    {"KEEP", "GENPREFIX", "", R, Mku, "A text put before the number of a generation's file name."},
    {"KEEP", "UNCKEEPSTR1", "0, 1", R, Sys,
     "1: a destination beginning \\\\KEEP\\ is a network path; 0: it is a keep folder, as \\KEEP\\ and *KEEP* are."},
    {"KEEP", "FILEROOTS", "comma list of folders", R, Sys,
     "The folders folder destinations may lie in or below. Empty: Keep/ of the base folder only. A destination "
     "outside every root fails the job."},

    // --- PDF: outputs and document properties
    {"PDF", "SPECIALNAME", "", R, Mku, "The document name of the outputs (with & tags); empty: the job's name."},
    {"PDF", "KEEPPDF", "0, 1", R, Mku, "1: write a PDF."},
    {"PDF", "DIMOS400", "0, 1", R, Mku, "1: the page size comes from the host's spooled-file attributes."},
    {"PDF", "COMPRESS", "", R, Mku,
     "Deflate level of the PDF's page contents: 0 none, 1 fastest, 9 smallest. The delivered settings use 6."},
    {"PDF", "CREATERTF", "0, 1", R, Mku, "1: also write an RTF document."},
    {"PDF", "KEEPASCII", "0, 1", R, Mku, "1: also write a text file."},
    {"PDF", "CREATEEXL", "0, 1", R, Mku,
     "1: also write a spreadsheet filled from a workbook template (needs LibreOffice Calc)."},
    {"PDF", "EXLTEMPLATE", "", R, Mku,
     "The workbook template, a name of Markup/<name>.xls (with & tags). Empty: the one named like the markup."},
    {"PDF", "EXLPASSWORD", "", R, Sys,
     "The password tried on encrypted workbook templates, stored scrambled.", "a built-in password"},
    {"PDF", "EXLTIMELIMIT", "", R, Sys, "Seconds LibreOffice may take for one step of a workbook."},
    {"PDF", "TITLE", "", R, Mku, "The document title (with & tags)."},
    {"PDF", "SUBJECT", "", R, Mku, "The document subject (with & tags)."},
    {"PDF", "AUTHOR", "", R, Mku, "The document author (with & tags)."},
    {"PDF", "KEYWORDS", "", R, Mku, "The document keywords (with & tags)."},
    {"PDF", "ADDPROPSET", "0, 1", R, Mku,
     "1: the outputs also get the document properties as file attributes (user.dublincore.*)."},
    {"PDF", "RASTERLOWER", "", R, Mku, "Lower raster bound of PCL conversion."},
    {"PDF", "RASTERUPPER", "", R, Mku, "Upper raster bound of PCL conversion."},
    {"PDF", "DARKFONT", "0, 1", R, Mku, "1: all text is drawn bold."},
    {"PDF", "UOM", "", D, Sys, "The unit korvel-opt shows page sizes in; no other program reads it."},
    {"PDF", "V1COMPAT", "", D, Sys, "Whether korvel-opt shows the pitch tables; no other program reads it."},

    // --- PRINT: printing the outputs through CUPS
    {"PRINT", "NAME", "", R, Mku, "The CUPS printer the outputs are printed on; empty: none."},
    {"PRINT", "COPIES", "0 or more", R, Mku, "Extra copies; in a markup n means n - 1 extra copies."},
    {"PRINT", "QUALITY", "0 or more", R, Mku, "The print quality handed to the printer."},
    {"PRINT", "PARAMETERS", "", R, Mku, "Further printer options."},
    {"PRINT", "TIMEOUT", "", R, Sys,
     "Seconds a job's print may take with the print server (CUPS), from the connection to the last byte of "
     "its last answer, every copy included, before the print is given up. A server that has not answered by "
     "then (silent, or sending its answer a byte at a time) fails that job's print (PRINTERROR, warning "
     "1105), and the jobs after it are not printed, each saying why, until it answers again: it is asked "
     "every 5 seconds."},

    // --- OTHER
    {"OTHER", "AUTOMARK", "", R, Sys,
     "A markup name (with & tags) tried for jobs that name none, e.g. &Q for the queue's name."},
    {"OTHER", "AUTOMARK2", "", R, Sys, "A second markup name tried after AUTOMARK."},
    {"OTHER", "AUTOMARK3", "", R, Sys, "A third markup name tried after AUTOMARK2."},
    {"OTHER", "ALTASCIIEXT", "0, 1", R, Mku, "1: the text output is named .asc instead of .txt."},
    {"OTHER", "ASCFORMFEED", "0, 1", R, Mku, "1: pages of the text output are separated by form feeds."},
    {"OTHER", "TCPCODEPAGE", "0, 1, a host language number", R, Sys,
     "The host language (code page) an LPD host's queue name and control lines are written in. Set, and other "
     "than the job's language (EML, else the default translation table's), the tags of the queue name and the "
     "control lines are brought from it into the job's language, and the host-character repair of \\, $ and @ "
     "in EMA, EMN and EMF is off. 0: none, the tags are taken as they come and repaired (unless the default "
     "table is 284, 285, 500 or 838); 1 stands for 37. The print data and raw-port jobs are not touched."},
    {"OTHER", "NEWNOTIFY", "0, 1", R, Sys,
     "1: a folder destination taken from the notification text also gets the outputs attached to its mail."},
    {"OTHER", "NOPRNTOP", "twips", R, Sys, "The smallest top margin of the RTF output (1/1440 inch)."},
    {"OTHER", "NOPRNBOTTOM", "twips", R, Sys, "The smallest bottom margin of the RTF output."},
    {"OTHER", "NOPRNLEFT", "twips", R, Sys, "The smallest left margin of the RTF output."},
    {"OTHER", "NOPRNRIGHT", "twips", R, Sys, "The smallest right margin of the RTF output."},
    {"OTHER", "LUAPAGES", "", R, Sys, "1: job scripts get the pages of PCL jobs too."},
    {"OTHER", "SCRIPTTIMELIMIT", "1 or more", R, Sys,
     "The most seconds the scripts of one job may run; a job whose scripts run longer fails."},
    {"OTHER", "SCRIPTMEMORYMB", "1 or more", R, Sys, "The most memory, in MB, one script's interpreter may hold."},
    {"OTHER", "BOOST", "0, 1", R, Sys, "1: the service's threads run at a higher priority."},
    {"OTHER", "HOLDNOADDR", "0, 1", R, Sys,
     "1: a job that ends without any destination while its hold switch is on ([SMTP] HOLD) waits in Queue/Hold "
     "as a mail without recipients; 0: it ends in Queue/Final."},
    {"OTHER", "HONORRANGE", "0, 1", R, Sys, "1: the page range a host sends (first and last page) is kept."},
    {"OTHER", "CASESENSITIVE", "0, 1", R, Sys, "1: address book codes are compared with regard to case."},
    {"OTHER", "REBUILD", "0, 1", S, Sys, "1: the job database is rebuilt from the queue folders at start."},
    {"OTHER", "FILTERSAVE", "0, 1", D, Sys, "1: korvel-cntrl keeps the job list's filter."},
    {"OTHER", "NOTINNAME", "hex codes", R, Sys, "Characters that may not stand in file names made from host texts."},
    {"OTHER", "REPINNAME", "one hex code", R, Sys,
     "The character that replaces them; empty: they are removed."},
    {"OTHER", "NOTINATTR", "hex codes", R, Sys, "Characters that may not stand in attribute values."},
    {"OTHER", "REPINATTR", "one hex code", R, Sys, "The character that replaces them; empty: they are removed."},
    {"OTHER", "USEREXTENSIONS", "comma list", R, Sys,
     "Further output file extensions that belong to a job (besides .pdf .rtf .asc .txt .xls .tif .zip)."},
    {"OTHER", "RASTER", "comma list", R, Sys, "Spooled-file names whose PCL is converted as a raster picture."},
    {"OTHER", "MACROS", "comma list", R, Sys, "PCL macro numbers kept across the jobs."},

    // --- ZIP
    {"ZIP", "REQUIRED", "0, 1", R, Mku, "1: the outputs are also packed into a ZIP file."},
    {"ZIP", "PASSWORD", "", R, Mku,
     "The ZIP file's password, stored scrambled (plain text is still read). A job's own password (EDZ, or "
     "ECZ) takes its place; a job's ECZ=1 makes the ZIP without any (warning 1107)."},

    // --- PCL
    {"PCL", "CMD", "up to 99 lines", R, Mku,
     "PCL commands (CMD01 to CMD99) put before the data of PCL jobs, e.g. a paper size."},

    // --- LANDSCAPE and PORTRAIT: the page of SCS jobs by orientation
    {"LANDSCAPE", "PAGELENGTH", "points", R, Sys, "Page length in points (1/72 inch)."},
    {"LANDSCAPE", "PAGEWIDTH", "points", R, Sys, "Page width in points."},
    {"LANDSCAPE", "MARGINLENGTH", "points", R, Sys, "Top margin."},
    {"LANDSCAPE", "MARGINBOTTOM", "points", R, Sys, "Bottom margin."},
    {"LANDSCAPE", "MARGINWIDTH", "points", R, Sys, "Left margin."},
    {"LANDSCAPE", "MARGINRIGHT", "points", R, Sys, "Right margin."},
    {"LANDSCAPE", "MINWIDTH", "columns", R, Sys, "Reports up to this width use the MIN pitches."},
    {"LANDSCAPE", "MIDWIDTH", "columns", R, Sys, "Reports up to this width use the MID pitches."},
    {"LANDSCAPE", "MAXWIDTH", "columns", R, Sys, "Reports up to this width use the MAX pitches."},
    {"LANDSCAPE", "MINLPI", "0-6", R, Sys,
     "Lines per inch as an index: 0 = 3, 1 = 4, 2 = 6, 3 = 7.5, 4 = 8, 5 = 9, 6 = 12."},
    {"LANDSCAPE", "MIDLPI", "0-6", R, Sys, "Lines per inch of MID width (index as MINLPI)."},
    {"LANDSCAPE", "MAXLPI", "0-6", R, Sys, "Lines per inch of MAX width (index as MINLPI)."},
    {"LANDSCAPE", "MINCPI", "0-7", R, Sys,
     "Characters per inch as an index: 0 = 5, 1 = 10, 2 = 12, 3 = 13.3, 4 = 15, 5 = 16.7, 6 = 18, 7 = 20."},
    {"LANDSCAPE", "MIDCPI", "0-7", R, Sys, "Characters per inch of MID width (index as MINCPI)."},
    {"LANDSCAPE", "MAXCPI", "0-7", R, Sys, "Characters per inch of MAX width (index as MINCPI)."},

    // --- MAIL: the mail text
    {"MAIL", "URLBODY", "0, 1", R, Mku, "1: BODY is stored %-escaped."},
    {"MAIL", "BODY", "up to 99 lines", R, Mku, "The mail text (BODY01 to BODY99, with & tags)."},
    {"MAIL", "SUBJECT", "", R, Mku, "The mail subject (with & tags)."},

    // --- ENCRYPT: PDF security
    {"ENCRYPT", "MASTER", "", R, Mku,
     "The owner password of secured PDFs, stored scrambled (korvel-tool ini set ... --as crypt). A PDF is secured "
     "when MASTER or USER is set."},
    {"ENCRYPT", "USER", "", R, Mku, "The password needed to open a secured PDF, stored scrambled; empty: none."},
    {"ENCRYPT", "PRINT", "0, 1", R, Mku, "1: a secured PDF may be printed."},
    {"ENCRYPT", "CHANGE", "0, 1", R, Mku, "1: a secured PDF may be changed."},
    {"ENCRYPT", "COPY", "0, 1", R, Mku, "1: text may be copied from a secured PDF."},
    {"ENCRYPT", "FIELDS", "0, 1", R, Mku, "1: a secured PDF's notes and form fields may be changed."},
    {"ENCRYPT", "BIT128", "0, 1", R, Mku,
     "1: AES-256, the one PDF encryption no reader standard has dropped (readers of PDF 1.7 extension level 3 "
     "or PDF 2.0, such as Acrobat X, qpdf and poppler). 0: AES-128, which readers of PDF 1.6 and later open. The "
     "40-bit and 128-bit RC4 of old readers are never written: their keys are found in minutes."},
    {"ENCRYPT", "MAXPAGES", "1 or more", R, Mku, "PDFs with more pages are not secured."},

    // --- SIGN
    {"SIGN", "SIGNING", "0, 1; in a markup the store number", R, Mku,
     "1: signing is allowed. A markup's SIGNING names the certificate store (1 or more) its jobs are signed with."},
    {"SIGN", "REASON", "", R, Sys,
     "The reason of every signature (/Reason). Korvel.ini only: a markup's REASON is not read."},
    {"SIGN", "AUTHOR", "", R, Sys,
     "The signer's name (/Name) in every signature; empty: the certificate's name. Korvel.ini only: a markup's "
     "AUTHOR is not read."},
    {"SIGN", "CONTACT", "", R, Sys,
     "The signer's contact (/ContactInfo) of every signature. Korvel.ini only: a markup's CONTACT is not read."},
    {"SIGN", "LOCATE", "", R, Sys,
     "The location (/Location) of every signature. Korvel.ini only: a markup's LOCATE is not read."},
    {"SIGN", "HOSTSTORES", "comma list of store numbers", R, Mku,
     "The certificate stores a host may choose with the EEC tag (besides the markup's own); another is refused."},

    // --- POP3: login before sending, or the SMTP login
    {"POP3", "USER", "", R, Sys, "The POP3 user; without a POP3 SERVER, the SMTP login's user."},
    {"POP3", "PASS", "", R, Sys, "Its password, stored scrambled (korvel-tool ini set ... --as crypt)."},
    {"POP3", "SERVER", "", R, Sys, "A POP3 server to log in to before mail is sent; empty: none."},
    {"POP3", "PORT", "", R, Sys, "The POP3 server's port."},
    {"POP3", "TIMEOUT", "", R, Sys,
     "Seconds the POP3 server may take for each answer, whole however it sends it: the greeting, each "
     "command's reply with all its lines, the TLS handshake."},
    {"POP3", "SECURE", "0, 1", R, Sys, "1: log in with APOP instead of USER and PASS."},
    {"POP3", "REQUIRETLS", "0, 1", R, Sys, "1: the login is sent only over TLS (STLS)."},

    // --- LPD: the listener
    {"LPD", "AUTO", "0, 1", D, Sys, "1: korvel starts the engine when it opens."},
    {"LPD", "PORT", "", S, Sys,
     "The listener's port; the port decides the protocol: below 9000 LPD, from 9000 raw print streams (one job "
     "per connection, no LPD dialogue), from 9109 raw print streams each answered with a zero byte. Below 1024 "
     "the service needs CAP_NET_BIND_SERVICE (the systemd unit has it)."},
    {"LPD", "TIMEOUT", "", R, Sys, "Minutes a connection may stay silent before the job fails."},
    {"LPD", "DELAY", "", R, Sys, "Milliseconds of pause after each block read from a busy sender."},
    {"LPD", "RDFUL", "0, 1", R, Sys, "1: a job whose data ends without a page end (FF, NUL, ESC E) fails."},
    {"LPD", "LOG", "0, 1", R, Sys, "1: the LPD dialogue of each job is written to its log."},
    {"LPD", "MAXCONNECTIONS", "", R, Sys,
     "Concurrent LPD connections; further senders are closed at once."},
    {"LPD", "ALLOW", "comma list of addresses or networks", R, Sys,
     "The senders that may send jobs, e.g. 10.0.0.0/8, 127.0.0.1; empty: every sender."},
    {"LPD", "MAXJOBMB", "", R, Sys, "The largest job received, in MB."},
    {"LPD", "MAXPAGES", "", R, Sys, "The largest job converted, in pages."},
    {"LPD", "MINFREEMB", "", R, Sys, "Free space the base folder keeps, in MB; below, no job is received."},
    {"LPD", "LINETIMEOUT", "1 or more", R, Sys,
     "Seconds a connection may take for its first command and for each further command line; inside a "
     "file, each such stretch must bring at least 512 bytes a second."},
    {"LPD", "JOBTIMEOUT", "1 or more", R, Sys, "Minutes a connection may take for its whole job."},
    {"LPD", "ADDRESSSHARE", "1-100", R, Sys,
     "The part of MAXCONNECTIONS, in percent, that the connections of one address may hold; the last "
     "eighth of MAXCONNECTIONS is kept for addresses that hold none."},

    // --- GENERAL
    {"GENERAL", "KEEPATT", "0, 1", R, Sys, "0: a mail job's outputs are deleted once sent."},
    {"GENERAL", "KEEPDAYS", "", R, Sys, "Days finished jobs are kept before the purge removes them."},

    // --- NTEVENT: syslog lines per stage (errors are always logged)
    {"NTEVENT", "LPDLOG", "0, 1", R, Sys, "1: syslog tells each job received."},
    {"NTEVENT", "CVTLOG", "0, 1", R, Sys, "1: syslog tells each job converted."},
    {"NTEVENT", "KEEPLOG", "0, 1", R, Sys, "1: syslog tells each job archived."},
    {"NTEVENT", "MAILLOG", "0, 1", R, Sys, "1: syslog tells each job mailed."},

    // --- ONERROR: error reports
    {"ONERROR", "MAIL", "0, 1", R, Sys, "1: a job that fails sends an error report by mail."},
    {"ONERROR", "TO", "", R, Sys, "Where error reports go."},
    {"ONERROR", "SUBJECT", "", R, Sys, "The report's subject; &J is the job's name."},
    {"ONERROR", "BODY", "up to 99 lines", R, Sys, "The report's text (BODY01 to BODY99, %-escaped)."},

    // --- PURGE
    {"PURGE", "HOURS", "", S, Sys,
     "Hours of the interval between two purges of old jobs (with MINUTES). The service purges once it has started, "
     "then whenever the interval has passed since the last purge; it looks about every 10 minutes."},
    {"PURGE", "MINUTES", "", S, Sys,
     "Minutes of the interval between two purges (with HOURS). HOURS=0 and MINUTES=0 purge at every look, about "
     "every 10 minutes."},

    // --- Keys only markups have
    {"PDF", "PAGELENGTH", "points", M, Mku,
     "The markup's page length; used with PAGEWIDTH when both are above 0.", "0"},
    {"PDF", "PAGEWIDTH", "points", M, Mku, "The markup's page width.", "0"},
    {"PDF", "MARGINLENGTH", "points", M, Mku, "Top margin.", "0"},
    {"PDF", "MARGINBOTTOM", "points", M, Mku, "Bottom margin.", "0"},
    {"PDF", "MARGINWIDTH", "points", M, Mku, "Left margin.", "0"},
    {"PDF", "MARGINRIGHT", "points", M, Mku, "Right margin.", "0"},
    {"PDF", "CPI", "0-9", M, Mku,
     "Characters per inch: 1 = 5, 2 = 10, 3 = 12, 4 = 13.3, 5 = 15, 6 = 16.7, 7 = 18, 8 = 20, 9 = CPIFREE; 0: "
     "unchanged.",
     "0"},
    {"PDF", "LPI", "0-8", M, Mku,
     "Lines per inch: 1 = 3, 2 = 4, 3 = 6, 4 = 7.5, 5 = 8, 6 = 9, 7 = 12, 8 = LPIFREE; 0: unchanged.", "0"},
    {"PDF", "CPIFREE", "", M, Mku, "The pitch of CPI=9.", "10"},
    {"PDF", "LPIFREE", "", M, Mku, "The pitch of LPI=8.", "6"},
    {"PDF", "CORRECTION", "0, 1", M, Mku, "1: the report is fitted to the page.", "1"},
    {"PRINT", "LOOKUP", "", M, Mku, "Find the printer in the address book by the address code.", ""},
    {"PRINT", "ADDRBOOK", "", M, Mku, "The address book of the printer lookup.", ""},
    {"PRINT", "NOADDR", "0, 1", M, Mku, "1: print even when no printer was found.", "0"},
    {"OTHER", "COPYTAGS", "lines", M, Mku, "Tags copied into burst parts and duplicates (COPYTAGS01...).", ""},
    {"OTHER", "USERLOGNAME", "", M, Mku, "A log file name (with & tags) that gets the job's log lines. Its folder must lie in or below a "
     "[KEEP] FILEROOTS folder (Keep/ without any) and is reached without following a link.", ""},
    {"SIGN", "PAGE", "", M, Mku, "The page of the visible signature; 0: none visible.", "0"},
    {"SIGN", "LEFT", "", M, Mku, "Left position of the signature.", "0"},
    {"SIGN", "TOP", "", M, Mku, "Top position of the signature.", "0"},
    {"SIGN", "SCALE", "", M, Mku, "Scale of the signature picture.", "1.0"},
    {"SIGN", "TYPE", "digits, e.g. 00 or 31", M, Mku,
     "How the visible signature looks, a row of digits (empty: 00000). Digit 1, what the box shows: 0 the heading, "
     "the signer's name and the date; 1 the heading and the name; 2 as 0 with the reason; 3 as 2 with the location. "
     "Digit 2: 0 a frame around the box, 1 none. Further digits are ignored. Markup/Custom.sig sets the box's size "
     "and labels.",
     ""},
    {"FILTER", "ADVANCED", "0, 1", M, Mku,
     "1: the address and burst locators are read in the advanced form (areas, patterns and offsets); 0: fixed "
     "positions (FROMROW, FROMCOL, CODELEN only).",
     "1"},
    {"FILTER", "ADDRFROMROW", "1 or more", M, Mku, "First row (line of the page) searched for the address code.",
     "1"},
    {"FILTER", "ADDRTOROW", "1 or more", M, Mku, "Last row searched.", "1"},
    {"FILTER", "ADDRFROMCOL", "1 or more", M, Mku, "First column searched.", "1"},
    {"FILTER", "ADDRTOCOL", "1 or more", M, Mku, "Last column searched.", "1"},
    {"FILTER", "ADDRRELROW", "", M, Mku, "Rows from where the pattern is found to the code.", "0"},
    {"FILTER", "ADDRRELCOL", "", M, Mku, "Columns from where the pattern is found to the code.", "0"},
    {"FILTER", "ADDRCODELEN", "1 or more", M, Mku, "Characters of the address code.", "1"},
    {"FILTER", "ADDRBEGCOD", "one character", M, Mku, "A character that starts the code.", ""},
    {"FILTER", "ADDRENDCOD", "one character", M, Mku, "A character that ends the code.", ""},
    {"FILTER", "ADDRPATTERN", "", M, Mku,
     "The text to look for; empty: no address code; one blank: a fixed position.", ""},
    {"FILTER", "BURSTFROMROW", "1 or more", M, Mku, "First row searched for the burst code.", "1"},
    {"FILTER", "BURSTTOROW", "1 or more", M, Mku, "Last row searched.", "1"},
    {"FILTER", "BURSTFROMCOL", "1 or more", M, Mku, "First column searched.", "1"},
    {"FILTER", "BURSTTOCOL", "1 or more", M, Mku, "Last column searched.", "1"},
    {"FILTER", "BURSTRELROW", "", M, Mku, "Rows from the pattern to the code.", "0"},
    {"FILTER", "BURSTRELCOL", "", M, Mku, "Columns from the pattern to the code.", "0"},
    {"FILTER", "BURSTCODELEN", "0 or more", M, Mku,
     "Characters of the burst code; a new part starts where the code changes. 0: no bursting.", "0"},
    {"FILTER", "BURSTPATTERN", "", M, Mku, "The text to look for; one blank: a fixed position.", ""},
    {"FILTER", "SKIPAFTER", "0, 1", M, Mku, "1: pages without a code belong to the part before them.", "1"},
    {"FILTER", "ADDRBOOK", "", M, Mku,
     "The address book (Markup/<name>.mka) that turns address codes into destinations; *NONE*: none.", ""},
    {"FILTER", "HOLDNOADDR", "0 or more", M, Mku,
     "A code not in the address book (or no code found): 0 the job goes to its other destinations, 1 its mail "
     "is held in Queue/Hold (also when it has no destination; a keep or folder destination is stored all the "
     "same), n above 1 it is printed with n - 1 copies and not delivered. The job's log, its [WARNING] and the "
     "job list name the code and the book (warning 1102).",
     "1"},
    {"FILTER", "MAILPERCODE", "0, 1", M, Mku, "1: one mail per address code.", "0"},
    {"FILTER", "ADVBOOK", "0, 1", M, Mku, "1: the bookmark locator is read in the advanced form.", "1"},
    {"FILTER", "BOOKFROMROW", "1 or more", M, Mku, "First row searched for the bookmark text.", "1"},
    {"FILTER", "BOOKTOROW", "1 or more", M, Mku, "Last row searched.", "1"},
    {"FILTER", "BOOKFROMCOL", "1 or more", M, Mku, "First column searched.", "1"},
    {"FILTER", "BOOKTOCOL", "1 or more", M, Mku, "Last column searched.", "1"},
    {"FILTER", "BOOKRELROW", "", M, Mku, "Rows from the pattern to the text.", "0"},
    {"FILTER", "BOOKRELCOL", "", M, Mku, "Columns from the pattern to the text.", "0"},
    {"FILTER", "BOOKCODELEN", "1 or more", M, Mku, "Characters of the bookmark text.", "1"},
    {"FILTER", "BOOKPATTERN", "", M, Mku, "The text to look for; empty: no bookmarks.", ""},

    // --- IMAGE, IMAGE1 to IMAGE19: the overlay images of a markup
    {"IMAGE", "FILE", "", M, Mku,
     "The overlay image, a JPEG file in Markup/ (for SCS jobs also a GIF, a name ending .gif). A markup has twenty overlay slots, the sections IMAGE and IMAGE1 to "
     "IMAGE19 with the same keys; where two overlap, the lower slot lies on top (IMAGE topmost). A slot whose file "
     "does not exist is empty.",
     ""},
    {"IMAGE", "TOP", "points", M, Mku, "From the top edge of the page to the top edge of the image (1/72 inch).",
     "0"},
    {"IMAGE", "LEFT", "points", M, Mku, "From the left edge of the page to the left edge of the image.", "0"},
    {"IMAGE", "SCALE", "a factor", M, Mku,
     "The image's size: its natural size (72 dots an inch where it names no resolution) times SCALE.", "1"},
    {"IMAGE", "BUTTON", "0-5", M, Mku,
     "The pages it is drawn on: 0 the first; 1 every page; 2 the last; 3 all but the last; 4 all but the first; 5 "
     "page PAGE and every CYCLE-th page after it. Another value draws it nowhere.",
     "1"},
    {"IMAGE", "PAGE", "1 or more", M, Mku, "With BUTTON=5: the first page it is drawn on.", "0"},
    {"IMAGE", "CYCLE", "0 or more", M, Mku, "With BUTTON=5: the step to the next page; 0: page PAGE only.", "0"},
    {"IMAGE", "ALTNAME", "a full path", M, Mku,
     "The image file by its full path, used instead of FILE; it is not looked for when the markup is read.", ""},

    // --- EXTRACT1 to EXTRACT20: the extraction rules of a markup
    {ExtractSections, "PAGE", "1 or more", M, Mku,
     "The page a field is cut from. A markup has twenty extraction rules, the sections EXTRACT1 to EXTRACT20 with "
     "the same keys; rule n's value is the tag &n and the line EXTRACTnn of the job's [PAGE] section. A rule "
     "without ROW, COL and LEN of 1 or more is not used.",
     "1"},
    {ExtractSections, "ROW", "1 or more", M, Mku, "The line of the page.", "0"},
    {ExtractSections, "COL", "1 or more", M, Mku, "The first column of the field.", "0"},
    {ExtractSections, "LEN", "1 or more", M, Mku, "The field's length in characters.", "0"},
    {ExtractSections, "DOTRIM", "0, 1", M, Mku, "1: the blanks around the field are cut off.", "1"},
    {ExtractSections, "REPFLAG", "0, 1", M, Mku,
     "1: the field is overwritten on the page by REPTEXT (with & tags), filled with blanks to its length.", "0"},
    {ExtractSections, "REPTEXT", "%-escaped text", M, Mku, "The text that overwrites the field.", ""},
    {ExtractSections, "ISCODE", "0, 1", M, Mku,
     "1 in EXTRACT1: the field is the job's address code, looked up in BOOK as the [FILTER] address code is. The "
     "other rules' ISCODE is not used.",
     "0"},
    {ExtractSections, "BOOK", "", M, Mku,
     "The address book of the code (Markup/<name>.mka); empty: the one named like the markup.", ""},
    {ExtractSections, "HOLD", "0 or more", M, Mku,
     "A code not in the book: as [FILTER] HOLDNOADDR (0 go on, 1 hold, n print with n - 1 extra copies).", "1"},
};
// clang-format on

} // namespace

const std::vector<TKeyHelp>& KeyHelpTable() { return Table; }
