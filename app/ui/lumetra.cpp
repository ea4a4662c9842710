/*
 * Turns a question received as a copy-data block into a message box and the user's button into a
 * reply code. QuestionText extracts the text, QuestionMessage adds the legend, and
 * AskLumetraQuestion shows the result and returns the code. Nothing here sends the reply; that is
 * left to the caller.
 */
#include "app/ui/lumetra.h"

#include <cstring>

#include "platform/win/prompt.h"

namespace app {

using platform::win::TMsgDlgType;

// The literals are split after some \x escapes because a following letter such as b or e would be
// read as another hex digit.
const char* const LumetraNotRunningText =
    "Sie k\xF6nnen die ausgew\xE4hlten Daten nur an Lumetra3\r\n\xFC""bergeben, wenn Lumetra3 auch gestartet ist!";
const char* const ClipboardFailedText =
    "Die Daten konnten nicht \xFC""ber die Zwischenablage \xFC""bergeben werdenda ein Problem beim \xD6""ffnen der "
    "Zwischenablage aufgetreten ist!";
const char* const ReplyLostText =
    "Ihre Antwort konnte nicht an Lumetra3 \xFC""bergeben werden, da Lumetra3 nicht mehr antwortet!";
const char* const NoGewerkText = "\xDC""bergabe ohne Gewerk nicht m\xF6glich, da kein \xFC""bergeordnetes Gewerk existiert!";
const char* const NoAnlageText =
    "\xDC""bergabe ohne Anlage nicht m\xF6glich, da keine \xFC""bergeordnete Anlage existiert!";
const char* const ProfileText = "\xDC""bergabe nicht m\xF6glich, da die Daten nicht zum akt. Profil in Lumetra passen!";

std::string QuestionText(const platform::win::COPYDATASTRUCT* block) {
    if (!block || !block->lpData || block->cbData == 0) return {};
    const char* data = static_cast<const char*>(block->lpData);
    // A block of 300 bytes is searched up to 255, one of 10 bytes up to 10, so a missing
    // terminator cannot lead past the block.
    const size_t limit = std::min<size_t>(block->cbData, MaxQuestionLength);
    const void* zero = std::memchr(data, '\0', limit);
    // "Ja?" sent with its zero byte has cbData 4 and gives three characters; without a zero the
    // text ends at the limit.
    return std::string(data, zero ? static_cast<const char*>(zero) - data : limit);
}

std::string QuestionMessage(const std::string& question) {
    // The legend has to stay in step with the button set in AskLumetraQuestion.
    return question +
           "\r\n\r\n"
           "NEIN = Ihre Auswahl wird in der aktuell markierten Zeile gespeichert\r\n"
           "OK = Ihre Auswahl wird in der vom Programm angegebenen Zeile gespeichert\r\n"
           "ABBRECHEN = Ihre Auswahl wird nicht gespeichert, der Vorgang wird abgebrochen\r\n"
           "ALLE JA = Ihre Auswahl und alle folgenden werden ohne weitere R\xFC""ckfrage autom. gewerkerichtig "
           "gespeichert\r\n"
           "ALLE NEIN = Ihre Auswahl und alle folgenden werden ohne weitere R\xFC""ckfrage in der jeweils akt. Zeile "
           "gespeichert";
}

TQuestionAnswer AskLumetraQuestion(const std::string& question) {
    using namespace platform::win;
    const int result = MessageDlg(QuestionMessage(question), TMsgDlgType::mtInformation,
                                  mbNo | mbOK | mbCancel | mbNoToAll | mbYesToAll);
    switch (result) {
        case IDOK: return {WM_LMT_OK, false};
        case IDNO: return {WM_LMT_NEIN, false};
        case IDNOTOALL: return {WM_LMT_NEIN, true};
        // The two "all" buttons send the same codes as OK and Nein; StopAsking alone tells them
        // apart.
        case IDYESTOALL: return {WM_LMT_OK, true};
        default: return {WM_LMT_ABBRECHEN, false};
    }
}

}  // namespace app
