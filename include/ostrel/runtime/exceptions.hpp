// Exceptions of the class library: a message and nothing more.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>

namespace Ostrel {

// One argument of a format: a whole number or a text.
class TVarRec {
public:
    TVarRec(std::int64_t value) : FIsText(false), FInteger(value) {}
    TVarRec(int value) : TVarRec(static_cast<std::int64_t>(value)) {}
    TVarRec(unsigned value) : TVarRec(static_cast<std::int64_t>(value)) {}
    TVarRec(std::string value) : FIsText(true), FInteger(0), FText(std::move(value)) {}
    TVarRec(const char* value) : TVarRec(std::string(value)) {}

    bool IsText() const { return FIsText; }
    std::int64_t Integer() const { return FInteger; }
    const std::string& Text() const { return FText; }

private:
    bool FIsText;
    std::int64_t FInteger;
    std::string FText;
};

// Formats %d and %s, each with an optional width ("%0d" is "%d"), and %%.
// An argument of the wrong kind or a missing one is an EConvertError.
std::string Format(const std::string& Fmt, std::initializer_list<TVarRec> Args);

// Selects the constructor that formats its message: E(CreateFmt, Fmt, {...}).
struct TCreateFmt {};
inline constexpr TCreateFmt CreateFmt{};

class Exception : public std::exception {
public:
    explicit Exception(std::string Msg) : FMessage(std::move(Msg)) {}
    Exception(TCreateFmt, const std::string& Fmt, std::initializer_list<TVarRec> Args)
        : FMessage(Format(Fmt, Args)) {}

    const std::string& Message() const { return FMessage; }
    int HelpContext() const { return 0; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// The "silent" exception: a failure that is reported without a fuss.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace Ostrel
