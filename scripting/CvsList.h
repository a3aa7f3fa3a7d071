#pragma once
// TCvsList: splits one line of a report into delimited fields.
//
// Delimiters holds one delimiter per field position: character i ends field
// i, and fields beyond its length keep using its last character (so ";,"
// splits "1;2,3,4" into 1, 2, 3, 4). A field that starts with the quote
// character runs to its closing quote, delimiters included, and a doubled
// quote inside it stands for one quote; whatever follows the closing quote
// up to the next delimiter still belongs to the field. Blanks before a field
// are skipped and blanks and control characters after it trimmed; an empty
// field reads as one blank.
//
// The sheet job owns one splitter and sets Delimiters before each split; it
// reads Text to split again only when the line changes. Any bytes are
// accepted. One thread.

#include <string>
#include <string_view>
#include <vector>

class TCvsList {
public:
    TCvsList();

    // Replaces the fields with those of Text (none for a text shorter than
    // two characters).
    void Split(std::string_view Text);
    // Field N counted from 1; "" outside 1 .. the number of fields.
    std::string GetField(int N) const;

    const std::vector<std::string>& Fields() const { return FFields; }
    const std::string& Text() const { return FText; }
    char Quote() const { return FQuote; }
    void FSetQuote(char Value) { FQuote = Value; }
    const std::string& Delimiters() const { return FDelimiters; }
    void FSetDelimiters(std::string Value) { FDelimiters = std::move(Value); }

private:
    std::vector<std::string> FFields;
    char FQuote = '"';
    std::string FDelimiters = ",";
    std::string FText;
};
