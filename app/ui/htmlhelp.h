#pragma once
// Help of the data pool program: one help collection, the application's
// help file, shown by the help viewer. Five operations: contents, index,
// search, a topic by context number, and ShowHelp, the context help of F1
// and of the help buttons.
//
// The viewer is bound once, at the first InitHelp; when it cannot be bound
// (the collection is missing or unreadable) a warning is shown once and
// every help operation afterwards does nothing and returns 0. The program's
// viewer opens the help collection built with the program (topics found by
// their context number); tests put another viewer in its place.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace app {

enum class THelpCommand { HH_DISPLAY_TOPIC = 0, HH_DISPLAY_INDEX = 2, HH_DISPLAY_SEARCH = 3, HH_HELP_CONTEXT = 15 };

class IHelpViewer {
public:
    virtual ~IHelpViewer() = default;
    // The help window showing what was asked (as a number; 0 when the
    // topic does not exist or nothing could be shown).
    virtual intptr_t Display(THelpCommand command, int context) = 0;
};

// Makes the viewer for a help file; null when there is none.
using THelpViewerFactory = std::function<std::unique_ptr<IHelpViewer>(const std::string& helpFile)>;
// Null: the Qt help viewer. Takes effect at the next binding.
void SetHelpViewerFactory(THelpViewerFactory factory);

// The application's help file (a system path of the help collection).
void SetApplicationHelpFile(std::string_view path);
const std::string& ApplicationHelpFile();

// The use counter: the first InitHelp binds the viewer, the last
// FinalizeHelp releases it.
void InitHelp();
void FinalizeHelp();
bool HelpAvailable();

intptr_t HelpContents();
intptr_t HelpIndex();
intptr_t HelpSearch();
intptr_t HelpContext(int number);
// Context help of a window: the number given, else the focused control's,
// then the window's, then the contents.
void ShowHelp(QWidget* window, int number);
// F1 in the window runs ShowHelp (the window, 0).
void InstallHelpKey(QWidget* window);

// The Qt help viewer over a help collection: topics by identifier (the
// context numbers, "contents" and "index"), shown in a help window.
class TQtHelpViewer : public IHelpViewer {
public:
    explicit TQtHelpViewer(const std::string& collectionFile);
    ~TQtHelpViewer() override;
    bool Valid() const;
    intptr_t Display(THelpCommand command, int context) override;
    // The page of an identifier; empty when the collection has none.
    std::string TopicUrl(const std::string& identifier) const;
    // The window pages are shown in (null before the first).
    QWidget* Window() const;
    // The title of the page shown.
    std::string ShownTitle() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace app
