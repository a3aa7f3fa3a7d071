-- Two text lines make one row: the first line's item in column A, the
-- second's in column B. The job parameters say whether a row runs on onto
-- the next page (overflow) and what a blank line does (blank).
local job = Sheet.Job
OpenTextFile{fromline = job.from or 3, linesperrow = job.lines or 2, linesoverflow = job.overflow or 0,
             onblankline = job.blank or "ignore"}
Column.A = {pos = 1, len = 10}
Column.B = {pos = 1, len = 10, lineofrow = 2}
WriteSheet()
