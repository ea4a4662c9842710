#pragma once
// Base of every exception the system raises: a message text in CP1252.
#include <stdexcept>
#include <string>

namespace platform::rtl {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    const std::string Message() const { return what(); }
};

// The silent exception: ends an operation that the user (or a handler on
// the user's behalf) declined; shown to nobody.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// Raised by the text and number conversions of the run-time layer.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Raised by string lists (bad index, duplicates, changes to a sorted list).
class EStringListError : public Exception {
public:
    using Exception::Exception;
};

// Arithmetic overflow and division by zero of fixed-point values.
class EOverflow : public EConvertError {
public:
    using EConvertError::EConvertError;
};
class EZeroDivide : public EConvertError {
public:
    using EConvertError::EConvertError;
};

}  // namespace platform::rtl
