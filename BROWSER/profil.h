#pragma once
// The settings files the browser core reads and writes (the edition
// settings and the small files of the workflows), by file name, section and
// key. The viewer puts its settings files behind it; tests keep them in
// memory.
#include <string>
#include <string_view>

namespace browser {

class IProfil {
public:
    virtual ~IProfil() = default;
    // The value cut to maxLength characters; the default when missing.
    virtual std::string Read(std::string_view file, std::string_view section, std::string_view key,
                             std::string_view defaultValue, size_t maxLength) = 0;
    virtual bool Write(std::string_view file, std::string_view section, std::string_view key,
                       std::string_view value) = 0;
};

// The day as the number DDMMYY (day * 10000 + month * 100 + year mod 100)
// of the system clock in universal time.
int DatumHeute();
// "%02d.%02d.%02d" of a DDMMYY number.
std::string DatumText(int ddmmyy);

}  // namespace browser
