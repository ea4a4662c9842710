#pragma once
// Helpers shared by the expression tests.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/cursor/expparser.h"
#include "engine/cursor/exptoken.h"
#include "engine/storage/errors.h"

namespace korund::test {

// A readable test name for a case of a table: its index, then its text with
// operators spelt as words and every other character that may not stand in a
// test name made "_" (cut at about 64 characters; the index keeps names unique).
inline std::string CaseName(size_t index, std::string_view text) {
    std::string r = std::to_string(index);
    bool inWord = false;
    auto separate = [&r] {
        if (r.back() != '_') r += '_';
    };
    for (char c : text) {
        if (r.size() >= 64) break;
        const char* word = nullptr;
        switch (c) {
            case '=': word = "eq"; break;
            case '<': word = "lt"; break;
            case '>': word = "gt"; break;
            case '+': word = "plus"; break;
            case '-': word = "minus"; break;
            case '*': word = "star"; break;
            case '/': word = "div"; break;
            case '%': word = "pct"; break;
            case '|': word = "bar"; break;
            case '?': word = "param"; break;
            case '#': word = "hash"; break;
            default: break;
        }
        if (word) {
            separate();
            r += word;
            inWord = false;
        } else if (std::isalnum(static_cast<unsigned char>(c))) {
            if (!inWord) separate();
            r += c;
            inWord = true;
        } else {
            inWord = false;
        }
    }
    return r;
}

// Name generator for the parameterised suites: the case's text (or name).
struct CaseNamer {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        if constexpr (requires { info.param.text; })
            return CaseName(info.index, info.param.text);
        else
            return CaseName(info.index, info.param.name);
    }
};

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
