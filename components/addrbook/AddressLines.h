#pragma once
// The addresses a user typed into a mail's address box, one or several a
// line: a line holding ";" is split, the parts before each ";" going to the
// end of the list in the order written and the line keeping the part after
// the last ";"; blank lines go. Pure function; any thread.

#include <string>
#include <vector>

// The addresses of Lines, one a line, joined by CR LF.
std::string GetAddressesText(std::vector<std::string> Lines);
