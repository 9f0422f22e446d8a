// The log file: one record per delivered line, written as it is delivered.
#pragma once

#include <string>

#include "platform/runtime/file_stream.hpp"

namespace Ostrel {

class TLogFile : public TFileStream {
public:
    using TFileStream::TFileStream;

    // The bytes of S, with one write; a failed or short write goes unnoticed.
    void WriteString(const std::string& S) { Write(S.data(), static_cast<std::int64_t>(S.size())); }
};

}  // namespace Ostrel
