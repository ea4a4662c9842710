#pragma once
// The order-number objects of the main window: a raw order number read into
// its digit groups and letter, and shown dotted: the first group, then the
// second group always, each further group only when it is above 0, and the
// letter only when it is above '0'.
#include <string>
#include <string_view>

namespace app {

// The hazard catalogue: groups of 2, 3, 3, 3, 3 digits and a letter.
class TKV_TeSuOrdnungsZiffer {
public:
    // A group that is short or not all digits counts as 0, a missing letter as '0'.
    void SetOZ(std::string_view raw);
    void BuildDisplay();
    int Group(int i) const { return (i >= 1 && i <= 5) ? groups_[i - 1] : 0; }
    char Letter() const { return letter_; }
    const std::string& DisplayText() const { return display_; }
    // Any of groups 2 to 5 above 0: not a database entry.
    bool BelowDatabase() const;

private:
    int groups_[5] = {0, 0, 0, 0, 0};
    char letter_ = '0';
    std::string display_;
};

// The document tree: seven groups of 2 digits and a letter.
class TKV_UnterOrdnungsZiffer {
public:
    void SetOZ(std::string_view raw);
    void BuildDisplay();
    int Group(int i) const { return (i >= 1 && i <= 7) ? groups_[i - 1] : 0; }
    char Letter() const { return letter_; }
    const std::string& DisplayText() const { return display_; }

private:
    int groups_[7] = {0, 0, 0, 0, 0, 0, 0};
    char letter_ = '0';
    std::string display_;
};

// Everything up to and including the first '.' removed (the database group).
std::string StripOZLevel(std::string_view text);

}  // namespace app
