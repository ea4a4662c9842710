/*
 * Packs the current UTC day into a DDMMYY number and formats such numbers: 5 March 2024 is 50324,
 * shown as "05.03.24".
 */
#include "BROWSER/profil.h"

#include <ctime>

#include "platform/rtl/format.h"

namespace browser {

int DatumHeute() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    return t.tm_mday * 10000 + (t.tm_mon + 1) * 100 + (t.tm_year + 1900) % 100;
}

std::string DatumText(int ddmmyy) {
    return platform::rtl::FormatText("%.2d.%.2d.%.2d", ddmmyy / 10000 % 100, ddmmyy / 100 % 100, ddmmyy % 100);
}

}  // namespace browser
