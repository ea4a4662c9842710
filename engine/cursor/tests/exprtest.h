#pragma once
// Helpers shared by the expression tests.
#include <string>
#include <string_view>

#include "engine/cursor/expparser.h"
#include "engine/cursor/exptoken.h"
#include "engine/storage/errors.h"

namespace korund::test {

// Runs f and returns "" when it succeeds, else the extra text of the engine
// error it raised (with the code in front when it is not the expected one).
template <class F>
std::string ErrorTextOf(F&& f, uint16_t expectedCode) {
    try {
        f();
    } catch (const EKorundEngineError& e) {
        if (e.ErrorCode != expectedCode) return std::to_string(e.ErrorCode) + ": " + e.ErrorExtraText;
        return e.ErrorExtraText;
    }
    return "";
}

// Parses text with the flags as a filter would; the tree's readable form or
// "ERROR: " and the message.
inline std::string ParseToText(std::string_view text, uint32_t flags, TExpTokenPtr* keep = nullptr) {
    TExpressionParser parser;
    parser.ErrorCode = KORUND_INVALIDFILTER;
    parser.TableName = "T";
    parser.Location = "filter expression";
    parser.Clock = [](int32_t& day, int32_t& ms) {
        day = 731000;
        ms = 3600000;
    };
    try {
        parser.SetText(text);
        parser.NextToken();
        TExpTokenPtr tree = parser.ParseExpression(flags);
        if (!parser.IsToken(0)) return "REST: " + parser.GetTokenText() + " after " + FormatExpressionTree(tree.get());
        std::string r = FormatExpressionTree(tree.get());
        if (keep) *keep = std::move(tree);
        return r;
    } catch (const EKorundEngineError& e) {
        return "ERROR: " + e.ErrorExtraText;
    }
}

}  // namespace korund::test
