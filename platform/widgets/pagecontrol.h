#pragma once
// The page control: tab sheets in a fixed order, each with a caption, a
// help context and a tab that can be hidden. A hidden sheet stays a page of
// the control and can be made the active page by code. OnChange runs when
// the user switches pages, not when ActivePage is set by code.
#include <QTabWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::widgets {

class TPageControl;

class TTabSheet : public QWidget {
    Q_OBJECT
public:
    TTabSheet(TPageControl& control, std::string_view name, std::string_view caption);
    int PageIndex() const { return index_; }
    std::string Caption() const;
    void SetCaption(std::string_view caption);
    bool TabVisible() const;
    void SetTabVisible(bool visible);
    TPageControl& PageControl() const { return control_; }

private:
    TPageControl& control_;
    int index_;
};

class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr, std::string_view name = {});
    int PageCount() const { return static_cast<int>(pages_.size()); }
    TTabSheet* Pages(int i) const { return pages_.at(static_cast<size_t>(i)); }
    TTabSheet* ActivePage() const;
    int ActivePageIndex() const;
    void SetActivePage(TTabSheet* page);
    void SetActivePageIndex(int index);
    // What a click on a tab does (the tab must be visible).
    void ClickTab(int index);
    std::function<void(TPageControl&)> OnChange;

private:
    friend class TTabSheet;
    int AddSheet(TTabSheet* sheet, const QString& caption);
    std::vector<TTabSheet*> pages_;
    TTabSheet* active_ = nullptr;
    bool byCode_ = false;
};

}  // namespace platform::widgets
