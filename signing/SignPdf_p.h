#pragma once
// PDF syntax the signing library writes by hand: strings, numbers, and the
// text strings of a signature (CP1252 in, PDFDocEncoding or UTF-16 out).

#include <string>
#include <string_view>

// A literal string "(...)" holding Bytes; delimiters and control bytes escaped.
std::string SignPdfLiteral(std::string_view Bytes);
// A hexadecimal string "<...>" of Bytes, upper-case digits.
std::string SignPdfHex(std::string_view Bytes);
// A text string: a literal where Text is printable ASCII, else UTF-16BE
// with its byte-order mark, as hexadecimal.
std::string SignPdfText(std::string_view Text);
// A number with at most three decimals, no exponent, no trailing zeros.
std::string SignPdfNumber(double Value);
