-- Sales by item: the region from each page's first line, the item columns
-- by position, the print queue as a constant and each page's total on the
-- rows of that page.
Column.Heading.E = {pos = 37, len = 5, line = 1}
Column.A = {pos = 1, len = 10}
Column.B = {pos = 12, len = 5, fmt = "n"}
Column.C = {pos = 20, len = 10, fmt = "number"}
Column.D = {pos = 32, len = 8, fmt = "date"}
Column.Constant.F = {jobconstant = "queue", picture = "Queue &J"}
Column.Total.G = {pos = 20, len = 10, fmt = "n", condition = 3}
Column.Source.fromline = 3

-- The TOTAL line is a condition row: it gives the total, not an item.
function Event.OnOpenRow(page, source, message, job)
  if strsub(page.celltext, 1, 5) == "TOTAL" then
    return 3
  end
  return 0
end

Sheet.Out = {loc = "A5"}
WriteSheet()
