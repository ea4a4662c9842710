/*
 * Converts texts and colours at the border to Qt, one CP1252 byte to one UTF-16 unit on the way in
 * and through UTF-8 on the way back.
 */
#include "platform/widgets/qtext.h"

#include "platform/rtl/cp1252.h"

namespace platform::widgets {

QString ToQ(std::string_view cp1252) {
    QString s;
    s.reserve(static_cast<qsizetype>(cp1252.size()));
    for (unsigned char c : cp1252) {
        const char32_t u = c < 0x80 ? c : platform::rtl::Cp1252ToUnicode(c);
        s.append(QChar(static_cast<char16_t>(u)));
    }
    return s;
}

std::string FromQ(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return platform::rtl::Utf8ToCp1252(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

// Bits above the low 24 are dropped, so clNone comes out as white.
QColor ToQColor(TColor color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

TColor FromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

}  // namespace platform::widgets
