#pragma once
// Errors of the file-backed classes of the run-time layer (settings files,
// streams), with the run-time library's texts.
#include <string>

#include "platform/rtl/exception.h"

namespace platform::rtl {

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
// "Cannot create file \"<path>\"": a file could not be written.
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
// "Cannot open file \"<path>\"": a file could not be read.
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
// "Stream read error" and the reader's format errors.
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

}  // namespace platform::rtl
