/*
 * Takes an expression from its text to a printable result against a single in-memory record. Build
 * parses the text and checks its types, EvalTree evaluates the checked tree with the columns and
 * the record buffer, and ValueText turns the result into a tagged string; Eval runs all three,
 * while CheckText stops after the check. The setters write into the same record that evaluation
 * reads, so they have to be called first. Engine errors come back from Eval and CheckText as text,
 * so a test can compare values and failures alike.
 */
#pragma once
// A small schema and record builder for the expression tests: every field
// type, laid out as the data file lays out records.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "engine/cursor/evaluate.h"
#include "engine/cursor/expcheck.h"
#include "engine/cursor/filterprep.h"
#include "engine/cursor/recordcolumns.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/literals.h"
#include "exprtest.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/dates.h"

namespace korund::test {

// Whether the encoding succeeded is not looked at, so the arguments must form a real date.
inline int32_t Day(int y, int m, int d) {
    int32_t n = 0;
    platform::rtl::TryEncodeDayNumber(y, m, d, n);
    return n;
}
// Milliseconds since midnight: Ms(8, 30) is 510 minutes, or 30,600,000.
inline int32_t Ms(int h, int mi, int s = 0, int ms = 0) { return ((h * 60 + mi) * 60 + s) * 1000 + ms; }
inline double Stamp(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    // The day is made a double before multiplying, because the product does not fit 32 bits: day
    // 731000 alone gives 63,158,400,000,000 ms.
    return static_cast<double>(Day(y, m, d)) * MillisecondsPerDay + Ms(h, mi, s, ms);
}

// Field numbers of the schema.
enum : uint16_t {
    // Numbers count from 1 in the order of the list in SchemaFields; fPrice is 11 and Price is the
    // eleventh entry there. A field added to one must take the same place in the other.
    fName = 1, fSmith, fA, fB, fN, fS, fW, fL, fF, fAmount, fPrice, fMoney, fActive, fBirthDate, fT, fTS,
    fMemo, fPic, fBin, fId, fShort, fNullS, fFlag
};

inline std::vector<TFieldDesc> SchemaFields() {
    using R = TRecordColumns;
    std::vector<TFieldDesc> f = {
        R::Field("Name", ftString, 20),        R::Field("Smith", ftString, 10),
        R::Field("A", ftString, 5),            R::Field("B", ftString, 5),
        R::Field("N", ftInteger),              R::Field("S", ftSmallInt),
        R::Field("W", ftWord),                 R::Field("L", ftLargeInt),
        R::Field("F", ftFloat),                R::Field("Amount", ftFloat),
        R::Field("Price", ftBCD, 0, 0, 2),     R::Field("Money", ftFloat, 0, fstMoney),
        R::Field("Active", ftBoolean),         R::Field("BirthDate", ftDate),
        R::Field("T", ftTime),                 R::Field("TS", ftTimeStamp),
        R::Field("Memo", ftBlob, 0, fstMemo),  R::Field("Pic", ftBlob, 0, fstGraphic),
        R::Field("Bin", ftBytes, 4),           R::Field("Id", ftInteger, 0, fstAutoInc),
        R::Field("Short", ftString, 10),       R::Field("NullS", ftString, 50),
        R::Field("Flag", ftBoolean),
    };
    // The layout is computed once the list is complete, since a field's place in the record
    // depends on the fields before it.
    R::LayoutFields(f);
    return f;
}

// The schema with one record whose fields can be set; fields start NULL.
struct ExprFixture {
    // Must stay declared before Record, whose size the constructor takes from Columns.
    TRecordColumns Columns{SchemaFields(), "T"};
    std::vector<uint8_t> Record;
    std::string MemoText = "memo text";
    uint16_t LanguageId = 0;
    uint16_t SortId = 0;

    ExprFixture() : Record(Columns.RecordSize() + 16, 0) {
        // The callback holds the address of this fixture, so a copied or moved fixture would still
        // read the memo text of the first one.
        Columns.BlobReader = [this](const TFieldDesc& f, const uint8_t* rec, std::string& data) {
            // A null marker of 0 means NULL, so the zero-filled record starts with no blob at all;
            // a test must set the field before MemoText can be read.
            if (rec[f.NullOffset] == 0) return false;
            data = f.FieldNo == fMemo ? MemoText : std::string("\x89PNG", 4);
            return true;
        };
        Columns.SetRecordId(Record.data(), 42);
    }

    void SetString(uint16_t f, std::string_view s) { Columns.SetString(Record.data(), f, s); }
    template <class T>
    void Set(uint16_t f, T v) {
        Columns.SetValue(Record.data(), f, v);
    }
    void SetBcd(uint16_t f, int64_t raw, int scale) {
        uint8_t b[34];
        // The raw number is Currency's scaled integer, not the value itself; scale gives the
        // decimal places. The field takes the 34 bytes of a BCD value.
        CurrencyToBcd(scale, Currency::FromRaw(raw), b);
        Columns.SetBytes(Record.data(), f, b, 34);
    }
    void SetNull(uint16_t f) { Columns.SetNull(Record.data(), f); }

    // Parses and checks as a filter (flags 4, quoted names, wrapped booleans).
    TExpTokenPtr Build(std::string_view text, uint32_t flags = pfExtendedPredicates, bool filter = true) {
        TExpressionParser parser;
        parser.ErrorCode = KORUND_INVALIDFILTER;
        parser.TableName = "T";
        parser.Location = "filter expression";
        parser.SetText(text);
        parser.NextToken();
        TExpTokenPtr tree = parser.ParseExpression(flags);
        // Text left after the expression is raised with the same error code as a failed parse, so
        // callers handle both in one place.
        if (!parser.IsToken(0)) RaiseError(KORUND_INVALIDFILTER, {}, {}, {}, "T", {}, {}, "trailing text");
        CheckExpressionTypes(KORUND_INVALIDFILTER, "DB", "T", filter, filter, Columns.Resolver(), nullptr, nullptr,
                             *tree, "filter expression");
        return tree;
    }

    // "type size scale" of the checked root, or "ERROR: " and the message.
    std::string CheckText(std::string_view text, uint32_t flags = pfExtendedPredicates) {
        try {
            TExpTokenPtr t = Build(text, flags);
            return std::to_string(t->DataType) + " " + std::to_string(t->DataSize) + " " + std::to_string(t->Scale);
        } catch (const EKorundEngineError& e) {
            return "ERROR: " + e.ErrorExtraText;
        }
    }

    TExpTokenPtr EvalTree(const TExpToken& tree) {
        // SortId and LanguageId are read at each call, so a test may change them between
        // evaluations of one tree.
        return EvaluateExpression(tree, Record.data(), &Columns, SortId, LanguageId, &TRecordColumns::ColumnCallback);
    }

    // The value of the expression for the record, as ValueText writes it.
    std::string Eval(std::string_view text, uint32_t flags = pfExtendedPredicates, bool filter = true) {
        // Parsing, checking and evaluating all lie inside the try, so an error from any of them
        // gives the same "ERROR: " form.
        try {
            TExpTokenPtr t = Build(text, flags, filter);
            TExpTokenPtr r = EvalTree(*t);
            return ValueText(*r);
        } catch (const EKorundEngineError& e) {
            return "ERROR: " + e.ErrorExtraText;
        }
    }

    static std::string Number(double v) {
        char b[64];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, whatever the locale. It adds no terminating zero, so the end comes from r.ptr.
        auto r = std::to_chars(b, b + sizeof b, v);
        return std::string(b, r.ptr);
    }

    // "NULL", or a type tag and the value: b:true, i16:5, u16:5, i32:5,
    // i64:5, f:3.5, s:'text', d:2003-05-06, t:08:00, ts:2003-05-06 14:30,
    // bcd:1.5/2 (value/places), m:'memo', bytes:4.
    static std::string ValueText(const TExpToken& r) {
        // Tested before the type, because the value bytes of a NULL result must not be shown.
        if (r.IsNull) return "NULL";
        switch (r.DataType) {
            // A boolean is read as a 16-bit word, and any value other than 0 counts as true.
            case ftBoolean: return r.Get<uint16_t>() ? "b:true" : "b:false";
            case ftSmallInt: return "i16:" + std::to_string(r.Get<int16_t>());
            case ftWord: return "u16:" + std::to_string(r.Get<uint16_t>());
            case ftInteger: return "i32:" + std::to_string(r.Get<int32_t>());
            case ftLargeInt: return "i64:" + std::to_string(r.Get<int64_t>());
            case ftFloat: return "f:" + Number(r.Get<double>());
            case ftString: return "s:'" + std::string(r.AsString()) + "'";
            case ftDate: return "d:" + DayNumberToText(r.Get<int32_t>());
            case ftTime: return "t:" + MSecsTimeToText(true, r.Get<int32_t>());
            case ftTimeStamp: return "ts:" + MSecsTimeStampToText(true, r.Get<double>());
            case ftBCD: {
                platform::rtl::TBcd b = platform::rtl::BcdFromBytes(r.ValueData());
                return "bcd:" + platform::rtl::BcdToStr(b) + "/" + std::to_string(b.Places());
            }
            case ftBlob: return "m:'" + std::string(r.AsString()) + "'";
            case ftBytes: return "bytes:" + std::to_string(r.DataSize);
            // A type without a tag shows its number, so an unexpected result fails with a readable
            // message.
            default: return "type" + std::to_string(r.DataType);
        }
    }
};

}  // namespace korund::test
