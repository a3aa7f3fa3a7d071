#!/usr/bin/python3
"""Writes SCS spool files shaped like the printer output of an IBM i host.

Each page opens with the page-setup controls the host sends (presentation
page size, character distance, line density, font and code page), then
positions its lines with absolute moves or new lines, prints bold text by
striking it twice (CR and the same text again) and underlines by striking
underscores under it; a form feed ends the page. Texts are encoded with
Python's EBCDIC codecs (cp037, cp1140).

Beside every spool file X.scs the generator writes X.asc: the plain-text
pages a line printer would show for it, built here from the report's own
model (what was struck where), not from Korvel:
  - each page's lines up to the last one with a visible character, trailing
    blanks removed, CR LF after each line, a form feed after each page;
  - a character struck twice shows once; an underlined blank shows as "_";
  - a line holds at most 1023 columns.

usage: gen_scs.py OUTDIR
"""

import os
import sys

NL, CR, FF = b"\x15", b"\x0d", b"\x0c"
MAX_COLUMN = 1023


def ahpp(column):
    return b"\x34\xc0" + bytes([column])


def avpp(line):
    return b"\x34\xc4" + bytes([line])


def spps(width, length):
    """Presentation page size in twips."""
    return b"\x2b\xd2\x06\x40" + width.to_bytes(2, "big") + length.to_bytes(2, "big")


def scd(cpi):
    """Character distance: characters per inch (10, 12, 15)."""
    return b"\x2b\xd2\x04\x29" + cpi.to_bytes(2, "big")


def sld(spacing):
    """Line density: the line spacing in 1/72 inch (12 = 6 lpi, 9 = 8 lpi)."""
    return b"\x2b\xc6\x02" + bytes([spacing])


def font(font_id, width):
    return b"\x2b\xd1\x06\x05" + font_id.to_bytes(2, "big") + width.to_bytes(2, "big")


def code_page(page):
    return b"\x2b\xd1\x06\x01\xff\xff" + page.to_bytes(2, "big")


class Page:
    def __init__(self, codec, spacing=12, cpi=10):
        self.codec = codec
        self.spacing = spacing
        self.cpi = cpi
        self.pieces = {}  # line -> [(column, text, bold, underline)]

    def text(self, line, column, text, bold=False, underline=False):
        self.pieces.setdefault(line, []).append((column, text, bold, underline))
        return self

    def scs(self, host_code_page):
        out = spps(0x4A40, 0x3DE0) + scd(self.cpi) + sld(self.spacing)
        out += font(11, 14400 // (self.cpi * 10)) + code_page(host_code_page)
        previous = None
        for line in sorted(self.pieces):
            if previous is None:
                out += b"" if line == 1 else avpp(line)
            else:
                out += NL if line == previous + 1 else avpp(line)
            # A vertical move keeps the column, so the first piece after it
            # is always placed; after a new line the column is 1.
            jumped = previous is not None and line != previous + 1 or previous is None and line != 1
            previous = line
            pieces = self.pieces[line]
            for n, (column, text, _, _) in enumerate(pieces):
                place = ahpp(column) if n == 0 and jumped else self.move(column)
                out += place + text.encode(self.codec)
            for column, text, bold, _ in pieces:
                if bold:
                    out += CR + self.move(column) + text.encode(self.codec)
            for column, text, _, underline in pieces:
                if underline:
                    out += CR + self.move(column) + "_".encode(self.codec) * len(text)
        return out + NL + FF

    @staticmethod
    def move(column):
        return b"" if column == 1 else ahpp(column)

    def grid(self):
        """The page as a line printer shows it: line -> text."""
        lines = {}
        for line, pieces in self.pieces.items():
            cells = {}
            for column, text, _, underline in pieces:
                for k, ch in enumerate(text):
                    col = column + k
                    if col > MAX_COLUMN:
                        break
                    old = cells.get(col, (" ", False))
                    cells[col] = (ch if ch != " " else old[0], old[1] or underline)
            width = max(cells) if cells else 0
            row = ""
            for col in range(1, width + 1):
                ch, under = cells.get(col, (" ", False))
                row += "_" if ch == " " and under else ch
            lines[line] = row
        return lines


def asc(pages, encoding="cp1252"):
    out = b""
    for page in pages:
        grid = page.grid()
        visible = [n for n, t in grid.items() if t.strip(" ")]
        if not visible:
            out += b"\r\n"
        for n in range(1, (max(visible) if visible else 0) + 1):
            out += grid.get(n, "").rstrip(" ").encode(encoding) + b"\r\n"
        out += FF
    return out


def write(folder, name, pages, codec, host_code_page):
    data = b"".join(p.scs(host_code_page) for p in pages)
    with open(os.path.join(folder, name + ".scs"), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, name + ".asc"), "wb") as f:
        f.write(asc(pages))


def invoice_report(codec):
    """Three pages: a list at 6 lpi, an 8-lpi page, a page with a very long line."""
    first = Page(codec)
    first.text(1, 1, "ACME GmbH", bold=True).text(1, 100, "Page 1")
    first.text(3, 1, "Customer list", underline=True)
    first.text(5, 1, "Name").text(5, 30, "City").text(5, 60, "Amount")
    first.text(6, 1, "Müller & Söhne").text(6, 30, "Zürich").text(6, 60, "1.234,50")
    first.text(7, 1, "Peña Hermanos").text(7, 30, "Córdoba").text(7, 60, "  987,00")
    first.text(8, 1, "Ærø Fiskeri").text(8, 30, "Marstal").text(8, 60, "   12,75")
    first.text(10, 1, "Total amount", bold=True, underline=True)
    first.text(10, 60, "2.234,25", bold=True)
    first.text(66, 1, "continued")

    dense = Page(codec, spacing=9)  # 8 lines per inch
    for line in range(1, 89, 4):
        dense.text(line, 5, "line %02d at 8 lpi" % line)
    dense.text(88, 120, "end of page", underline=True)

    wide = Page(codec, cpi=15)
    wide.text(2, 1, "".join(chr(ord("A") + i % 26) for i in range(1100)))
    wide.text(4, 200, "far right")
    return [first, dense, wide]


def euro_report():
    page = Page("cp1140")
    page.text(1, 1, "Preis: 100 €", bold=True).text(2, 1, "Straße")
    return [page]


def burst_report(codec):
    """Five pages: customer X on pages 1 and 2 (invoice A), Y on 3 to 5 (invoice B)."""
    pages = []
    for n, (customer, invoice) in enumerate("XA XA YB YB YB".split(), start=1):
        p = Page(codec)
        p.text(1, 1, "CUSTOMER: " + customer).text(1, 60, "Page %d" % n)
        p.text(2, 1, "INVOICE: " + invoice)
        p.text(5, 5, "Item %d" % n)
        pages.append(p)
    return pages


def sheet_report(codec):
    """One page of ten data lines: item at column 1, customer at 12, amount at 23."""
    page = Page(codec)
    for n in range(1, 11):
        page.text(n, 1, "Item %02d    Cust%02d     %5d.50" % (n, n, n * 10))
    return [page]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write(folder, "report037", invoice_report("cp037"), "cp037", 37)
    write(folder, "report1140", euro_report(), "cp1140", 1140)
    write(folder, "burst037", burst_report("cp037"), "cp037", 37)
    write(folder, "sheet037", sheet_report("cp037"), "cp037", 37)


if __name__ == "__main__":
    main()
