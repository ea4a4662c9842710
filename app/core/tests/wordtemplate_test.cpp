/*
 * Tests filling text fields in RTF templates, protecting the copy as a form, finding a program on
 * PATH and opening a filled copy in a word processor. The RTF tests are string work on the shared
 * sample TemplateRtf or on short inline strings. The fixture tests go through OpenWordTemplate
 * with a scratch folder as temp root and with test doubles for message boxes, program starts and
 * the waiting window, then read back what these recorded. The last test runs soffice itself when
 * PATH has it and searches the text it converts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/globlib.h"
#include "app/core/wordtemplate.h"
#include "platform/os/paths.h"
#include "platform/os/tempdir.h"
#include "platform/os/tests/scratchdir.h"
#include "platform/win/prompt.h"
#include "platform/win/shell.h"

using namespace app;
using testing_support::ScratchDir;

namespace {

// A template as the word processor writes it: a header, a text field with
// formatting, binary data and a form-field destination in its instruction, a
// check box, a second text field without result group, and a plain field.
const std::string TemplateRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\r\n"
    "\\pard Name: {\\field\\flddirty{\\*\\fldinst {\\rtlch\\fcs1 \\af0 FORMTEXT }{\\*\\datafield "
    "8001000000000000054e616d6531}{\\*\\formfield{\\fftype0\\ffownhelp{\\*\\ffname Name1}{\\*\\ffdeftext "
    "Vorgabe}}}}{\\fldrslt {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\b\\lang1024 \\u8194\\'20\\u8194\\'20}}}\\par\r\n"
    "Ja: {\\field{\\*\\fldinst { FORMCHECKBOX }{\\*\\datafield \\bin4 {{}}}}{\\fldrslt }}\\par\r\n"
    "Ort: {\\field{\\*\\fldinst {FORMTEXT}}}\\par\r\n"
    "Seite {\\field{\\*\\fldinst { PAGE }}{\\fldrslt 1}}\\par\r\n"
    "Gesch\\'e4ft \\{Klammer\\} \\\\ Ende\\par}\r\n";

// Binary mode keeps CR LF pairs as stored, so contents compare byte for byte with TemplateRtf. A
// file that cannot be opened gives an empty string, which shows up as a failed comparison instead
// of an exception.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so it is complete before a caller changes its mode or opens it.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

TEST(RtfFormFields, AreFoundInDocumentOrderWithTheirKinds) {
    const auto fields = FindRtfFormFields(TemplateRtf);
    // A fatal check, because the lines below index the vector and would read past its end if
    // entries were missing.
    ASSERT_EQ(fields.size(), 3u);  // the PAGE field is no form field
    EXPECT_EQ(fields[0].kind, TFormFieldKind::Text);
    EXPECT_EQ(fields[1].kind, TFormFieldKind::CheckBox);
    EXPECT_EQ(fields[2].kind, TFormFieldKind::Text);
    // The "Ort" field has no \fldrslt group; npos is how that is reported.
    EXPECT_EQ(fields[2].resultBegin, std::string::npos);
    EXPECT_LT(fields[0].fieldEnd, fields[1].fieldBegin);
    // Both offsets point at the field's own braces, so fieldEnd is inclusive.
    EXPECT_EQ(TemplateRtf[fields[0].fieldBegin], '{');
    EXPECT_EQ(TemplateRtf[fields[0].fieldEnd], '}');
}

TEST(RtfFormFields, EscapeTable) {
    // Bytes above 0x7f become \'hh in lower-case hex, for example \xF6 gives \'f6. Literals such
    // as "\xDF" "e" are split because a hex escape takes in the hex digits after it and would
    // swallow the e.
    const struct {
        std::string text;
        std::string rtf;
    } cases[] = {
        {"abc", "abc"},
        {"a\\b{c}", "a\\\\b\\{c\\}"},
        {"Gr\xF6\xDF" "e \x80", "Gr\\'f6\\'dfe \\'80"},
        {"eins\r\nzwei\ndrei\rvier", "eins\\line zwei\\line drei\\line vier"},
        {"a\tb", "a\\tab b"},
        {std::string("a\x01\x1f" "b\x7f", 5), "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RtfEscapeText(c.text), c.rtf) << c.text;
        // What is written reads back as it was (line breaks as CR LF).
        std::string expected;
        // Builds the text a round trip should give: tab and printable bytes stay, other control
        // bytes go, line ends become CR LF. The CR of a CR LF pair is skipped so that the pair
        // gives one break, not two; a lone CR, as in "drei\rvier", gains an LF.
        for (size_t i = 0; i < c.text.size(); ++i) {
            const unsigned char ch = static_cast<unsigned char>(c.text[i]);
            if (ch == '\r' && i + 1 < c.text.size() && c.text[i + 1] == '\n') continue;
            if (ch == '\r' || ch == '\n') expected += "\r\n";
            else if (ch == '\t' || (ch >= 0x20 && ch != 0x7f)) expected += static_cast<char>(ch);
        }
        EXPECT_EQ(RtfPlainText(RtfEscapeText(c.text)), expected) << c.text;
    }
}

TEST(RtfFormFields, FillKeepsFormattingAndTheRestOfTheText) {
    std::string rtf = TemplateRtf;
    // Field numbers start at 1 here, while the vector from FindRtfFormFields starts at 0, so
    // number 1 is fields[0].
    FillRtfFormField(rtf, 1, "M\xFCller {GmbH} \\ Co");
    EXPECT_EQ(RtfFormFieldText(rtf, 1), "M\xFCller {GmbH} \\ Co");
    EXPECT_NE(rtf.find("{\\fldrslt {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\b\\lang1024 M\\'fcller \\{GmbH\\} \\\\ Co}}"),
              std::string::npos)
        << rtf;
    // The instruction with its default text is left alone, and so is the rest.
    EXPECT_NE(rtf.find("{\\*\\ffdeftext Vorgabe}"), std::string::npos);
    EXPECT_EQ(FindRtfFormFields(rtf).size(), 3u);
    // From the second field to the end the RTF must be identical. The start is looked up
    // separately in each string, since filling the first field moved the later offsets.
    const std::string before = TemplateRtf.substr(FindRtfFormFields(TemplateRtf)[1].fieldBegin);
    const std::string after = rtf.substr(FindRtfFormFields(rtf)[1].fieldBegin);
    EXPECT_EQ(before, after);

    // A field without a result group gets one; filling again replaces.
    FillRtfFormField(rtf, 3, "Berlin");
    EXPECT_EQ(RtfFormFieldText(rtf, 3), "Berlin");
    FillRtfFormField(rtf, 3, "K\xF6ln");
    EXPECT_EQ(RtfFormFieldText(rtf, 3), "K\xF6ln");
    EXPECT_EQ(RtfFormFieldText(rtf, 1), "M\xFCller {GmbH} \\ Co");
}

TEST(RtfFormFields, ALongTextIsCutTo255Characters) {
    std::string rtf = TemplateRtf;
    // 301 characters are cut to the first 255, so the \xE4 at the end is gone.
    FillRtfFormField(rtf, 1, std::string(300, 'x') + "\xE4");
    EXPECT_EQ(RtfFormFieldText(rtf, 1), std::string(255, 'x'));
    // 256 characters lose just the last one. The limit counts characters of the text, not of the
    // RTF, where \'e4 takes four.
    FillRtfFormField(rtf, 1, std::string(254, 'y') + "\xE4\xE4");
    EXPECT_EQ(RtfFormFieldText(rtf, 1), std::string(254, 'y') + "\xE4");
}

TEST(RtfFormFields, FieldsThatCannotTakeTheTextAreRefused) {
    // The template has three form fields, so 4 is the first number past the end, and 0 and -1 lie
    // before the first. After the throw the string must be unchanged.
    for (int number : {0, -1, 4, 100}) {
        std::string rtf = TemplateRtf;
        EXPECT_THROW(FillRtfFormField(rtf, number, "x"), EWordTemplateError) << number;
        EXPECT_EQ(rtf, TemplateRtf);
    }
    // Number 2 exists but is the check box, which has its own message. FAIL() leaves the test if
    // nothing is thrown.
    std::string rtf = TemplateRtf;
    try {
        FillRtfFormField(rtf, 2, "x");
        FAIL();
    } catch (const EWordTemplateError& e) {
        EXPECT_STREQ(e.what(), "Das Formularfeld 2 ist kein Textfeld.");
    }
    EXPECT_EQ(rtf, TemplateRtf);
}

TEST(RtfFormFields, BrokenRtfGivesNoFieldsAndNoCrash) {
    const std::string cases[] = {
        "",
        "{",
        "{\\field{\\*\\fldinst FORMTEXT}{\\fldrslt abc",
        "{\\rtf1 {\\field{\\*\\fldinst FORMTEXT}{\\fldrslt \\bin999999 }}}",
        "\\",
        "{\\'",
        "{\\field{\\*\\fldinst FORMTEXT}",
    };
    for (const std::string& c : cases) {
        const auto fields = FindRtfFormFields(c);
        // Whatever is found in truncated or unbalanced input, its end must not lie beyond the
        // string.
        for (const auto& f : fields) {
            EXPECT_LE(f.fieldEnd, c.size());
        }
        std::string rtf = c;
        // Filling may succeed or be refused with EWordTemplateError; an exception of another type
        // would leave the test body and fail the test.
        try {
            FillRtfFormField(rtf, 1, "x");
        } catch (const EWordTemplateError&) {
        }
        RtfPlainText(c);
    }
}

TEST(RtfFormFields, TheCopyIsProtectedForFillingInWithoutPassword) {
    // The trailing space ends the last control word and is not text; without it a body starting
    // with a digit would change the level.
    const std::string protection = "\\formprot\\enforceprot1\\protlevel2 ";
    const struct {
        std::string rtf;
        std::string protectedRtf;
    } cases[] = {
        // After the header groups, before the body.
        {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\generator W;}\\pard Text\\par}",
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\generator W;}" + protection + "\\pard Text\\par}"},
        // Earlier protection and its password go.
        {"{\\rtf1\\ansi\\protlevel3\\enforceprot1 \\readprot{\\*\\passwordhash 0100ab}{\\info{\\title T}}"
         "\r\nHallo}",
         "{\\rtf1\\ansi{\\info{\\title T}}\r\n" + protection + "Hallo}"},
        // Words inside the body are not the document's protection.
        {"{\\rtf1 {\\b fett}{\\v\\protect x}}", "{\\rtf1 " + protection + "{\\b fett}{\\v\\protect x}}"},
        {"{\\rtf1}", "{\\rtf1" + protection + "}"},
        {"keine RTF-Datei", "keine RTF-Datei"},
        {"{\\rtf1{\\*\\passwordhash 01", "{\\rtf1{\\*\\passwordhash 01"},
    };
    // Without a body, as in "{\rtf1}", the words go before the closing brace. The last two inputs,
    // plain text and a group that is never closed, must come back unchanged.
    for (const auto& c : cases) {
        std::string rtf = c.rtf;
        ProtectForFormFilling(rtf);
        EXPECT_EQ(rtf, c.protectedRtf) << c.rtf;
    }
    std::string rtf = TemplateRtf;
    ProtectForFormFilling(rtf);
    // The inserted words end exactly where the body begins, after the font table and its line
    // break. Neither the fields nor the readable text may change through it.
    EXPECT_EQ(rtf.find(protection) + protection.size(), rtf.find("\\pard Name:"));
    EXPECT_EQ(FindRtfFormFields(rtf).size(), 3u);
    EXPECT_EQ(RtfPlainText(rtf), RtfPlainText(TemplateRtf));
}

TEST(FindProgramOnPath, LooksOnlyInAbsoluteFoldersOfPath) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "bin");
    WriteFile(dir / "bin/tool", "#!/bin/sh\n");
    chmod((dir / "bin/tool").c_str(), 0755);
    WriteFile(dir / "bin/plain", "");
    const char* old = std::getenv("PATH");
    // Copied before setenv, since the pointer from getenv may no longer be valid once the
    // environment changes.
    const std::string saved = old ? old : "";
    // The / binds tighter than the +, so this is "relative:" followed by the full path of bin. The
    // relative entry stands first and must not keep the search from reaching the absolute one.
    setenv("PATH", ("relative:" + dir / "bin").c_str(), 1);
    EXPECT_EQ(FindProgramOnPath("tool"), dir / "bin/tool");
    EXPECT_EQ(FindProgramOnPath("plain"), "");  // not executable
    EXPECT_EQ(FindProgramOnPath("missing"), "");
    EXPECT_EQ(FindProgramOnPath(dir / "bin/tool"), dir / "bin/tool");
    setenv("PATH", saved.c_str(), 1);
}

// Prepares a scratch folder with a template and an executable script in the word processor's
// place. Member order matters: prompt and shell are declared before the scopes that take them and
// so outlive these, and dir is destroyed last. SetUp changes settings held outside the fixture,
// which TearDown sets back.
class OpenWordTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::os::SetTempRoot(dir.Path());
        std::filesystem::create_directory(dir / "SYSDATA");
        templateFile = dir / "SYSDATA/EHILFE1.RTF";
        WriteFile(templateFile, TemplateRtf);
        fakeOffice = dir / "soffice";
        // The script has to exist and be executable; the tests look at the recorded call, not at
        // what the script does.
        WriteFile(fakeOffice, "#!/bin/sh\nexit 0\n");
        chmod(fakeOffice.c_str(), 0755);
        // Must be read before the next line replaces it, so that TearDown can restore it.
        previous = WordProcessor();
        SetWordProcessor({fakeOffice, {"--writer", "-n"}});
        // The hook captures this, so TearDown has to clear it before the fixture object is gone.
        SetWaitForWordHook([this] { ++waitWindows; });
    }
    void TearDown() override {
        SetWaitForWordHook({});
        SetWordProcessor(previous);
        platform::os::SetTempRoot({});
    }

    ScratchDir dir;
    std::string templateFile;
    std::string fakeOffice;
    TWordProcessor previous;
    int waitWindows = 0;
    platform::win::TScriptedPrompt prompt;
    platform::win::TPromptScope promptScope{prompt};
    platform::win::TRecordingShell shell;
    platform::win::TShellScope shellScope{shell};
};

TEST_F(OpenWordTemplateTest, OpensTwoFilledPrivateCopiesAndLeavesTheTemplate) {
    // The system's form of the path, in another case.
    const std::string systemPath = platform::os::SystemPath(platform::os::AsNativePath(dir.Path())) + "\\sysdata\\ehilfe1.rtf";
    OpenWordTemplate(systemPath, "Baustelle S\xFC" "d", 1);
    // Number 0 asks for a copy without filling, although FillRtfFormField itself refuses 0.
    OpenWordTemplate(systemPath, "", 0);
    EXPECT_TRUE(prompt.Requests().empty()) << prompt.Last().text;
    EXPECT_EQ(waitWindows, 2);
    EXPECT_EQ(ReadFile(templateFile), TemplateRtf);

    ASSERT_EQ(shell.Calls().size(), 2u);
    std::vector<std::string> copies;
    for (const auto& call : shell.Calls()) {
        EXPECT_TRUE(call.program);
        EXPECT_EQ(call.target, fakeOffice);
        ASSERT_EQ(call.args.size(), 3u);
        EXPECT_EQ(call.args[0], "--writer");
        EXPECT_EQ(call.args[1], "-n");
        // The configured arguments come first and the path of the copy last.
        copies.push_back(call.args[2]);
        EXPECT_EQ(call.showCmd, platform::win::SW_MAXIMIZE);
    }
    EXPECT_NE(copies[0], copies[1]);
    for (const std::string& copy : copies) {
        // In the private folder, under a name of its own, readable by the user only.
        const std::string folder = copy.substr(0, copy.find_last_of('/'));
        EXPECT_EQ(folder + "/", platform::os::GetTempDirectoryName());
        struct stat st;
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        // The mask removes the file type bits, which st_mode holds as well.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(copy.rfind(".rtf"), copy.size() - 4);
        // The call passed "ehilfe1.rtf" in lower case, yet the copy's name carries the stem in
        // upper case, as it is on disk.
        EXPECT_NE(copy.find("EHILFE1-"), std::string::npos);
    }
    EXPECT_EQ(RtfFormFieldText(ReadFile(copies[0]), 1), "Baustelle S\xFC" "d");
    std::string unfilled = TemplateRtf;
    // A copy without filling still differs from the template, because it gets the form protection;
    // the expected text takes the same step.
    ProtectForFormFilling(unfilled);
    EXPECT_EQ(ReadFile(copies[1]), unfilled);
}

TEST_F(OpenWordTemplateTest, FailuresGiveTheirBoxes) {
    const std::string missing = platform::os::SystemPath(platform::os::AsNativePath(dir.Path())) + "\\SYSDATA\\UNFALL1.RTF";
    OpenWordTemplate(missing, "x", 1);
    ASSERT_EQ(prompt.Requests().size(), 1u);
    EXPECT_EQ(prompt.Last().text, "Datei: " + missing + " nicht gefunden!");
    EXPECT_EQ(prompt.Last().caption, "Fehler");
    ASSERT_EQ(prompt.Last().buttons.size(), 1u);
    EXPECT_EQ(prompt.Last().buttons[0].result, platform::win::IDOK);
    // The call failed before the waiting window was due, so the hook has not run.
    EXPECT_EQ(waitWindows, 0);

    // A folder is no template either.
    OpenWordTemplate(platform::os::SystemPath(platform::os::AsNativePath(dir.Path())) + "\\SYSDATA", "", 0);
    // rfind with position 0 can match at the start alone, which makes this a prefix test.
    EXPECT_EQ(prompt.Last().text.rfind("Datei: ", 0), 0u);

    const std::string word = "Microsoft Word konnte nicht gestartet werden!\r\n\r\n";
    OpenWordTemplate(templateFile, "x", 7);
    EXPECT_EQ(prompt.Last().text, word + "Das angeforderte Formularfeld 7 ist in der Vorlage nicht vorhanden.");

    SetWordProcessor({"no-such-word-processor", {}});
    OpenWordTemplate(templateFile, "x", 1);
    EXPECT_EQ(prompt.Last().text,
              word + "Das Textverarbeitungsprogramm \"no-such-word-processor\" wurde nicht gefunden.");

    SetWordProcessor({fakeOffice, {}});
    // The program is found this time, but the recording shell reports that starting it failed.
    shell.result = false;
    OpenWordTemplate(templateFile, "x", 1);
    EXPECT_EQ(prompt.Last().text,
              word + "Das Textverarbeitungsprogramm \"" + fakeOffice + "\" konnte nicht gestartet werden.");
    // Five calls in this test failed, with one box for each.
    EXPECT_EQ(prompt.Requests().size(), 5u);
    EXPECT_EQ(ReadFile(templateFile), TemplateRtf);
}

// The filled copy as the real word processor reads it, when one is installed.
TEST(WordProcessor, ConvertsAFilledCopyWhenInstalled) {
    // The skip comes before the temp root is changed, so there is nothing to put back.
    const std::string office = FindProgramOnPath("soffice");
    if (office.empty()) GTEST_SKIP() << "soffice is not installed";
    ScratchDir dir;
    platform::os::SetTempRoot(dir.Path());
    WriteFile(dir / "t.rtf", TemplateRtf);
    const std::string copy = CreateFilledCopy(dir / "t.rtf", 1, "Gepr\xFC" "ft");
    const pid_t pid = fork();
    if (pid == 0) {
        // A profile folder of its own keeps the run apart from the user's settings and from an
        // instance that is already open.
        const std::string profile = "-env:UserInstallation=file://" + dir / "profile";
        execl(office.c_str(), office.c_str(), profile.c_str(), "--headless", "--convert-to", "txt:Text",
              "--outdir", dir.Path().c_str(), copy.c_str(), static_cast<char*>(nullptr));
        // Reached when execl fails. _exit ends the child without the exit handlers and buffered
        // output it inherited; otherwise it would carry on with the tests as a second process.
        _exit(127);
    }
    int status = 0;
    // The converter must have finished before its output is read.
    waitpid(pid, &status, 0);
    platform::os::SetTempRoot({});
    const std::string name = copy.substr(copy.find_last_of('/') + 1);
    // The output has the copy's name with another extension; size() - 4 drops ".rtf".
    const std::string text = ReadFile(dir / (name.substr(0, name.size() - 4) + ".txt"));
    // The byte \xFC of code page 1252 is expected as its UTF-8 form C3 BC.
    EXPECT_NE(text.find("Name: Gepr\xC3\xBC" "ft"), std::string::npos) << text;
}

}  // namespace
