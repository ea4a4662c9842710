/*
 * Shows a fixed explanatory text in a read-only memo that fills the whole window.
 */
#include "app/ui/unfinfo.h"

#include <QVBoxLayout>

#include "app/ui/assistanttexts.h"
#include "app/ui/htmlhelp.h"
#include "platform/widgets/hints.h"
#include "platform/widgets/qtext.h"

namespace app {

TfrmUnfInfo::TfrmUnfInfo(QWidget* parent) : QDialog(parent) {
    setObjectName("frmUnfInfo");
    setWindowTitle(platform::widgets::ToQ("Information zur Unfallanzeige"));
    setFixedSize(442, 412);
    platform::widgets::SetHelpContext(this, 15500);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    memUnfInfo = new QPlainTextEdit(this);
    memUnfInfo->setObjectName("memUnfInfo");
    memUnfInfo->setReadOnly(true);
    // Has to follow setReadOnly, which sets the interaction flags itself and would replace these.
    memUnfInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    memUnfInfo->setPlainText(platform::widgets::ToQ(AccidentNoticeInfoText()));
    root->addWidget(memUnfInfo);
    InstallHelpKey(this);
    FormCreate();
}

void TfrmUnfInfo::FormCreate() { memUnfInfo->moveCursor(QTextCursor::Start); }

}  // namespace app
