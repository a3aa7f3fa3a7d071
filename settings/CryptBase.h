#pragma once
// The reversible scrambler for passwords kept in settings and job files.
//
// Plain and Crypt stand for each other: setting one computes the other. The
// scrambled form is 2n + 10 upper-case hex digits (seed, body, check part);
// a damaged or hand-edited text reads as the empty value. It keeps values
// from being read at a glance and is no cipher. One object per caller; the
// only shared state is the alphabet, read once from Res/Crypt.key when the
// installation has one.

#include <cstdint>
#include <string>
#include <string_view>

class TCryptBase {
public:
    TCryptBase();

    const std::string& Key() const { return FKey; }
    void SetKey(std::string_view Value) { FKey = Value; }
    const std::string& Plain() const { return FPlain; }
    const std::string& Crypt() const { return FCrypt; }
    void FSetPlain(std::string_view Value);
    // Unscrambles Value. A seed or body that is not hex gives the empty Plain
    // (a failed check), never an exception.
    void FSetCrypt(std::string_view Value);

    std::string CreateKey(int Seed, int Length) const;
    static int64_t CalculateSum(std::string_view Text);

    // The installation's alphabet file (Res/Crypt.key); when it is absent or
    // unusable the built-in alphabet stays in force. Call before any scrambler
    // is created, once per process.
    static void LoadKeyFile(const std::string& Path);

private:
    std::string FKey, FPlain, FCrypt;
};
