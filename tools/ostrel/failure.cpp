#include "failure.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace OstrelTool {

namespace {

const char ProcessError[] = "Error Creating Process";
const char PipeError[] = "Error Opening Pipe";
const char CodeMark[] = "Error Code :";

// The number after the text's last "Error Code :", or -1.
int ErrorCodeOf(const std::string& Error) {
    const std::size_t mark = Error.rfind(CodeMark);
    if (mark == std::string::npos) return -1;
    const std::string digits = Error.substr(mark + std::strlen(CodeMark));
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(digits.c_str());
}

bool NamesAFolder(const std::string& Program) {
    // Only a path is taken as it stands; a bare name is looked up.
    if (Program.find_first_of("/\\") == std::string::npos) return false;
    std::error_code error;
    return std::filesystem::is_directory(Program, error);
}

}  // namespace

TFailure DescribeRunError(const std::string& Error, const std::string& Program) {
    const int code = ErrorCodeOf(Error);
    const std::string detail = code < 0 ? std::string() : SystemErrorText(code) + " ";
    if (Error.rfind(ProcessError, 0) == 0) {
        if (NamesAFolder(Program))
            return {"cannot start '" + Program + "': it is a folder (" + Error + ")", 126};
        return {"cannot start '" + Program + "': " + detail + "(" + Error + ")",
                IsNotFound(code) ? 127 : 126};
    }
    if (Error.rfind(PipeError, 0) == 0)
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
