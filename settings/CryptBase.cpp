#include "settings/CryptBase.h"

#include <ctime>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "settings/AnsiText.h"

namespace {

// The built-in alphabet: 78 characters in the system's own order. An
// installation may replace it with Res/Crypt.key; values scrambled with one
// alphabet read back only with the same one.
constexpr std::string_view BuiltInAlphabet =
    "Qm7Vx2KpL9tRf4WbZ8cHn3JdY6sGk1NaE5rTu0PyXgC!Ow-Ie=Mj+Ah*Fq.Sv#Bl$Do%Ui&Er?Tz:W";
static_assert(BuiltInAlphabet.size() == 78);

constexpr int32_t CheckWeight = 7919;
constexpr int SeedModulus = 251;

std::mutex AlphabetLock;
std::string& InstalledAlphabet() {
    static std::string Alphabet(BuiltInAlphabet);
    return Alphabet;
}
// Why the installation's key could not be read; empty when it was read or
// there is none.
std::string& InstalledKeyFailure() {
    static std::string Failure;
    return Failure;
}

int HexValue(std::string_view Piece) {
    int Value = 0;
    if (Piece.empty())
        return -1;
    for (char C : Piece) {
        const int D = KvHexDigit(C);
        if (D < 0)
            return -1;
        Value = Value * 16 + D;
    }
    return Value;
}

std::string CheckText(int Seed, std::string_view Plain) {
    const uint64_t Total =
        static_cast<uint64_t>(static_cast<int64_t>(Seed) + TCryptBase::CalculateSum(Plain));
    const uint32_t Low = static_cast<uint32_t>(Total);
    std::string Bytes(4, '\0');
    for (int I = 0; I < 4; ++I)
        Bytes[I] = static_cast<char>((Low >> (24 - 8 * I)) & 0xFF);
    return KvHexText(Bytes);
}

} // namespace

TCryptBase::TCryptBase() {
    std::lock_guard Guard(AlphabetLock);
    FKey = InstalledAlphabet();
    FKeyFailure = InstalledKeyFailure();
}

void TCryptBase::LoadInstallationKey(const std::string& ResFolder) {
    const std::string File = KvResFolder(ResFolder).CryptKeyFile();
    std::optional<std::string> Bytes;
    std::string Failure;
    try {
        Bytes = KvReadFile(File);
    } catch (const KvError& Error) {
        // A key that is there but cannot be read is no reason to scramble
        // with the built-in alphabet: a password stored so would be open to
        // every installation, and one stored with the key would not read.
        Failure = fmt::format("The installation key cannot be read: {}. Scrambled passwords are neither read "
                              "nor stored until this account can read it (root and the service's group "
                              "may, mode 0640).",
                              Error.Text());
    }
    const std::string_view Key = Bytes ? KvTrim(*Bytes) : std::string_view();
    std::lock_guard Guard(AlphabetLock);
    InstalledAlphabet() = Key.empty() ? std::string(BuiltInAlphabet) : std::string(Key);
    InstalledKeyFailure() = Failure;
}

std::string TCryptBase::InstallationKeyFailure() {
    std::lock_guard Guard(AlphabetLock);
    return InstalledKeyFailure();
}

void TCryptBase::RequireKey() const {
    if (!FKeyFailure.empty())
        throw KvError(ErrGeneral, FKeyFailure);
}

std::string TCryptBase::Unscramble(std::string_view Scrambled, std::string_view What) {
    TCryptBase Crypt;
    Crypt.FSetCrypt(Scrambled);
    if (Crypt.Plain().empty() && !Scrambled.empty())
        throw KvError(ErrGeneral, fmt::format("The scrambled value of {} cannot be read: it was "
                                              "scrambled with another key (Res/Crypt.key) or is "
                                              "damaged.",
                                              What));
    return Crypt.Plain();
}

std::string TCryptBase::CreateKey(int Seed, int Length) const {
    std::string Stream;
    if (FKey.empty())
        return Stream;
    do
        Stream += FKey;
    while (static_cast<int>(Stream.size()) <= Length);
    const auto Mask = static_cast<unsigned char>(Seed & 0xFF);
    for (char& C : Stream)
        C = static_cast<char>(static_cast<unsigned char>(C) ^ Mask);
    return Stream;
}

int64_t TCryptBase::CalculateSum(std::string_view Text) {
    int64_t Sum = 0;
    for (size_t I = 0; I < Text.size(); ++I) {
        const int32_t Code = static_cast<signed char>(Text[I]);
        // 32-bit signed product that wraps, as the stored check values require.
        const uint32_t Product =
            static_cast<uint32_t>(Code) * static_cast<uint32_t>(I + 1) * static_cast<uint32_t>(CheckWeight);
        Sum += static_cast<int32_t>(Product);
    }
    return Sum;
}

void TCryptBase::FSetPlain(std::string_view Value) {
    FPlain = Value;
    FCrypt.clear();
    if (Value.empty())
        return;
    RequireKey();
    std::minstd_rand Generator(static_cast<unsigned>(std::time(nullptr)));
    const int Seed = static_cast<int>(Generator() % SeedModulus);
    const std::string Stream = CreateKey(Seed, static_cast<int>(Value.size()));
    std::string Body(Value.size(), '\0');
    for (size_t I = 0; I < Value.size(); ++I)
        Body[I] =
            static_cast<char>(static_cast<unsigned char>(Value[I]) ^ static_cast<unsigned char>(Stream[I]));
    FCrypt = KvHexText(std::string(1, static_cast<char>(Seed))) + KvHexText(Body) + CheckText(Seed, Value);
}

void TCryptBase::FSetCrypt(std::string_view Value) {
    FCrypt = Value;
    FPlain.clear();
    if (Value.size() <= 10)
        return;
    const int Seed = HexValue(Value.substr(0, 2));
    if (Seed < 0)
        return;
    RequireKey();
    const std::string Stream = CreateKey(Seed, static_cast<int>(Value.size() / 2));
    const std::string_view Check = Value.substr(Value.size() - 8);
    const std::string_view Body = Value.substr(2, Value.size() - 10);
    std::string Plain;
    for (size_t I = 0, N = 0; I < Body.size(); I += 2, ++N) {
        const int Piece = HexValue(Body.substr(I, 2));
        if (Piece < 0 || N >= Stream.size())
            return; // not hex: a failed check, the value is lost
        Plain += static_cast<char>((Piece & 0xFF) ^ static_cast<unsigned char>(Stream[N]));
    }
    if (CheckText(Seed, Plain) != Check)
        return;
    FPlain = std::move(Plain);
}
