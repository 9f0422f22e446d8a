// A stream on a file of the system.
#pragma once

#include <cstdint>
#include <string>

#include "ostrel/runtime/exceptions.hpp"
#include "ostrel/runtime/object.hpp"

namespace Ostrel {

// Create the file for writing, emptying one of that name that exists.
constexpr std::uint16_t fmCreate = 0xFFFF;

class EFCreateError : public Exception {
public:
    // SystemCode: the system's error code the creation failed with.
    EFCreateError(std::int32_t SystemCode, TCreateFmt, const std::string& Fmt,
                  std::initializer_list<TVarRec> Args)
        : Exception(CreateFmt, Fmt, Args), FSystemCode(SystemCode) {}

    std::int32_t SystemCode() const { return FSystemCode; }

private:
    std::int32_t FSystemCode;
};

class TFileStream : public TObject {
public:
    // Only fmCreate is supported. Fails with EFCreateError: Cannot create
    // file "NAME". REASON
    TFileStream(const std::string& FileName, std::uint16_t Mode);
    ~TFileStream() override;

    // One write of the system; returns the count it took, -1 on failure.
    std::int64_t Write(const void* Buffer, std::int64_t Count);

private:
    std::intptr_t FHandle;
};

}  // namespace Ostrel
