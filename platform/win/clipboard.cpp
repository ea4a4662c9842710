/*
 * Keeps a small clipboard state for the process and bridges it to Qt. Data passes through two
 * maps: SetClipboardData fills pending while the clipboard is open, and CloseClipboard merges
 * pending into local and, with a Qt application, hands the whole of local over as one set of MIME
 * data. Reading needs no open and goes to Qt's clipboard when there is one, otherwise to local.
 * Calls run in the order open, empty, set, close; the last three return 0 when the clipboard is
 * not open.
 */
#include "platform/win/clipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <map>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace platform::win {

namespace {

// Types other programs read a registered format under, by name.
struct FormatAlias {
    std::string_view name;
    std::string_view mime;
};
constexpr FormatAlias kFormatAliases[] = {
    {"Rich Text Format", "text/rtf"},
};

constexpr std::string_view kTextMime = "text/plain";

struct ClipboardState {
    std::vector<std::string> names;      // registered formats from 0xC000 on
    bool open = false;
    HWND owner = nullptr;
    bool emptied = false;                // EmptyClipboard since OpenClipboard
    std::map<UINT, std::string> pending; // put since the clipboard was opened
    std::map<UINT, std::string> local;   // the clipboard without a Qt application
};

ClipboardState& State() {
    static ClipboardState state;
    return state;
}

bool SameName(std::string_view a, std::string_view b) {
    return platform::rtl::UpperCaseCp1252(a) == platform::rtl::UpperCaseCp1252(b);
}

// The first comparison guards the unsigned subtraction against wrapping. With two names
// registered, 0xC000 and 0xC001 are known and 0xC002 is not.
bool KnownFormat(UINT format) {
    return format == CF_TEXT ||
           (format >= kFirstRegisteredFormat && format - kFirstRegisteredFormat < State().names.size());
}

// A plain QCoreApplication has no clipboard, so null is returned for it as well as for no
// application, and callers make do with local.
QClipboard* SystemClipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr ? QGuiApplication::clipboard()
                                                                                   : nullptr;
}

QString ToQt(std::string_view cp1252) { return QString::fromStdString(platform::rtl::Cp1252ToUtf8(cp1252)); }

}  // namespace

UINT RegisterClipboardFormat(std::string_view name) {
    if (name.empty()) return 0;
    auto& names = State().names;
    for (size_t i = 0; i < names.size(); ++i)
        if (SameName(names[i], name)) return kFirstRegisteredFormat + static_cast<UINT>(i);
    // A name's place in the vector gives its number: the first gets 0xC000, the second 0xC001.
    // Entries are not removed or reordered, which keeps the numbers valid while the process runs;
    // the first spelling is the one kept.
    names.emplace_back(name);
    return kFirstRegisteredFormat + static_cast<UINT>(names.size() - 1);
}

std::string GetClipboardFormatName(UINT format) {
    if (format < kFirstRegisteredFormat || !KnownFormat(format)) return {};
    return State().names[format - kFirstRegisteredFormat];
}

std::vector<std::string> ClipboardMimeTypes(UINT format) {
    if (format == CF_TEXT) return {std::string(kTextMime)};
    const std::string name = GetClipboardFormatName(format);
    if (name.empty()) return {};
    std::vector<std::string> types;
    for (const FormatAlias& alias : kFormatAliases)
        if (SameName(alias.name, name)) types.emplace_back(alias.mime);
    // Comes after the alias, and the order counts: GetClipboardData takes the first type it finds,
    // so Rich Text Format is read from text/rtf before this one.
    types.push_back("application/x-qt-windows-mime;value=\"" + platform::rtl::Cp1252ToUtf8(name) + "\"");
    return types;
}

BOOL OpenClipboard(HWND owner) {
    ClipboardState& s = State();
    // The same owner may open again, which drops what it had put but not yet published.
    if (s.open && s.owner != owner) return 0;
    s.open = true;
    s.owner = owner;
    s.emptied = false;
    s.pending.clear();
    return 1;
}

BOOL EmptyClipboard() {
    ClipboardState& s = State();
    if (!s.open) return 0;
    // What is published stays until CloseClipboard; the flag notes that local has to be cleared
    // then.
    s.emptied = true;
    s.pending.clear();
    return 1;
}

BOOL SetClipboardData(UINT format, std::string data) {
    ClipboardState& s = State();
    if (!s.open || !KnownFormat(format)) return 0;
    if (format == CF_TEXT) {
        const size_t nul = data.find('\0');
        if (nul != std::string::npos) data.resize(nul);
    }
    s.pending[format] = std::move(data);
    return 1;
}

BOOL CloseClipboard() {
    ClipboardState& s = State();
    if (!s.open) return 0;
    s.open = false;
    s.owner = nullptr;
    // Opening and closing without a change leaves the clipboard alone. Emptying it and putting
    // nothing does go on, and publishes an empty set.
    if (!s.emptied && s.pending.empty()) return 1;
    // Without EmptyClipboard the new formats join those already there.
    if (s.emptied) s.local.clear();
    for (auto& [format, data] : s.pending) s.local[format] = data;
    s.pending.clear();
    if (QClipboard* clipboard = SystemClipboard()) {
        auto* mime = new QMimeData;
        for (const auto& [format, data] : s.local) {
            if (format == CF_TEXT) {
                mime->setText(ToQt(data));
                continue;
            }
            const QByteArray bytes(data.data(), static_cast<qsizetype>(data.size()));
            for (const std::string& type : ClipboardMimeTypes(format))
                mime->setData(QString::fromStdString(type), bytes);
        }
        // Replaces the clipboard's content as a whole, which is why all of local was written
        // above, and takes ownership of mime.
        clipboard->setMimeData(mime);
    }
    return 1;
}

std::optional<std::string> GetClipboardData(UINT format) {
    if (!KnownFormat(format)) return std::nullopt;
    QClipboard* clipboard = SystemClipboard();
    if (clipboard == nullptr) {
        const auto& local = State().local;
        const auto it = local.find(format);
        if (it == local.end()) return std::nullopt;
        return it->second;
    }
    const QMimeData* mime = clipboard->mimeData();
    if (mime == nullptr) return std::nullopt;
    if (format == CF_TEXT) {
        if (!mime->hasText()) return std::nullopt;
        return platform::rtl::Utf8ToCp1252(mime->text().toStdString());
    }
    for (const std::string& type : ClipboardMimeTypes(format)) {
        const QString qtype = QString::fromStdString(type);
        if (!mime->hasFormat(qtype)) continue;
        const QByteArray bytes = mime->data(qtype);
        return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    return std::nullopt;
}

BOOL IsClipboardFormatAvailable(UINT format) { return GetClipboardData(format).has_value() ? 1 : 0; }

}  // namespace platform::win
