#include "failure.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace OstrelTool {

namespace {

// The system's text, as a part of a sentence: without the full stop that
// some systems end it with.
std::string Clause(const std::string& Text) {
    std::string clause = Text;
    while (!clause.empty() && (clause.back() == '.' || clause.back() == ' ')) clause.pop_back();
    return clause;
}

bool NamesAFolder(const std::string& Program) {
    // Only a path is taken as it stands; a bare name is looked up.
    if (Program.find_first_of("/\\") == std::string::npos) return false;
    std::error_code error;
    return std::filesystem::is_directory(Program, error);
}

}  // namespace

TFailure DescribeRunError(const Ostrel::TConsoleError& Failure, const std::string& Error,
                          const std::string& Program) {
    const std::string detail =
        Failure.SystemCode == 0 ? std::string() : Clause(Failure.SystemMessage()) + " ";
    if (Failure.Kind == Ostrel::ekProcess) {
        if (NamesAFolder(Program))
            return {"cannot start '" + Program + "': it is a folder (" + Error + ")", 126};
        return {"cannot start '" + Program + "': " + detail + "(" + Error + ")",
                Failure.NotFound() ? 127 : 126};
    }
    if (Failure.Kind == Ostrel::ekPipe)
        return {"cannot connect to '" + Program + "': " + detail + "(" + Error + ")", 1};
    return {Error, 1};
}

TFailure CheckDirectory(const std::string& Directory) {
    if (Directory.empty()) return {};
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(Directory, error);
    if (!std::filesystem::exists(status))
        return {"--dir: no folder '" + Directory + "': " + (error ? error.message() : "not found"), 2};
    if (!std::filesystem::is_directory(status)) return {"--dir: '" + Directory + "' is not a folder", 2};
    return {};
}

TFailure CheckLogFile(const std::string& Path) {
    if (Path.empty()) return {};
    // Created here as the run creates it, anew; the run then writes it.
    std::FILE* file = std::fopen(Path.c_str(), "wb");
    if (!file) return {"--log: cannot create '" + Path + "': " + std::strerror(errno), 2};
    std::fclose(file);
    return {};
}

}  // namespace OstrelTool
