#pragma once
// The frame of vexo8: tool bar, status bar, the menu (the built-in one or
// one built from a text menu file), the accelerators of the command table,
// and the split panel that holds the contents pane and the inner main window.
#include <QMainWindow>
#include <QWidget>
#include <map>

#include "platform/os/paths.h"
#include "platform/win/menu.h"
#include "platform/win/window.h"
#include "viewer/befehle.h"
#include "viewer/settings.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;

namespace platform::win {
class HostWidget;
}

namespace viewer {

class CMyView;

class CSplitPanel : public QWidget {
    Q_OBJECT
public:
    explicit CSplitPanel(QWidget* parent);
    void Layout(bool repaint);
    void SetInner(QWidget* inner) { inner_ = inner; }
    void SetPane(QWidget* pane) { pane_ = pane; }
    QWidget* Pane() const { return pane_; }
    int position = 0;         // split-bar position; 0 = pane closed
    int remembered = 243;     // pane width while closed
    bool split = false;
    bool fullScreen = false;
    TStage stage;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QWidget* inner_ = nullptr;
    QWidget* pane_ = nullptr;
    bool dragging_ = false;
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(const TViewerSettings& settings, ISettingsFiles& files);
    ~CMainFrame() override;

    void SetzeTitel(std::string_view title);
    void ZeigeInhaltFenster();
    void OnCommand(int id);
    // Builds the menu from a text menu file; false when it cannot be read.
    bool LeseTextMenu(const platform::os::NativePath& path);
    // 187 and 188 enabled while the page pipeline reports a next or a
    // previous page and no mask is shown alone.
    void UpdateCommandState();
    bool IsCommandEnabled(int id);
    CSplitPanel* Split() const { return split_; }
    platform::win::HostWidget* Inner() const { return inner_; }
    // Shows the bookmark list anew in the bookmark menu.
    void LesezeichenMenue();
    // Creates the inner main window with the start document.
    void InitMainWnd(const std::string& commandLine);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QAction* Action(int id);
    static platform::win::HMENU BuildMenu128();
    // The frame's menu (owned; the one before is destroyed), shown in the menu bar.
    void SetMenu(platform::win::HMENU menu);
    void Vorwaerts(bool forward);
    // `datei_speichern`: the shown page as plain text under a chosen name.
    void DateiSpeichern();

    TViewerSettings settings_;
    ISettingsFiles& files_;
    CSplitPanel* split_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    platform::win::HostWidget* inner_ = nullptr;
    std::map<int, QAction*> actions_;   // tool-bar buttons
    platform::win::HMENU menu_ = nullptr;
    platform::os::NativePath textMenu_;   // the text menu file the menu came from (empty: menu 128)
    platform::win::HACCEL accel_ = nullptr;
    int textSize_ = 1;
    int commandState_ = -1;   // next (1) and previous (2) as last shown
};

CMainFrame* TheFrame();

}  // namespace viewer
