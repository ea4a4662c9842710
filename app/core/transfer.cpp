/*
 * Turns the two exchange records into component streams and back. A constant table for each record
 * pairs the stored names with pointers to members, and the templates Write and Read walk that
 * table, so the public overloads at the end merely choose it. A text added to a record therefore
 * needs a row as well, at the place where it should stand in the stream.
 */
#include "app/core/transfer.h"

#include "platform/rtl/componentstream.h"

namespace app {

namespace {

using platform::rtl::EReadError;

template <class Record>
struct TPublishedText {
    std::string_view name;
    std::string Record::*member;
};

// The published properties of each record, in declaration order (the order
// of the stream).
constexpr TPublishedText<TKV_TeSuExchange> TeSuProperties[] = {
    {"Gewerk", &TKV_TeSuExchange::Gewerk},     {"Taetig", &TKV_TeSuExchange::Taetig},
    {"Gefahr", &TKV_TeSuExchange::Gefahr},     {"Loesung", &TKV_TeSuExchange::Loesung},
    {"Bestimm", &TKV_TeSuExchange::Bestimm},   {"RgwOrd", &TKV_TeSuExchange::RgwOrd},
    {"LTGewerk", &TKV_TeSuExchange::LTGewerk}, {"LTTaetig", &TKV_TeSuExchange::LTTaetig},
    {"LTGefahr", &TKV_TeSuExchange::LTGefahr}, {"LTLoesung", &TKV_TeSuExchange::LTLoesung},
};
constexpr TPublishedText<TKV_UnterExchange> UnterProperties[] = {
    {"Anlage", &TKV_UnterExchange::Anlage},       {"Bauteil", &TKV_UnterExchange::Bauteil},
    {"Arbeit", &TKV_UnterExchange::Arbeit},       {"Gefahr", &TKV_UnterExchange::Gefahr},
    {"Loesung", &TKV_UnterExchange::Loesung},     {"LTAnlage", &TKV_UnterExchange::LTAnlage},
    {"LTBauteil", &TKV_UnterExchange::LTBauteil}, {"LTArbeit", &TKV_UnterExchange::LTArbeit},
    {"LTGefahr", &TKV_UnterExchange::LTGefahr},   {"LTLoesung", &TKV_UnterExchange::LTLoesung},
};

template <class Record, size_t N>
std::string Write(const Record& record, const TPublishedText<Record> (&properties)[N]) {
    std::string out;
    platform::rtl::TBinaryObjectWriter writer(out);
    writer.WriteSignature();
    writer.BeginComponent(Record::ClassName, "");
    for (const auto& p : properties) {
        // p.member is taken first, then .* applies it to the record.
        const std::string& value = record.*p.member;
        if (value.empty()) continue;  // empty texts are not stored
        writer.WritePropName(p.name);
        writer.WriteString(value);
    }
    // Both lists must be closed even when no text was stored; the reader relies on the end marks.
    writer.WriteListEnd();  // properties
    writer.WriteListEnd();  // children
    return out;
}

template <class Record, size_t N>
void Read(std::string_view bytes, Record& record, const TPublishedText<Record> (&properties)[N]) {
    const platform::rtl::TStreamComponent c = platform::rtl::ReadComponentStream(bytes);
    if (c.className != Record::ClassName) throw EReadError("Class " + c.className + " not expected");
    // Filled apart from the caller's record, so texts without an entry end up empty instead of
    // keeping old values, and a throw below leaves the caller's record as it was.
    Record filled;
    for (const auto& [name, value] : c.properties) {
        const TPublishedText<Record>* p = nullptr;
        for (const auto& candidate : properties)
            if (candidate.name == name) p = &candidate;
        // An unknown name is an error, not skipped, so renaming a row makes streams with the old
        // name unreadable.
        if (!p) throw EReadError("Error reading " + std::string(Record::ClassName) + "." + name + ": Property " +
                                 name + " does not exist");
        using platform::rtl::TValueType;
        if (value.type != TValueType::vaString && value.type != TValueType::vaLString &&
            value.type != TValueType::vaUTF8String && value.type != TValueType::vaWString)
            throw EReadError("Invalid property value for " + name);
        // A name that occurs twice is accepted, and the later value wins.
        filled.*(p->member) = value.text;
    }
    record = std::move(filled);
}

}  // namespace

std::string WriteExchangeStream(const TKV_TeSuExchange& record) { return Write(record, TeSuProperties); }
std::string WriteExchangeStream(const TKV_UnterExchange& record) { return Write(record, UnterProperties); }
void ReadExchangeStream(std::string_view bytes, TKV_TeSuExchange& record) { Read(bytes, record, TeSuProperties); }
void ReadExchangeStream(std::string_view bytes, TKV_UnterExchange& record) { Read(bytes, record, UnterProperties); }

}  // namespace app
