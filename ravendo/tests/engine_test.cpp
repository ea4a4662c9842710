// The reference browser's build of the script engine: its smaller command
// set, the jump to "newsize" on every resize while VA 99 is 1, INCLUDE
// every time, links cut at 40 characters, and LBM pictures for BACK and
// LOAD; beside the viewer's build where they differ.
#include <gtest/gtest.h>

#include "VEXO6/tests/harness.h"
#include "ravendo/enginehost.h"

namespace ravendo {
namespace {

using vexo6::testing::Harness;
using vexo6::testing::Options;
using vexo6::testing::TestHost;

Options Referenz(std::map<std::string, std::string> files = {}) {
    Options o;
    o.setup = [](TestHost& host) {
        host.reference = true;
        host.decode = [](const platform::os::NativePath& path, int w, int h, vexo6::PcxPicture* out) {
            return EngineHost().DecodePicture(path, w, h, out);
        };
    };
    o.files = std::move(files);
    return o;
}

void U16(std::string& s, int v) {
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
void U32(std::string& s, size_t v) {
    for (int b = 3; b >= 0; --b) s += static_cast<char>((v >> (8 * b)) & 0xFF);
}
std::string Chunk(const char* id, const std::string& data) {
    std::string s(id, 4);
    U32(s, data.size());
    s += data;
    if (data.size() % 2) s += '\0';
    return s;
}
// An uncompressed chunky LBM picture of w x h pixels of colour index 1.
std::string Lbm(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::string bmhd;
    U16(bmhd, w);
    U16(bmhd, h);
    U16(bmhd, 0);
    U16(bmhd, 0);
    bmhd += std::string{'\x08', '\0', '\0', '\0'};
    U16(bmhd, 0);
    bmhd += std::string{'\x01', '\x01'};
    U16(bmhd, w);
    U16(bmhd, h);
    std::string cmap = std::string(3, '\0') + std::string{static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    const int row = (w + 1) & ~1;
    const std::string body(static_cast<size_t>(row * h), '\x01');
    std::string form = "PBM " + Chunk("BMHD", bmhd) + Chunk("CMAP", cmap) + Chunk("BODY", body);
    std::string s = "FORM";
    U32(s, form.size());
    return s + form;
}

TEST(ReferenzEngine, CommandsItLacksGoToTheSpecialCommands) {
    const struct {
        const char* mask;
        const char* special;
    } cases[] = {
        {"|ZUFALL:1,10|", "ZUFALL|1|10"},
        {"|CLEAR:0|", "CLEAR|0"},
        {"|HISTORY:x|", "HISTORY|x"},
        {"|READVARS:1,2|", "READVARS|1|2"},
        {"|STRETCH:0,1,0,0,1,1,0,0,1,1|", "STRETCH|0|1|0|0|1|1|0|0|1|1"},
        {"|BOX:0,0,10,10|", "BOX|0|0|10|10"},
        {"|TITLE Arvelo|", "TITLE|Arvelo"},
    };
    for (const auto& c : cases) {
        Harness h(Referenz());
        h.Run(c.mask);
        EXPECT_EQ(h.host.special, std::vector<std::string>{c.special}) << c.mask;
    }
    // The viewer's build runs ZUFALL itself.
    Harness v;
    v.Run("|ZUFALL:1,10|");
    EXPECT_TRUE(v.host.special.empty());
}

TEST(ReferenzEngine, EveryResizeJumpsToNewsizeWhileVa99IsOne) {
    Harness h(Referenz());
    h.E().SetVar(1, 0);
    h.Run("|VARN:99,1|\r\n|WAIT:10000|\r\n|:newsize|\r\n|VARI:1,1|\r\n|WAIT:10000|");
    h.Step(2);
    vexo6::testing::pw::SendMessage(h.engine, vexo6::testing::pw::WM_SIZE, 0, 0);
    h.Step(2);
    EXPECT_EQ(h.E().Var(1), 1);
    vexo6::testing::pw::SendMessage(h.engine, vexo6::testing::pw::WM_SIZE, 0, 0);
    h.Step(2);
    EXPECT_EQ(h.E().Var(1), 2);
    // Without VA 99 = 1 a resize changes nothing.
    h.E().SetVar(99, 0);
    vexo6::testing::pw::SendMessage(h.engine, vexo6::testing::pw::WM_SIZE, 0, 0);
    h.Step(2);
    EXPECT_EQ(h.E().Var(1), 2);
}

TEST(ReferenzEngine, IncludeTakesTheNameEveryTime) {
    auto copies = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = 0; (at = text.find("|:drin|", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    Harness h(Referenz());
    h.cd.Write("mask/teil.qd6", "|:drin|\r\n|RETURN|\r\n");
    h.Run("|INCLUDE:teil|\r\n|INCLUDE:teil|\r\n|ENDE|\r\n", 3);
    EXPECT_EQ(copies(h.E().Text()), 2u);
    // A name with a dot anywhere in the path gets no ".qd6".
    h.Run("|INCLUDE:a.b\\teil|");
    ASSERT_FALSE(h.host.errors.empty());
    EXPECT_EQ(h.host.errors.back().substr(0, 31), "Include: Datei mask\\a.b\\teil ni");
    // The viewer's build takes a name once.
    Harness v;
    v.cd.Write("mask/teil.qd6", "|:drin|\r\n|RETURN|\r\n");
    v.Run("|INCLUDE:teil|\r\n|INCLUDE:teil|\r\n|ENDE|\r\n", 3);
    EXPECT_EQ(copies(v.E().Text()), 1u);
}

TEST(ReferenzEngine, BackLoadsLbmPicturesWithTheLbmLoader) {
    Harness h(Referenz({{"qdpictitel.lbm", Lbm(8, 4, 0, 0, 255)}, {"bunt.LBM", Lbm(6, 2, 255, 0, 0)}}));
    h.Run("|BACK:titel|\r\n|LOAD:bunt.LBM,1|", 2);
    EXPECT_TRUE(h.host.errors.empty()) << h.host.errors.front();
    ASSERT_NE(h.E().PictureSlot(0), nullptr);
    // at depth 16: blue 0x001F, red 0x7C00
    EXPECT_EQ(h.E().PictureSlot(0)->pixel(0, 0) & 0xFFFFu, 0x001Fu);
    EXPECT_EQ(h.E().PictureSlot(1)->pixel(0, 0) & 0xFFFFu, 0x7C00u);
    // The viewer's build reads ".lbm" names with its PCX reader, which refuses them.
    Harness v({640, 480, nullptr, {{"qdpictitel.lbm", Lbm(8, 4, 0, 0, 255)}}});
    v.Run("|BACK:titel|", 2);
    EXPECT_FALSE(v.host.errors.empty());
}

}  // namespace
}  // namespace ravendo
