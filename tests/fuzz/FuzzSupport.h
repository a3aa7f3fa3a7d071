#pragma once
// Shared pieces of the fuzz harnesses.
//
// KvFuzzFolder gives the harness a scratch folder of its own process for the
// files its parser reads and writes: <temp>/korvel-fuzz-<Name>-<random>,
// made on first use and removed with its contents when the process ends.
// One harness is one program, so the first call's Name holds for all calls.

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

struct TFuzzScratch {
    std::string Path;
    explicit TFuzzScratch(std::string_view Name) {
        std::random_device Random;
        Path = (std::filesystem::temp_directory_path() /
                ("korvel-fuzz-" + std::string(Name) + "-" + std::to_string(Random())))
                   .string();
        std::filesystem::create_directories(Path);
    }
    ~TFuzzScratch() {
        std::error_code Ec;
        std::filesystem::remove_all(Path, Ec);
    }
    TFuzzScratch(const TFuzzScratch&) = delete;
    TFuzzScratch& operator=(const TFuzzScratch&) = delete;
};

inline const std::string& KvFuzzFolder(std::string_view Name) {
    static const TFuzzScratch Scratch(Name);
    return Scratch.Path;
}
