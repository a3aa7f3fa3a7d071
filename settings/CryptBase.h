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
    void SetKey(std::string_view Value) {
        FKey = Value;
        FKeyFailure.clear();
    }
    const std::string& Plain() const { return FPlain; }
    const std::string& Crypt() const { return FCrypt; }
    // Scrambles Value. Where the installation's key exists but could not be
    // read, a value that needs the key throws KvError naming the key file.
    void FSetPlain(std::string_view Value);
    // Unscrambles Value. A seed or body that is not hex gives the empty Plain
    // (a failed check), never an exception; a key that could not be read
    // throws as in FSetPlain.
    void FSetCrypt(std::string_view Value);

    // The plain text of Scrambled. A value that does not unscramble (another
    // installation's key, a damaged or hand-edited text) throws KvError
    // naming What, so that a password is never taken as empty.
    static std::string Unscramble(std::string_view Scrambled, std::string_view What);

    std::string CreateKey(int Seed, int Length) const;
    static int64_t CalculateSum(std::string_view Text);

    // Puts the installation's alphabet in force: Res/Crypt.key of the
    // resources folder ResFolder, or the built-in alphabet when that file is
    // absent or empty. A key file that exists but cannot be read leaves no
    // alphabet in force: scramblers created afterwards refuse to scramble
    // or unscramble and say why, while everything else goes on. Every
    // program that reads or writes scrambled values calls this, and only
    // this, before its first scrambler is created.
    static void LoadInstallationKey(const std::string& ResFolder);
    // Why the installation's key in force could not be read; empty when it
    // was read or there is none. A start names it in its log.
    static std::string InstallationKeyFailure();

private:
    void RequireKey() const;

    std::string FKey, FPlain, FCrypt;
    std::string FKeyFailure;
};
