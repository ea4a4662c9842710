#pragma once
// The safety checks: a checklist as a series of pages generated from a data
// file ".ez" (one block per check item) and the page skeleton
// "..\ga\vorlage.htm"; the answers live in the form store and are saved in
// check files "*.sce".
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "BROWSER/formspeicher.h"

namespace browser {

inline constexpr int kCheckItems = 150;
inline constexpr int kCheckButtonsGespeichert = 500;
inline constexpr int kCheckWerteGespeichert = 900;
// Item pages stay inside the page buffer.
inline constexpr size_t kMaxEzSeite = 450000;

struct TSicherheitscheck {
    int Eingaben = 0;   // the next free form value
    int Buttons = 0;    // the next free button
    std::array<int, kCheckItems> ErstesFeld{};
    std::array<int, kCheckItems> ErsterButton{};
    std::string EzName;
    int Druckmodus = 0;   // 0 all items, 1 answered only

    TSicherheitscheck() { Unbesucht(); }
    void Unbesucht() {
        ErstesFeld.fill(-1);
        ErsterButton.fill(-1);
    }
};

TSicherheitscheck& Sicherheitscheck();

// What building a page needs from outside: messages, the question to save
// the previous check (CheckSeite 1: 2 when cancelled) and reading a content
// file relative to the current directory.
struct TCheckUmgebung {
    std::function<void(std::string_view, std::string_view)> Meldung;
    std::function<int()> NeuerCheck;
    std::function<bool(std::string_view name, size_t max, std::string& text)> Lesen;
};

enum class TCheckErgebnis { Seite, Leer, Abgebrochen };

// `VorlageVerarbeiten`: the page for the link text "name[?n|?titel]" and
// the query. Leer: the page stays empty (after a message where one is due;
// an item number outside 0..149 gives an empty page). Abgebrochen: the user
// kept the previous check (the caller goes back).
TCheckErgebnis VorlageVerarbeiten(std::string_view link, std::string_view query, TSicherheitscheck& check,
                                  const TFormSpeicher& store, const TCheckUmgebung& env, std::string& page);

// The reference of a check item as a link (or the text and "<br>").
std::string VerweisLink(std::string_view reference);

// The check file text, and reading it back: false, with nothing changed,
// when a count or number lies outside the tables.
std::string SceSchreiben(const TSicherheitscheck& check, const TFormSpeicher& store);
bool SceLesen(std::string_view text, TSicherheitscheck& check, TFormSpeicher& store);

// `CheckSeite` 1 and 2 after the question: all answers and numbers cleared.
void CheckLeeren(TSicherheitscheck& check, TFormSpeicher& store);

}  // namespace browser
