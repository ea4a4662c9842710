/*
 * Keeps form texts in one store shared by all callers, created on the first call of FormSpeicher.
 */
#include "BROWSER/formspeicher.h"

namespace browser {

const std::string& TFormSpeicher::Wert(int n) const {
    static const std::string kLeer;
    return n >= 0 && n < kFieldValues ? Werte[static_cast<size_t>(n)] : kLeer;
}

void TFormSpeicher::SetWert(int n, std::string_view v) {
    if (n < 0 || n >= kFieldValues) return;
    // A slot width of 1000 keeps 999 characters; a width of 0 stores an empty text.
    Werte[static_cast<size_t>(n)] = std::string(v.substr(0, Breite > 0 ? Breite - 1 : 0));
}

void TFormSpeicher::Leeren() {
    for (auto& c : Checks) c = 0;
    for (auto& w : Werte) w.clear();
}

TFormSpeicher& FormSpeicher() {
    static TFormSpeicher s;
    return s;
}

}  // namespace browser
