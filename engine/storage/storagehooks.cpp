#include "engine/storage/storagehooks.h"

#include "engine/storage/fieldtypes.h"
#include "engine/storage/literals.h"
#include "engine/storage/locales.h"

namespace korund {

bool ITableOwner::IsLocaleInstalled(uint16_t languageId, uint16_t sortId) const {
    return languageId == 0 || IsValidLocaleId(MakeLCID(languageId, sortId));
}

namespace {

bool SameWord(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(text[i]);
        if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
        if (a != static_cast<unsigned char>(word[i])) return false;
    }
    return true;
}

}  // namespace

bool ITableOwner::IsValidFieldValueText(std::string_view text, uint8_t fieldType) const {
    if (text.empty()) return true;
    switch (fieldType) {
        case ftString:
        case ftBytes:
        case ftVarBytes:
            return true;
        case ftDate:
            return SameWord(text, "CURRENT_DATE") || IsValidDateText(text);
        case ftTime:
            return SameWord(text, "CURRENT_TIME") || IsValidTimeText(text);
        case ftTimeStamp:
            return SameWord(text, "CURRENT_TIMESTAMP") || SameWord(text, "CURRENT_DATE") ||
                   SameWord(text, "CURRENT_TIME") || IsValidDateText(text) || IsValidDateTimeText(text) ||
                   IsValidTimeText(text);
        case ftBoolean:
            return SameWord(text, "TRUE") || SameWord(text, "FALSE");
        case ftSmallInt:
            return IsValidSmallIntText(text);
        case ftWord:
            return IsValidWordText(text);
        case ftInteger:
            return IsValidIntegerText(text);
        case ftLargeInt:
            return IsValidLargeIntText(text);
        case ftFloat:
            return IsValidFloatText(text);
        case ftBCD:
            return IsValidCurrencyText(text);
        default:
            return true;
    }
}

}  // namespace korund
