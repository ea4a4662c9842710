// The document tree's edit dialog and its order-number object.
#include "app/ui/unedit.h"

#include <cstdio>

namespace app {

TfrmUNEdit* frmUNEdit = nullptr;

// ---------------------------------------------------------------- order number

void TUnterOZTemp::SetOZ(std::string_view oz) {
    // "01020300000000a" gives the levels 1, 2, 3, 0, 0, 0, 0 and the letter a, shown as "1.2.3.a".
    // raw_ keeps its old text.
    for (size_t g = 0; g < 7; ++g) {
        int v = 0;
        // Group g needs 2g + 2 characters; checking that first keeps oz[i] inside the text.
        bool digits = oz.size() >= 2 * g + 2;
        for (size_t i = 2 * g; digits && i < 2 * g + 2; ++i) {
            if (oz[i] < '0' || oz[i] > '9') digits = false;
            else v = v * 10 + (oz[i] - '0');
        }
        levels_[g] = digits ? v : 0;
    }
    letter_ = oz.size() >= 15 ? oz[14] : '0';
    BuildDisplay();
}

void TUnterOZTemp::BuildOZ() {
    char text[32];
    // Two digits per level, zero-filled. The text has the 15 characters that SetOZ reads back as
    // long as each level is between 0 and 99.
    std::snprintf(text, sizeof text, "%2.2d%2.2d%2.2d%2.2d%2.2d%2.2d%2.2d%c", levels_[0], levels_[1], levels_[2],
                  levels_[3], levels_[4], levels_[5], levels_[6], letter_ ? letter_ : '0');
    raw_ = text;
}

void TUnterOZTemp::BuildDisplay() {
    display_ = std::to_string(levels_[0]);
    for (size_t i = 1; i < 7; ++i) {
        // Level 2 is shown even when it is 0, and later zeros are left out: 1, 0 gives "1.0", and
        // 1, 2, 0, 4 gives "1.2.4".
        if (i >= 2 && levels_[i] <= 0) continue;
        display_ += '.';
        display_ += std::to_string(levels_[i]);
    }
    // Compared unsigned, because a letter above 0x7F would be negative where char is signed.
    if (static_cast<unsigned char>(letter_) > static_cast<unsigned char>('0')) {
        display_ += '.';
        display_ += letter_;
    }
}

void TUnterOZTemp::SetLevel(int i, int v) {
    // Levels count from 1 here and from 0 in the array. A number outside 1 to 7 changes nothing.
    if (i < 1 || i > 7) return;
    levels_[static_cast<size_t>(i - 1)] = v;
    // Both texts are rebuilt, so after a setter they agree with the levels.
    BuildOZ();
    BuildDisplay();
}

void TUnterOZTemp::SetLetter(char c) {
    letter_ = c;
    BuildOZ();
    BuildDisplay();
}

void TUnterOZTemp::IncLevel(int level) {
    if (level >= 1 && level <= 7) SetLevel(level, Level(level) + 1);
    // Goes from '0' to 'a', then from 'a' to 'b' and so on.
    if (level == 8) SetLetter(letter_ == '0' ? 'a' : static_cast<char>(letter_ + 1));
}

// ---------------------------------------------------------------- dialog

namespace {

TEditKind DocumentKind() {
    // The values are assigned by position, and the order of the six entries is the order of
    // TextEdits and Texts: moving one here means moving the members bound to those indexes too.
    return {"UN",
            "frmUNEdit",
            "Editieren des Unterlagekatalog\xB4s",
            {{'D', "edtDBNew", " DB", "Bitte Datenbankname eingeben...", 1, {1}},
             {'A', "edtAnlNew", " Anlage", "Bitte Anlagentext eingeben...", 2, {2}},
             {'B', "edtBauNew", " Bauteil", "Bitte Bauteiltext eingeben...", 3, {3}},
             {'R', "edtArbNew", " Arbeit", "Bitte Arbeitstext eingeben...", 4, {4}},
             {'E', "edtGefNew", " Gefahr", "Bitte Gefahrentext eingeben...", 5, {5}},
             {'L', "edtLosNew", " L\xF6sung", "Bitte L\xF6sungstext eingeben...", 0, {0}}},
            99,
            /*EnterInTextsIsOk=*/false,
            /*MissingTextRetry=*/false,
            12000,
            12100,
            12200,
            12300};
}

}  // namespace

TfrmUNEdit::TfrmUNEdit(TdmDB& dm, QWidget* parent)
    : TEntryEditDialog(dm, DocumentKind(), std::make_unique<TEditOrderNumber<TUnterOZTemp>>(), parent) {
    frmUNEdit = this;
    // These are second names for the base class's edits, which its constructor has already made.
    edtDBNew = TextEdits[0];
    edtAnlNew = TextEdits[1];
    edtBauNew = TextEdits[2];
    edtArbNew = TextEdits[3];
    edtGefNew = TextEdits[4];
    edtLosNew = TextEdits[5];
    DetailArea()->setVisible(false);
}

TfrmUNEdit::~TfrmUNEdit() {
    // A newer dialog may have taken over the global pointer; it is then left alone.
    if (frmUNEdit == this) frmUNEdit = nullptr;
}

// The base dialog reaches the document tree's own number queries through this and OZExists.
std::string TfrmUNEdit::GetMaxOZ(const std::string& parentId, const std::string& suffix, const std::string& parentOZ) {
    return dm_.GetMaxOZUN(parentId, suffix, parentOZ);
}

bool TfrmUNEdit::OZExists(const std::string& oz) { return dm_.OZExistsUN(oz); }

}  // namespace app
