#!/usr/bin/python3
"""Writes the three-page sales report that the sheet-script tests read.

Each page names its region in its first line; from line 3 on it lists
items (name at column 1, quantity at 12, amount at 20, date at 32), with a
blank line here and there, and ends with a TOTAL line whose amount is the
sum of the page's amounts. Beside report.scs the generator writes
report.asc, the pages as a line printer shows them (see gen_scs.py).

usage: gen_sheet_report.py OUTDIR
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import gen_scs  # noqa: E402

PAGES = [
    ("NORTH", [("WIDGET", "12", "1,234.50", "31/12/05"),
               ("GADGET", "3", "45.00-", "01/01/42"),
               None,
               ("SPROCKET", "7", "12.75", "15/06/07"),
               ("TOTAL", None, "1,202.25", None)]),
    ("SOUTH", [("BOLT", "100", "0.50", "02/02/06"),
               ("NUT", "250", "0.20", "03/03/06"),
               ("TOTAL", None, "0.70", None)]),
    ("WEST", [("GEAR", "5", "99.99", "28/02/08"),
              None,
              ("LEVER", "1", "1,000.00-", "29/02/08"),
              ("TOTAL", None, "900.01-", None)]),
]


def report():
    pages = []
    for number, (region, rows) in enumerate(PAGES, start=1):
        page = gen_scs.Page("cp037")
        page.text(1, 1, "ACME SALES").text(1, 30, "REGION " + region).text(1, 60, "PAGE %d" % number)
        for line, row in enumerate(rows, start=3):
            if row is None:
                continue
            for column, text in zip((1, 12, 20, 32), row):
                if text is not None:
                    page.text(line, column, text)
        pages.append(page)
    return pages


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    gen_scs.write(sys.argv[1], "report", report(), "cp037", 37)


if __name__ == "__main__":
    main()
