#pragma once
// The data-access layer's error: what the dataset components and the
// engine raise when a database operation fails.
#include "platform/rtl/exception.h"

namespace platform::db {

class EDatabaseError : public platform::rtl::Exception {
public:
    using platform::rtl::Exception::Exception;
};

}  // namespace platform::db
