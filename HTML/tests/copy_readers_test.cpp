// The RTF of a copy read back by independent readers: pandoc parses every
// output and finds the words of the plain-text form; the pictures inside,
// rendered by wmf2svg, equal the decodes of their GIF and PCX files.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <string>
#include <vector>

#include "HTML/copy.h"
#include "HTML/gif.h"
#include "HTML/pcx.h"
#include "picture_tools.h"
#include "platform/gfx/canvas.h"
#include "platform/rtl/cp1252.h"

namespace html {
namespace {

using testing::ScratchDir;

// A text without its blanks, tabs and line ends (UTF-8): the readers break
// and join lines and split words in their own ways.
std::string Dense(const std::string& utf8) {
    // Working byte by byte is enough for UTF-8: the four bytes dropped are ASCII and cannot occur
    // inside a longer character, so an umlaut stays whole. "Hallo Welt" becomes "HalloWelt".
    std::string out;
    for (char c : utf8)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.push_back(c);
    return out;
}

// The text of a pandoc document in reading order: its strings and the
// texts of code, without blanks.
void CollectText(const QJsonValue& v, std::string& text) {
    // Text is appended and never cleared here, so the recursion keeps reading order and the caller
    // has to start with an empty string.
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray()) CollectText(e, text);
        return;
    }
    // Bare strings and numbers add nothing. This keeps the level of a heading and the names in
    // attributes out of the text.
    if (!v.isObject()) return;
    const QJsonObject o = v.toObject();
    const QString t = o.value("t").toString();
    if (t == "Str") {
        text += Dense(o.value("c").toString().toStdString());
        return;
    }
    // Code carries a pair of attributes and text, so the text is the second entry of "c", not "c"
    // itself.
    if (t == "Code" || t == "CodeBlock") {
        text += Dense(o.value("c").toArray().at(1).toString().toStdString());
        return;
    }
    // Spaces and line breaks have no "c" and end here without adding anything, which matches Dense
    // on the other side of the comparison.
    if (o.contains("c")) CollectText(o.value("c"), text);
}

// Parses rtf with pandoc; false when pandoc refuses it.
bool PandocText(const ScratchDir& dir, const std::string& rtf, std::string& text) {
    // Both names are fixed, so a later call in the same test overwrites the files of the one
    // before. When pandoc fails, the function returns before it could read an old result.
    const std::string in = dir.file("copy.rtf");
    const std::string out = dir.file("copy.json");
    testing::WriteBytes(in, std::vector<uint8_t>(rtf.begin(), rtf.end()));
    if (!testing::Run("pandoc -f rtf -t json -o '" + out + "' '" + in + "'")) return false;
    const std::vector<uint8_t> json = testing::ReadBytes(out);
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(json.data()), static_cast<qsizetype>(json.size())));
    // Output that is not JSON gives a null document, so it counts as a refusal just like a failed
    // run. In both cases text is left unchanged.
    if (!doc.isObject()) return false;
    text.clear();
    CollectText(doc.object().value("blocks"), text);
    return true;
}

class CopyReaders : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so without pandoc the picture test
        // below is skipped as well.
        if (!testing::ToolAvailable("pandoc")) GTEST_SKIP() << "pandoc is not installed";
    }
    ScratchDir dir;
};

TEST_F(CopyReaders, PandocReadsEveryFormWithThePlainText) {
    std::string longTable = "<table>";
    for (int i = 0; i < 50; ++i) longTable += "<tr><td width=30%>Zeile " + std::to_string(i) + "</td><td>Wert</td></tr>";
    longTable += "</table>";
    // The expected text is not written down: the plain-text form of the same page supplies it, so
    // a new page is simply added to the list. Braces and the backslash are control characters of
    // RTF and come back only if the output escapes them. The long runs of one character and the
    // 50-row table check large outputs.
    const std::string pages[] = {
        "Hallo Welt",
        "Erster Absatz<p>zweiter Absatz<br>neue Zeile",
        "<h1>Titel</h1>Text <b>fett</b> und <i>schief</i> und <b>offen",
        "<h2>Zwei<h3>Drei</h3></h2>Rest",
        "<table><tr><td width=50%>links</td><td width=100>rechts</td></tr></table>danach",
        "<table><td width=2147483647%>vor der Zeile</td><tr><td width=2147483647%>in</td></tr></table>",
        longTable,
        "<pre>Spalte\x84 \x94 \x81\r\n\xDA\xC4\xC4\xBF\r\n\xB3 x \xB3 \xF2 \xF3\r\n</pre>Text",
        "Umlaute \xE4\xF6\xFC \xC4\xD6\xDC \xDF \x80 \x96 und {Klammern} \\ Backslash",
        "Zeile eins\r\nZeile zwei\r\n\r\nZeile drei",
        std::string(2000, '\r') + "Ende",
        std::string(3000, '\xF2'),
        "<pre>" + std::string(3000, '\xF2') + "</pre>",
        "<ul><li>eins<li>zwei</ul>",
        "a<b",
        "<img src=gibtsnicht.gif> Bildunterschrift",
    };
    // A refused page ends the test, a differing text only marks it as failed and goes on. The
    // message is cut to 80 bytes because some pages are thousands of bytes long.
    for (const std::string& page : pages) {
        std::string plain;
        html_tags_raus(plain, page);
        const std::optional<std::string> rtf = html2rtf(page, false);
        ASSERT_TRUE(rtf.has_value());
        std::string text;
        ASSERT_TRUE(PandocText(dir, *rtf, text)) << page.substr(0, 80);
        EXPECT_EQ(text, Dense(platform::rtl::Cp1252ToUtf8(plain))) << page.substr(0, 80);
    }
}

TEST_F(CopyReaders, PandocReadsASelectionStartingInPre) {
    // The text has a closing pre tag but no opening one, so only the flag can tell both converters
    // where they start. Byte \x84 shows whether they obey it: it is a-umlaut in the DOS code page,
    // but a low quotation mark in code page 1252.
    const std::string rest = "Spalte \x84\r\nweiter</pre>danach";
    std::string plain;
    html_tags_raus(plain, rest, /*pre=*/true);
    const std::optional<std::string> rtf = html2rtf(rest, /*pre=*/true);
    ASSERT_TRUE(rtf.has_value());
    std::string text;
    ASSERT_TRUE(PandocText(dir, *rtf, text));
    // The first part is converted from the DOS code page in both forms.
    EXPECT_EQ(text, "Spalte\xC3\xA4weiterdanach");
    // Together with the fixed text above, this rules out that both forms agree on the same wrong
    // conversion.
    EXPECT_EQ(Dense(platform::rtl::Cp1252ToUtf8(plain)), text);
}

TEST_F(CopyReaders, PrintedOnlyContentIsLeftOutOfTheRtf) {
    // The second tag is cut off at the end of the input; it must neither show up as text nor
    // disturb the words before it.
    const std::optional<std::string> rtf = html2rtf("vor<vb>nur im Druck</vb>nach <vb", false);
    ASSERT_TRUE(rtf.has_value());
    std::string text;
    ASSERT_TRUE(PandocText(dir, *rtf, text));
    EXPECT_EQ(text, "vornach");
}

// ---------------------------------------------------------------- pictures

// The hexadecimal metafiles of the pictures in an RTF text, and their goals.
struct RtfPicture {
    // Holds the decoded bytes, no longer the digits. The goals are in twips, 1440 to the inch.
    std::string metafile;
    int64_t wgoal = 0, hgoal = 0;
};

std::vector<RtfPicture> Pictures(const std::string& rtf) {
    std::vector<RtfPicture> out;
    // A picture is found only when its group starts with exactly these control words in this
    // order. A change in the RTF writer has to be repeated here.
    const std::string start = "{\\pict\\wmetafile8\\picwgoal";
    for (size_t at = rtf.find(start); at != std::string::npos; at = rtf.find(start, at + 1)) {
        RtfPicture pic;
        size_t i = at + start.size();
        // The number ends at the first character that is no digit: "555\pichgoal315" gives 555.
        // The 9 below is the length of "\pichgoal".
        pic.wgoal = std::stoll(rtf.substr(i));
        i = rtf.find("\\pichgoal", i) + 9;
        pic.hgoal = std::stoll(rtf.substr(i));
        // The digits start after the first line end behind the goals. Starting earlier would mix
        // letters and digits of the control words into the data.
        i = rtf.find("\r\n", i) + 2;
        const size_t end = rtf.find('}', i);
        std::string hex;
        for (; i < end; ++i)
            if (std::isxdigit(static_cast<unsigned char>(rtf[i]))) hex.push_back(rtf[i]);
        // Two digits make one byte; a single digit left at the end is dropped.
        for (size_t k = 0; k + 1 < hex.size(); k += 2)
            pic.metafile.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
        out.push_back(pic);
    }
    return out;
}

// A metafile file for a reader: the placeable header (bounds of the
// picture, 96 units per inch) before the metafile.
std::vector<uint8_t> PlaceableFile(const std::string& metafile, int w, int h) {
    // The key, an unused handle and the left and top bounds, both 0: ten bytes. The five words
    // that follow bring the header to the twenty bytes the checksum covers.
    std::vector<uint8_t> f = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0};
    auto word = [&](int v) {
        f.push_back(static_cast<uint8_t>(v & 0xFF));
        f.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    };
    word(w);
    word(h);
    word(96);
    word(0);
    word(0);
    // The checksum is the exclusive or of the ten words before it, read low byte first, so it can
    // be formed only once they are all in place.
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(f[i] | (f[i + 1] << 8));
    word(sum);
    f.insert(f.end(), metafile.begin(), metafile.end());
    return f;
}

TEST_F(CopyReaders, PicturesRenderedByWmf2svgEqualTheDecodes) {
    if (!testing::ToolAvailable("wmf2svg")) GTEST_SKIP() << "wmf2svg (libwmf-bin) is not installed";
    if (!testing::ToolAvailable("ppmtogif") || !testing::ToolAvailable("ppmtopcx"))
        GTEST_SKIP() << "netpbm is not installed";
    struct Case {
        const char* name;
        int w, h;
        bool trueColor;
    };
    // None of the widths gives rows that are a multiple of four bytes, so the row padding of
    // bitmaps is tested: 37 bytes are padded to 40, and 13 pixels of three bytes make 39, also
    // padded to 40.
    const Case cases[] = {{"a.gif", 37, 21, false}, {"b.pcx", 30, 17, false}, {"c.pcx", 13, 9, true},
                          {"d.gif", 1, 1, false}};
    std::string page;
    for (const Case& c : cases) {
        const std::string ppm = dir.file(std::string(c.name) + ".ppm");
        testing::WritePpm(ppm, c.trueColor ? testing::TrueColorPicture(c.w, c.h)
                                           : testing::PatternPicture(c.w, c.h, 40, 7));
        const std::string file = dir.file(c.name);
        const bool gif = std::string(c.name).ends_with(".gif");
        const std::string tool = gif ? "ppmtogif" : (c.trueColor ? "ppmtopcx -24bit" : "ppmtopcx -8bit");
        ASSERT_TRUE(testing::Run(tool + " '" + ppm + "' > '" + file + "'")) << c.name;
        page += "Bild <img src=\"" + file + "\" alt=\"x\"> ";
    }
    const std::optional<std::string> rtf = html2rtf(page, false);
    ASSERT_TRUE(rtf.has_value());
    const std::vector<RtfPicture> pictures = Pictures(*rtf);
    // The loop pairs picture k with case k, so it needs equal counts and relies on the RTF keeping
    // the order of the page.
    ASSERT_EQ(pictures.size(), std::size(cases));
    for (size_t k = 0; k < pictures.size(); ++k) {
        const Case& c = cases[k];
        // At 96 pixels per inch one pixel is 1440 / 96 = 15 twips, so the width of 37 becomes 555.
        EXPECT_EQ(pictures[k].wgoal, c.w * 15) << c.name;
        EXPECT_EQ(pictures[k].hgoal, c.h * 15) << c.name;
        // Our decode of the file.
        testing::LoadedBlocks decoded;
        const std::string file = dir.file(c.name);
        // The two decoders report success differently: one returns kGifOk, the other a value above
        // 0.
        if (std::string(c.name).ends_with(".gif"))
            ASSERT_EQ(LadeGif(file.c_str(), &decoded.bits, &decoded.info), kGifOk);
        else
            ASSERT_GT(LadePcxBild(file.c_str(), &decoded.bits, &decoded.info), 0);
        const auto view = platform::gfx::DibView::From(
            reinterpret_cast<const platform::gfx::BITMAPINFO*>(decoded.info), decoded.bits);
        ASSERT_TRUE(view.Valid());

        const std::string wmf = dir.file(std::to_string(k) + ".wmf");
        const std::string svg = dir.file(std::to_string(k) + ".svg");
        testing::WriteBytes(wmf, PlaceableFile(pictures[k].metafile, c.w, c.h));
        // The bitmap is expected as a PNG in the scratch directory, 0-1.png for the first picture,
        // so the tool is run from there.
        ASSERT_TRUE(testing::Run("cd '" + dir.path() + "' && wmf2svg -o '" + svg + "' '" + wmf + "'")) << c.name;
        QImage png(QString::fromStdString(dir.file(std::to_string(k) + "-1.png")));
        ASSERT_FALSE(png.isNull()) << c.name;
        ASSERT_EQ(png.width(), c.w) << c.name;
        ASSERT_EQ(png.height(), c.h) << c.name;
        // Differing pixels are counted and reported once; a check per pixel could print 777
        // messages for the first picture alone.
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // QRgb and COLORREF store the channels in different order, so they are compared
                // one by one and not as whole numbers.
                const QRgb got = png.pixel(x, y);
                const platform::gfx::COLORREF want = view.Pixel(x, y);
                if (static_cast<unsigned>(qRed(got)) != platform::gfx::GetRValue(want) ||
                    static_cast<unsigned>(qGreen(got)) != platform::gfx::GetGValue(want) ||
                    static_cast<unsigned>(qBlue(got)) != platform::gfx::GetBValue(want))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

}  // namespace
}  // namespace html
