// The trainer's RTF documents: templates chosen by kind and variant, every
// placeholder filled with its value escaped for RTF (read back by pandoc),
// the curriculum vitae's optional blocks and the start parameters.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include "BROWSER/trainerbrief.h"
#include "scratch.h"

namespace browser {
namespace {

// The plain text pandoc reads from an RTF document (UTF-8).
std::string Pandoc(const std::string& rtf) {
    // The document goes through a real file, because pandoc is run as a separate program. The
    // single quotes keep the path one word for the shell, and 2>&1 mixes pandoc's own messages
    // into the result, so a failed run shows up in the text that the checks print.
    testing::ScratchFolder scratch;
    scratch.Write("brief.rtf", rtf);
    const std::string command = "pandoc -f rtf -t plain --wrap=none '" + scratch.Sub("brief.rtf") + "' 2>&1";
    // pclose is the deleter, so the pipe is closed on return. When popen fails the pointer is
    // null: the loop then ends at once, the deleter is not run, and the result is an empty text.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while (pipe && (n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
    return out;
}

// One TBriefWahl is reused for all the links, since each accepted link assigns it anew. The second
// argument of BriefVorlage picks the variant of letter and appointment, the third the form of the
// curriculum vitae.
TEST(Trainerbrief, TemplatesByKindAndVariant) {
    TBriefWahl w;
    ASSERT_TRUE(BriefAusLink("d3", w));
    EXPECT_EQ(BriefVorlage(w, 0, 0), "..\\manager\\deckblatt_3.rtf");
    ASSERT_TRUE(BriefAusLink("a", w));
    EXPECT_EQ(BriefVorlage(w, 3, 0), "..\\manager\\anschreiben3.rtf");
    // 7 lies outside the variants 2 to 4, so the first letter is taken.
    EXPECT_EQ(BriefVorlage(w, 7, 0), "..\\manager\\anschreiben1.rtf");
    ASSERT_TRUE(BriefAusLink("l", w));
    EXPECT_EQ(BriefVorlage(w, 0, 1), "..\\manager\\LeerformularLebenslaufF.rtf");
    EXPECT_EQ(BriefDateiname(w.Art), "Lebenslauf.rtf");
    ASSERT_TRUE(BriefAusLink("t", w));
    EXPECT_EQ(BriefVorlage(w, 4, 0), "..\\manager\\terminbest4.rtf");
    // Cover sheets go from d1 to d4. A refused link returns false and leaves w as the call before
    // had set it.
    EXPECT_FALSE(BriefAusLink("d5", w));
    EXPECT_FALSE(BriefAusLink("x", w));
}

// The values carry what would break an RTF document if written raw: braces, a backslash that would
// read as a control word, bytes above 0x7F and line breaks. Pandoc then has to return them as the
// plain text that was typed.
TEST(Trainerbrief, LetterReadBackWithEveryPlaceholderFilledAndEscaped) {
    TFormSpeicher store;
    store.SetWert(1, "J\xFCrgen {Hacker} \\b0");
    // The literal is split because a hex escape takes every hex digit after it, and the "e" would
    // otherwise become part of \xDF.
    store.SetWert(2, "Hauptstra\xDF" "e 1");
    store.SetWert(3, "Halle");
    store.SetWert(20, "Firma }{ GmbH");
    store.SetWert(21, "");
    store.SetWert(22, "Personal\\abteilung");
    store.SetWert(25, "24.12.2026");
    // This value looks like a placeholder itself. It must come out as typed and not be replaced by
    // value 1.
    store.SetWert(28, "Sehr geehrte #name#,");
    store.SetWert(100, "Zeile eins\r\nZeile zwei");
    const std::string templ =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\r\n"
        "\\pard #name#, #strasse#, #ort#\\par\r\n\\pard #Addr1#\\par\r\n\\pard #Datum# #Betreff#\\par\r\n"
        "\\pard #Anrede#\\par\r\n\\pard #Einleitung#\\par\r\n\\pard Ende #Name# #Anlagen#\\par\r\n}";
    TBriefWahl w{TBriefArt::Anschreiben, 1};
    const std::string rtf = BriefFuellen(templ, w, store);
    // A "#" is not escaped for RTF, so the first one left in the result has to be the start of the
    // "#name#," that came in with value 28.
    EXPECT_EQ(rtf.find('#'), rtf.find("#name#,"));   // only inside the value of 28, escaped
    const std::string text = Pandoc(rtf);
    EXPECT_NE(text.find("J\xC3\xBCrgen {Hacker} \\b0, Hauptstra\xC3\x9F" "e 1, Halle"), std::string::npos) << text;
    EXPECT_NE(text.find("Firma }{ GmbH"), std::string::npos) << text;
    EXPECT_NE(text.find("Personal\\abteilung"), std::string::npos) << text;
    EXPECT_NE(text.find("Sehr geehrte #name#,"), std::string::npos) << text;
    EXPECT_NE(text.find("Zeile eins"), std::string::npos);
    EXPECT_NE(text.find("Zeile zwei"), std::string::npos);
    // The line break inside value 100 has become a paragraph, so the two lines may not be joined
    // by a blank.
    EXPECT_EQ(text.find("Zeile eins Zeile zwei"), std::string::npos) << text;
    EXPECT_EQ(text.find("#Addr"), std::string::npos);
    EXPECT_EQ(text.find("#Einleitung#"), std::string::npos);
    // An empty value 21 adds no paragraph: 20 and 22 follow each other.
    const size_t firma = text.find("Firma"), abteilung = text.find("Personal");
    EXPECT_EQ(text.substr(firma, abteilung - firma).find("\n\n\n"), std::string::npos);
}

// Each body line carries its own number, so the result shows which lines were kept. Z1 belongs to
// the first rule of rtf_bloecke, and Z31 and Z32 lie behind its thirty rules.
TEST(Trainerbrief, CurriculumVitaeKeepsTheBlocksOfItsButtons) {
    std::string templ = "{\\rtf1 Kopf #addr#\r\n\r\n";
    for (int line = 1; line <= 32; ++line) {
        templ += 'Z';
        templ += std::to_string(line);
        templ += "\\par\r\n";
    }
    TFormSpeicher store;
    store.SetCheck(30, 1);
    const std::string kept = rtf_bloecke(templ, store);
    std::vector<int> lines;
    // Each kept body line follows a line end, so "\r\nZ" finds them all, the first one behind the
    // empty line. The number starts three characters further on, and atoi stops at the backslash
    // of \par.
    for (size_t at = 0; (at = kept.find("\r\nZ", at)) != std::string::npos; ++at) lines.push_back(std::atoi(kept.c_str() + at + 3));
    // Button 30 keeps 12 and 13. 6, 11, 14, 17, 20 and 25 have a rule without a button, and 31 and
    // 32 have no rule.
    EXPECT_EQ(lines, (std::vector<int>{6, 11, 12, 13, 14, 17, 20, 25, 31, 32}));
    // The first twenty characters are the head with its line end. #addr# is still unfilled, as
    // rtf_bloecke drops lines but sets no values.
    EXPECT_EQ(kept.substr(0, 20), "{\\rtf1 Kopf #addr#\r\n");
    store.SetCheck(30, 0);
    // Button 62 lies in the range 60 to 63 that keeps Z21, and has Z24 for itself. Z22 needs
    // button 60.
    store.SetCheck(62, 1);
    const std::string other = rtf_bloecke(templ, store);
    EXPECT_NE(other.find("Z21\\par"), std::string::npos);
    EXPECT_NE(other.find("Z24\\par"), std::string::npos);
    EXPECT_EQ(other.find("Z22\\par"), std::string::npos);
    EXPECT_EQ(other.find("Z12\\par"), std::string::npos);
}

TEST(Trainerbrief, StartParameters) {
    const auto v = TrainerStartWerte("_3_14");
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 14);
    for (size_t i = 2; i < v.size(); ++i) EXPECT_EQ(v[i], 0);
    // Fourteen numbers for twelve places: reading ends after the 12, so the oversized last number
    // is not looked at.
    const auto many = TrainerStartWerte("1_2_3_4_5_6_7_8_9_10_11_12_13_99999999999");
    EXPECT_EQ(many[11], 12);
    EXPECT_EQ(TrainerStartWerte("")[0], 0);
}

}  // namespace
}  // namespace browser

namespace browser {
namespace {

TEST(TrainerBilder, PictureSetsAndCollisions) {
    // Two lines with two entries each: a picture name, an exact mask, a mask with a star, and a
    // file that points out of the folder of the set.
    const std::string zuord = "baum=baum2.pcx;s028=maske.pcx\r\ns030*=alle.pcx;boese=..\\..\\x.pcx\r\n";
    EXPECT_EQ(BildZuordnung(zuord, "satz", "baum", "s001"), "satz\\baum2.pcx");
    EXPECT_EQ(BildZuordnung(zuord, "satz", "haus", "s028"), "satz\\maske.pcx");
    EXPECT_EQ(BildZuordnung(zuord, "satz", "haus", "s030"), "satz\\alle.pcx");
    // No entry fits picture or mask, so the picture name comes back unchanged.
    EXPECT_EQ(BildZuordnung(zuord, "satz", "haus", "s031"), "haus");
    EXPECT_EQ(BildZuordnung(zuord, "satz", "boese", "s031"), "boese");   // no way out of the set
    // "----" stands for no set, so the list is not consulted although it has an entry for baum.
    EXPECT_EQ(BildZuordnung(zuord, "----", "baum", "s001"), "baum");
    EXPECT_EQ(BildSatz(1), "----");
    EXPECT_EQ(BildSatz(7), "----");
    EXPECT_EQ(BildSatz(2).size(), 4u);
    // The hi-res copy on wide stages, when there is one.
    std::vector<std::string> asked;
    // Records each question, so that the check of asked below can prove when the disk would be
    // consulted.
    const auto exists = [&](const std::string& f) {
        asked.push_back(f);
        return f == "..\\pics1024hi\\satz\\baum2.pcx";
    };
    EXPECT_EQ(BildPfad("satz\\baum2.pcx", 1024, exists), "..\\pics1024hi\\satz\\baum2.pcx");
    EXPECT_EQ(BildPfad("satz\\baum2.pcx", 800, exists), "satz\\baum2.pcx");
    EXPECT_EQ(BildPfad("haus", 1280, exists), "haus");
    // The call with width 800 left no entry: on a narrow stage exists is not called at all.
    EXPECT_EQ(asked, (std::vector<std::string>{"..\\pics1024hi\\satz\\baum2.pcx", "..\\pics1024hi\\haus"}));
    // A set pixel counts before the target area.
    EXPECT_EQ(TrainerTreffer(460, 410, 800, [](int x, int y) { return x == 477 && y == 415; }), 1);
    // Without a set pixel the place decides. 460,410 lies inside the target of the 800 stage, but
    // outside the one of wider stages, which 540,500 hits.
    EXPECT_EQ(TrainerTreffer(460, 410, 800, [](int, int) { return false; }), 2);
    EXPECT_EQ(TrainerTreffer(460, 410, 1024, [](int, int) { return false; }), 0);
    EXPECT_EQ(TrainerTreffer(540, 500, 1024, [](int, int) { return false; }), 2);
}

}  // namespace
}  // namespace browser
