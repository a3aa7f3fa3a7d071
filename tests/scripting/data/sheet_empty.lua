-- No definitions: every line of the text goes into column A.
WriteSheet()
