#pragma once
// Numbered user-interface and message texts.
//
// The texts live in Res/Gui.txt, one "<number>=<text>" line each (CP1252,
// lines starting with "#" are comments). A loader reads the whole file once;
// a missing file, or a missing or empty text, gives the number itself in
// decimal, and nothing fails. Texts are cut to 255 characters. One loader is
// not shared between threads; the texts it returns are copies.

#include <map>
#include <string>
#include <string_view>

class TResLoader {
public:
    explicit TResLoader(const std::string& ModuleName);
    virtual ~TResLoader() = default;

    bool Loaded() const { return FLoaded; }
    // The text, or nullptr when there is none; valid until the next lookup.
    const char* LoadBuffer(int Id);
    std::string GetText(int Id);
    void ReadText(std::string& Text, int Id) { Text = GetText(Id); }
    void ReadTextReplace(std::string& Text, int Id, std::string_view Placeholder, std::string_view Value);

private:
    std::map<int, std::string> FTexts;
    char FBuffer[256] = {};
    bool FLoaded = false;
};
