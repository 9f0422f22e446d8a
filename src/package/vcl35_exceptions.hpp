// Exception classes that only the VCL 3.5 build declares; nothing raises
// or catches them.
#pragma once

#include "ostrel/types.hpp"

namespace Ostrel {

class EProcessRunning : public EOstrelError {
public:
    using EOstrelError::EOstrelError;
    ~EProcessRunning() override;
};

class EEndOfStream : public EAbort {
public:
    using EAbort::EAbort;
    ~EEndOfStream() override;
};

class ETerminate : public EAbort {
public:
    using EAbort::EAbort;
    ~ETerminate() override;
};

}  // namespace Ostrel
