#pragma once
// The edge between the system's texts and colours and Qt's: CP1252 bytes to
// QString and back, TColor values ($BBGGRR) to QColor and back.
#include <QColor>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::widgets {

QString ToQ(std::string_view cp1252);
std::string FromQ(const QString& text);

// A colour of the forms: blue in the high byte, red in the low one.
using TColor = uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
// No colour set: the control's own.
inline constexpr TColor clNone = 0x1FFFFFFF;

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
inline constexpr TColor RGB(int r, int g, int b) {
    return static_cast<TColor>(r & 0xFF) | (static_cast<TColor>(g & 0xFF) << 8) | (static_cast<TColor>(b & 0xFF) << 16);
}
inline constexpr int GetRValue(TColor c) { return static_cast<int>(c & 0xFF); }
inline constexpr int GetGValue(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
inline constexpr int GetBValue(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }

}  // namespace platform::widgets
