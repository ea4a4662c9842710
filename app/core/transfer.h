#pragma once
// The hand-over records: one measure of the hazard catalogue or of the
// document tree for the planning program, written as a component stream
// (platform/rtl/componentstream.h) under the class's name, without a
// component name, with one entry for each text property that is not empty,
// in the order below; the planning program reads the stream with classes of
// the same names and properties.
#include <string>
#include <string_view>

namespace app {

class TKV_TeSuExchange {
public:
    std::string Gewerk;     // short text of the trade, or empty when sent without trade
    std::string Taetig;     // activity
    std::string Gefahr;     // hazard
    std::string Loesung;    // measure
    std::string Bestimm;    // the selected regulation texts, separated by CR LF
    std::string RgwOrd;     // the selected rule sets, each "rule set order number", separated by CR LF
    std::string LTGewerk;   // long texts of the same four entries
    std::string LTTaetig;
    std::string LTGefahr;
    std::string LTLoesung;

    static constexpr std::string_view ClassName = "TKV_TeSuExchange";
};

class TKV_UnterExchange {
public:
    std::string Anlage;     // short text of the facility, or empty when sent without it
    std::string Bauteil;
    std::string Arbeit;
    std::string Gefahr;
    std::string Loesung;
    std::string LTAnlage;
    std::string LTBauteil;
    std::string LTArbeit;
    std::string LTGefahr;
    std::string LTLoesung;

    static constexpr std::string_view ClassName = "TKV_UnterExchange";
};

// The component stream of a record.
std::string WriteExchangeStream(const TKV_TeSuExchange& record);
std::string WriteExchangeStream(const TKV_UnterExchange& record);
// Reads a stream back into a record: every property is set (missing ones
// empty). EReadError when the stream is damaged or holds another class or a
// property the class does not have.
void ReadExchangeStream(std::string_view bytes, TKV_TeSuExchange& record);
void ReadExchangeStream(std::string_view bytes, TKV_UnterExchange& record);

}  // namespace app
