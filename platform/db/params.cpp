/*
 * Holds the parameters of an SQL statement and turns named markers into positional ones. ParseSQL
 * copies the text, writes a question mark for every :name and, on request, appends a parameter for
 * it, so the list order matches the marks. Values are then set by name or taken from a field or
 * another list, and each parameter keeps a data type beside its value.
 */
#include "platform/db/params.h"

#include <algorithm>
#include <cctype>

#include "platform/db/dataset.h"

namespace platform::db {

// Derives the type from the value only while it is still ftUnknown; a type set earlier stays even
// if the value is of another kind. 5 gives ftInteger, 3000000000 gives ftLargeint, and a null
// leaves the type unknown though Bound is set.
void TParam::SetValue(const TVariant& value) {
    value_ = value;
    Bound = true;
    if (DataType != TFieldType::ftUnknown) return;
    if (std::holds_alternative<std::string>(value)) DataType = TFieldType::ftString;
    else if (std::holds_alternative<bool>(value)) DataType = TFieldType::ftBoolean;
    else if (std::holds_alternative<double>(value)) DataType = TFieldType::ftFloat;
    else if (const auto* i = std::get_if<int64_t>(&value))
        DataType = *i >= INT32_MIN && *i <= INT32_MAX ? TFieldType::ftInteger : TFieldType::ftLargeint;
}

void TParam::SetAsString(std::string_view s) {
    if (DataType == TFieldType::ftUnknown) DataType = TFieldType::ftString;
    SetValue(TVariant(std::string(s)));
}
// Chooses the type anew on every call, so a parameter can change between 32 and 64 bits with its
// value. It is set before SetValue, which then leaves it alone.
void TParam::SetAsInteger(int64_t v) {
    DataType = v >= INT32_MIN && v <= INT32_MAX ? TFieldType::ftInteger : TFieldType::ftLargeint;
    SetValue(TVariant(v));
}
void TParam::SetAsFloat(double v) {
    // ftCurrency survives because it too is held as a double; any other type is replaced.
    if (DataType != TFieldType::ftCurrency) DataType = TFieldType::ftFloat;
    SetValue(TVariant(v));
}
void TParam::SetAsBoolean(bool v) {
    DataType = TFieldType::ftBoolean;
    SetValue(TVariant(v));
}

// Writes value_ directly, since SetValue would set Bound, which has to end up false here.
void TParam::AssignField(const TField& field) {
    DataType = field.DataType();
    value_ = field.Value();
    Bound = false;
}

int TParam::GetDataSize() const {
    // A text is measured by its current value, not by a declared length: "abc" needs 4 bytes. The
    // other types pass size 0, so byte types report 0.
    if (IsStringType(DataType)) return static_cast<int>(VarToStr(value_).size()) + 1;
    return NativeDataSize(DataType, 0);
}

TParam& TParams::CreateParam(std::string_view name) {
    items_.emplace_back(name);
    return items_.back();
}

TParam* TParams::FindParam(std::string_view name) {
    for (TParam& p : items_)
        if (SameText(p.Name(), name)) return &p;
    return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) {
    TParam* p = FindParam(name);
    if (!p) throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
    return *p;
}

// Copies the whole parameter, type and Bound included, from the first one of that name in the
// other list. Parameters without a counterpart keep what they have.
void TParams::AssignValues(const TParams& other) {
    for (TParam& p : items_) {
        for (const TParam& o : other.items_) {
            if (!SameText(p.Name(), o.Name())) continue;
            p = o;
            break;
        }
    }
}

namespace {
bool IsNameChar(char c) {
    // isalnum is undefined for negative values, which a signed char gives for bytes from 0x80 on.
    // Bytes from 0xC0 cover the CP1252 letters with accents.
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0xC0;
}

// The next quote or colon of a text from a position on (npos: none). Each
// of the three marks is searched for once, and again only when the scan has
// passed the place it was last found.
class TMarkScan {
public:
    explicit TMarkScan(std::string_view text) : text_(text) {
        for (size_t k = 0; k < 3; ++k) next_[k] = text_.find(Marks[k]);
    }
    // Positions must not decrease between calls, as a mark already passed is forgotten. A mark
    // that does not occur stays at npos, which is never below from, so it is not searched again.
    size_t From(size_t from) {
        size_t first = std::string_view::npos;
        for (size_t k = 0; k < 3; ++k) {
            if (next_[k] < from) next_[k] = text_.find(Marks[k], from);
            first = std::min(first, next_[k]);
        }
        return first;
    }

private:
    static constexpr char Marks[3] = {'\'', '"', ':'};
    std::string_view text_;
    size_t next_[3];
};
}  // namespace

// "a = :id and b = ':x'" becomes "a = ? and b = ':x'" with one parameter, id. With create false
// the list is left as it is and only the text is converted.
std::string TParams::ParseSQL(std::string_view sql, bool create) {
    if (create) items_.clear();
    std::string out;
    out.reserve(sql.size());
    // Plain runs of text are copied whole up to the next quote or colon.
    char quote = 0;
    size_t i = 0;
    TMarkScan marks(sql);
    while (i < sql.size()) {
        if (quote) {
            // A doubled quote inside a literal needs no special case: the first one closes the
            // literal and the second opens it again at once.
            const size_t close = sql.find(quote, i);
            if (close == std::string_view::npos) {
                out.append(sql.substr(i));
                break;
            }
            out.append(sql.substr(i, close + 1 - i));
            quote = 0;
            i = close + 1;
            continue;
        }
        const size_t at = std::min(marks.From(i), sql.size());
        if (at == sql.size()) {
            out.append(sql.substr(i));
            break;
        }
        out.append(sql.substr(i, at - i));
        i = at;
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            ++i;
            continue;
        }
        // A doubled colon stands for a plain one, so "a::b" gives "a:b" and no parameter.
        if (i + 1 < sql.size() && sql[i + 1] == ':') {
            out += ':';
            i += 2;
            continue;
        }
        size_t end = i + 1;
        std::string name;
        if (end < sql.size() && (sql[end] == '"' || sql[end] == '\'')) {
            const char q = sql[end];
            const size_t close = sql.find(q, end + 1);
            // Without a closing quote the colon is plain text, and the next round treats the quote
            // as the start of a literal.
            if (close == std::string_view::npos) {
                out += c;
                ++i;
                continue;
            }
            name = std::string(sql.substr(end + 1, close - end - 1));
            end = close + 1;
        } else {
            while (end < sql.size() && IsNameChar(sql[end])) ++end;
            name = std::string(sql.substr(i + 1, end - i - 1));
        }
        if (name.empty()) {
            out += c;
            ++i;
            continue;
        }
        // A repeated name gets an entry per occurrence: ":a + :b + :a" makes three parameters for
        // three question marks, and ParamByName finds the first a.
        if (create) CreateParam(name);
        out += '?';
        i = end;
    }
    return out;
}

}  // namespace platform::db
