/*
 * Checks a registry kept in text files, one per root key, through its three interfaces: the
 * key-based TRegistry, the section-based TRegistryIniFile and the TRegistryStore that works on
 * full key paths. The fixture points both roots at files in a scratch folder, a process-wide
 * setting that forked children inherit and objects already made also follow. Some tests write
 * through one object and read through another, so the data has to pass through the file; others
 * lay down the file by hand to fix what the parser accepts and what a rewrite produces.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/os/tests/forkchild.h"
#include "platform/os/tests/scratchdir.h"
#include "platform/rtl/registry.h"

using namespace platform::rtl;
using testing_support::ScratchDir;

namespace {

std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The folders of both files do not exist at the start. The store makes them on its first write,
// whereas a test that writes the file itself must create them beforehand, since an ofstream makes
// no folders.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        user = dir / "config/vendaro/HKCU.reg";
        machine = dir / "machine/HKLM.reg";
        SetRegistryFile(TRootKey::HKEY_CURRENT_USER, user);
        SetRegistryFile(TRootKey::HKEY_LOCAL_MACHINE, machine);
    }
    // The paths are held outside the fixture, so they are withdrawn here lest later code in this
    // process go on using a scratch file.
    void TearDown() override {
        SetRegistryFile(TRootKey::HKEY_CURRENT_USER, "");
        SetRegistryFile(TRootKey::HKEY_LOCAL_MACHINE, "");
    }
    ScratchDir dir;
    std::string user, machine;
};

}  // namespace

TEST_F(Registry, TypedValuesRoundTripThroughTheFile) {
    TRegistry reg;
    // Without leave to create, opening a missing key fails and adds nothing; the next line then
    // creates the whole path.
    ASSERT_FALSE(reg.OpenKey("Software\\Tamberon\\Vendaro 2.0", false));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tamberon\\Vendaro 2.0", true));
    // Eleven bytes that the line format must escape or carry through: quote, backslash, CR, LF, a
    // control byte, a byte above 0x7F and an embedded zero. The explicit length keeps the zero
    // from ending the string. It serves as value name and as data, so both sides of the "=" are
    // covered.
    const std::string odd = std::string("a\"b\\c\r\n\x01\xFC\0z", 11);
    reg.WriteString("EXEPath", "/opt/Vendaro2\\");
    reg.WriteInteger("Handle", -2);
    reg.WriteBool("Flag", true);
    reg.WriteExpandString("Expand", "%APPL%\\x");
    reg.WriteBinaryData("Bin", std::string("\0\xFF\x10", 3));
    reg.WriteString(odd, odd);
    TRegistry again;
    ASSERT_TRUE(again.OpenKeyReadOnly("software\\TAMBERON\\vendaro 2.0"));  // names without regard to case
    EXPECT_EQ(again.ReadString("exepath"), "/opt/Vendaro2\\");
    EXPECT_EQ(again.ReadInteger("HANDLE"), -2);
    EXPECT_TRUE(again.ReadBool("Flag"));
    EXPECT_EQ(again.ReadString("Expand"), "%APPL%\\x");
    EXPECT_EQ(again.GetDataType("Expand"), TRegDataType::rdExpandString);
    EXPECT_EQ(again.ReadBinaryData("Bin"), std::string("\0\xFF\x10", 3));
    EXPECT_EQ(again.ReadString(odd), odd);
    EXPECT_EQ(again.ReadString("Missing"), "");
    // A missing string reads as empty, but a missing integer has no such neutral result and
    // throws.
    EXPECT_THROW(again.ReadInteger("Missing"), ERegistryException);
    try {
        again.ReadInteger("EXEPath");
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'EXEPath'");
    }
    EXPECT_THROW(again.WriteString("x", "y"), ERegistryException);  // opened read-only
    // The file: private, CR LF, numbers in hex.
    struct stat st;
    ASSERT_EQ(stat(user.c_str(), &st), 0);
    // Only the owner may read and write the file, whatever the umask would have allowed.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = ReadRaw(user);
    // Backslashes are doubled within the file, so each four in this literal stand for two on disk.
    EXPECT_NE(text.find("[Software\\\\Tamberon\\\\Vendaro 2.0]\r\n"), std::string::npos);
    // A dword is written as eight hex digits of the 32-bit two's complement form, so -2 becomes
    // FFFFFFFE.
    EXPECT_NE(text.find("\"Handle\"=dword:FFFFFFFE\r\n"), std::string::npos);
    // A value written again keeps its place; another type replaces the old one.
    reg.WriteString("Handle", "text");
    // The second object was opened before this change and still sees it, so reads must not rest on
    // what was loaded when the key was opened.
    EXPECT_EQ(again.GetDataType("Handle"), TRegDataType::rdString);
    TStringList names;
    again.GetValueNames(names);
    // Names come in the order of their first writing: "Handle" stays second although its type has
    // changed.
    EXPECT_EQ(names.ToVector(), (std::vector<std::string>{"EXEPath", "Handle", "Flag", "Expand", "Bin", odd}));
}

TEST_F(Registry, KeysAndSubkeys) {
    TRegistryStore store(TRootKey::HKEY_CURRENT_USER);
    ASSERT_TRUE(store.CreateKey("Software\\Tamberon\\Vendaro 2.0"));
    // Writing a value creates the missing key on the way. Integer data is held as four bytes,
    // lowest first, so these bytes mean 5.
    ASSERT_TRUE(store.WriteValue("Software\\Tamberon\\Lumetra 3.0", "Handle", {TRegDataType::rdInteger, std::string("\x05\0\0\0", 4)}));
    ASSERT_TRUE(store.CreateKey("Software\\Other\\"));
    EXPECT_TRUE(store.KeyExists("SOFTWARE"));
    // Backslashes at the start and end of a path carry no meaning, and letter case is ignored.
    EXPECT_TRUE(store.KeyExists("\\software\\tamberon\\"));
    EXPECT_FALSE(store.KeyExists("Software\\Tamber"));  // a prefix of a name is no key
    // Only direct children are listed, in the order they were created and not alphabetically.
    EXPECT_EQ(store.SubKeyNames("Software"), (std::vector<std::string>{"Tamberon", "Other"}));
    EXPECT_EQ(store.SubKeyNames("software\\tamberon"), (std::vector<std::string>{"Vendaro 2.0", "Lumetra 3.0"}));
    // The empty path stands for the root, whose children are the top-level keys.
    EXPECT_EQ(store.SubKeyNames(""), (std::vector<std::string>{"Software"}));
    // Deleting a key takes its subkeys and their values with it but leaves the sibling "Other". A
    // second attempt finds nothing and returns false.
    EXPECT_TRUE(store.DeleteKey("Software\\Tamberon"));
    EXPECT_FALSE(store.KeyExists("Software\\Tamberon\\Lumetra 3.0"));
    EXPECT_FALSE(store.ReadValue("Software\\Tamberon\\Lumetra 3.0", "Handle"));
    EXPECT_FALSE(store.DeleteKey("Software\\Tamberon"));
    EXPECT_TRUE(store.KeyExists("Software\\Other"));
    EXPECT_FALSE(store.DeleteValue("Software\\Other", "none"));
}

TEST_F(Registry, IniFormAndMachineStore) {
    // A section name is taken as a subkey below the path given here, so "Vendaro 2.0" is the key
    // Software\Tamberon\Vendaro 2.0.
    TRegistryIniFile ini("Software\\Tamberon");
    EXPECT_EQ(ini.ReadInteger("Lumetra 3.0", "Handle", 0), 0);  // missing: the default
    ini.WriteInteger("Vendaro 2.0", "Handle", 4711);
    ini.WriteString("Vendaro 2.0", "EXEPath", "/opt/v\\");
    ini.WriteString("Lumetra 3.0", "Handle", "12");          // a decimal text reads as a number
    EXPECT_EQ(ini.ReadInteger("vendaro 2.0", "handle", 0), 4711);
    EXPECT_EQ(ini.ReadInteger("Lumetra 3.0", "Handle", 0), 12);
    EXPECT_EQ(ini.ReadString("Vendaro 2.0", "Handle", "d"), "d");  // another type: the default
    EXPECT_TRUE(ini.ValueExists("Vendaro 2.0", "EXEPath"));
    ini.DeleteKey("Vendaro 2.0", "EXEPath");
    EXPECT_FALSE(ini.ValueExists("Vendaro 2.0", "EXEPath"));

    // The machine store is a file of its own.
    TRegistryIniFile lm("Software\\CD", TRootKey::HKEY_LOCAL_MACHINE);
    EXPECT_EQ(lm.ReadString("Pfad", "PDF", ""), "");
    lm.WriteString("Pfad", "PDF", "/cd/a.pdf");
    EXPECT_EQ(lm.ReadString("Pfad", "PDF", ""), "/cd/a.pdf");
    // The value exists in the machine store alone, so asking for it through the user store has to
    // end in the default.
    EXPECT_EQ(ini.ReadString("..\\CD\\Pfad", "PDF", "none"), "none");
    EXPECT_NE(ReadRaw(machine).find("/cd/a.pdf"), std::string::npos);
    EXPECT_EQ(ReadRaw(user).find("/cd/a.pdf"), std::string::npos);

    // A store whose folder cannot be made refuses writes with the error.
    std::ofstream(dir / "blocker") << "x";
    SetRegistryFile(TRootKey::HKEY_LOCAL_MACHINE, dir / "blocker/HKLM.reg");
    try {
        // This object was made before the path changed, so the exception also proves that the path
        // is looked up at the time of the write.
        lm.WriteString("Pfad", "PDF", "x");
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'PDF'");
    }
}

TEST_F(Registry, DamagedFileReadsWhatItCan) {
    mkdir((dir / "config").c_str(), 0700);
    mkdir((dir / "config/vendaro").c_str(), 0700);
    // Each bad line breaks one rule: a value before any key, a dword without its eight digits, a
    // character that is not hex, an unknown type, missing quote or "=", and escapes cut short.
    // Such a line is dropped by itself and the key in force stays in force. Of the two "good"
    // values the first counts.
    std::string text =
        "\"orphan\"=sz:before any key\r\n"
        "[Software\\\\A]\r\n"
        "\"good\"=sz:yes\r\n"
        "\"badnum\"=dword:12\r\n"
        "\"badhex\"=binary:0G\r\n"
        "\"unknown\"=float:1.5\r\n"
        "no quote line\r\n"
        "\"noequal\"sz:x\r\n"
        "\"trunc\\x4\"=sz:\\x\r\n"
        "\"good\"=sz:second\r\n";
    // As 37 is odd, the first 256 steps pass through each byte value once, including zero, CR, LF,
    // quote and brackets; i = 7 gives 259, which is byte 3.
    for (int i = 0; i < 300; ++i) text += static_cast<char>(i * 37);
    // The leading CR LF closes the garbage line so that the key line starts on a line of its own.
    text += "\r\n[Software\\\\B]\r\n\"n\"=dword:0000002A\r\n";
    std::ofstream(user, std::ios::binary) << text;
    TRegistryStore store(TRootKey::HKEY_CURRENT_USER);
    EXPECT_EQ(store.ReadValue("Software\\A", "good")->data, "yes");
    EXPECT_FALSE(store.ReadValue("Software\\A", "badnum"));
    EXPECT_FALSE(store.ReadValue("Software\\A", "badhex"));
    EXPECT_FALSE(store.ReadValue("Software\\A", "unknown"));
    EXPECT_EQ(store.ReadValue("Software\\B", "n")->data, std::string("\x2A\0\0\0", 4));
    // Written back in clean form.
    ASSERT_TRUE(store.WriteValue("Software\\B", "m", {TRegDataType::rdString, "x"}));
    EXPECT_EQ(store.ReadValue("Software\\A", "good")->data, "yes");
    EXPECT_EQ(store.ReadValue("Software\\B", "n")->data, std::string("\x2A\0\0\0", 4));
}

// Each write has to load the store, change it and save it as one step across processes. If two
// writers could load the same state, the later save would drop the other's value, and one of the 4
// * 25 = 100 values would be missing.
TEST_F(Registry, ProcessesChangingOneStoreLoseNothing) {
    constexpr int Writers = 4;
    constexpr int Values = 25;
    std::vector<std::unique_ptr<testing_support::ForkedChild>> children;
    for (int w = 0; w < Writers; ++w) {
        children.push_back(std::make_unique<testing_support::ForkedChild>([w](const testing_support::Channel& c) {
            // The child blocks until the parent sends its byte, which happens only after all
            // children have been forked; otherwise the first could be done before the last begins.
            c.Receive();  // start together
            TRegistryIniFile ini("Software\\Test");
            for (int i = 0; i < Values; ++i)
                ini.WriteInteger("Writer" + std::to_string(w), "V" + std::to_string(i), w * 1000 + i);
            return 0;
        }));
    }
    for (auto& c : children) c->Send('g');
    for (auto& c : children) EXPECT_EQ(c->Wait(), 0);
    // Each number tells its writer and position, for example 3024 for writer 3 and value 24, so a
    // mixed-up value fails as surely as a lost one, which would read as -1.
    TRegistryIniFile ini("Software\\Test");
    for (int w = 0; w < Writers; ++w)
        for (int i = 0; i < Values; ++i)
            EXPECT_EQ(ini.ReadInteger("Writer" + std::to_string(w), "V" + std::to_string(i), -1), w * 1000 + i);
}

TEST_F(Registry, KeyNamesWithBracketsRoundTrip) {
    TRegistryStore store(TRootKey::HKEY_CURRENT_USER);
    // A key line ends with "]", so the names contain it in the middle, at the end, doubled and
    // alone. A parser that stopped at the first one would read "Software\a]b" as "Software\a".
    const std::string names[] = {"Software\\a]b", "Software\\]", "Software\\x]]", "Software\\[alt]", "Software\\]\\c]"};
    for (const std::string& k : names)
        ASSERT_TRUE(store.WriteValue(k, "v]", {TRegDataType::rdString, "Wert " + k}));
    for (const std::string& k : names) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(store.KeyExists(k));
        ASSERT_TRUE(store.ReadValue(k, "v]").has_value());
        EXPECT_EQ(store.ReadValue(k, "v]")->data, "Wert " + k);
    }
    // The key "]" is listed once although it appears both by itself and as the parent of "c]".
    EXPECT_EQ(store.SubKeyNames("Software"), (std::vector<std::string>{"a]b", "]", "x]]", "[alt]"}));
    EXPECT_EQ(store.SubKeyNames("Software\\]"), (std::vector<std::string>{"c]"}));
    // This is the key that would come into being if the name were cut at its first bracket.
    EXPECT_FALSE(store.KeyExists("Software\\a"));
}

// Files written before keep loading: keys only in their "[...]" lines,
// parents without lines of their own, the first of two equal values.
TEST_F(Registry, FilesOfTheEarlierFormLoad) {
    mkdir((dir / "config").c_str(), 0700);
    mkdir((dir / "config/vendaro").c_str(), 0700);
    std::ofstream(user, std::ios::binary)
        << "[Software\\\\Tamberon\\\\Vendaro 2.0]\r\n\"EXEPath\"=sz:/opt/v\\\\\r\n\"Handle\"=dword:0000002A\r\n"
           "[Software\\\\Tamberon\\\\Lumetra 3.0]\r\n\"Handle\"=dword:FFFFFFFE\r\n\"handle\"=dword:00000001\r\n"
           "[software\\\\TAMBERON\\\\vendaro 2.0]\r\n\"Bin\"=binary:00FF10\r\n";
    TRegistryStore store(TRootKey::HKEY_CURRENT_USER);
    // No line names this key; it exists because two longer paths run through it.
    EXPECT_TRUE(store.KeyExists("Software\\Tamberon"));
    EXPECT_EQ(store.SubKeyNames("Software\\Tamberon"), (std::vector<std::string>{"Vendaro 2.0", "Lumetra 3.0"}));
    EXPECT_EQ(store.ReadValue("Software\\Tamberon\\Vendaro 2.0", "exepath")->data, "/opt/v\\");
    // The third block spells the first key in other letter case, so its value is merged into that
    // key and listed after those already there.
    EXPECT_EQ(store.ReadValue("Software\\Tamberon\\Vendaro 2.0", "Bin")->data, std::string("\0\xFF\x10", 3));
    // "Handle" and "handle" are one name, and the first value, FFFFFFFE, wins. Its bytes are
    // stored lowest first.
    EXPECT_EQ(store.ReadValue("Software\\Tamberon\\Lumetra 3.0", "HANDLE")->data, std::string("\xFE\xFF\xFF\xFF", 4));
    EXPECT_EQ(store.ValueNames("Software\\Tamberon\\Vendaro 2.0"),
              (std::vector<std::string>{"EXEPath", "Handle", "Bin"}));
    // A change rewrites the whole store in the one form.
    ASSERT_TRUE(store.WriteValue("Software\\Tamberon\\Lumetra 3.0", "Neu", {TRegDataType::rdString, "x"}));
    // In the rewritten form each parent has its own line ahead of its children, the differently
    // spelled block is gone, the second "handle" is dropped and the new value stands last in its
    // key.
    EXPECT_EQ(ReadRaw(user),
              "[Software]\r\n[Software\\\\Tamberon]\r\n[Software\\\\Tamberon\\\\Vendaro 2.0]\r\n"
              "\"EXEPath\"=sz:/opt/v\\\\\r\n\"Handle\"=dword:0000002A\r\n\"Bin\"=binary:00FF10\r\n"
              "[Software\\\\Tamberon\\\\Lumetra 3.0]\r\n\"Handle\"=dword:FFFFFFFE\r\n\"Neu\"=sz:x\r\n");
}

// A file changed behind the store's back (another program, an editor
// writing in place) is read afresh.
TEST_F(Registry, AFileChangedInPlaceIsReadAfresh) {
    TRegistryStore store(TRootKey::HKEY_CURRENT_USER);
    ASSERT_TRUE(store.WriteValue("Software\\A", "v", {TRegDataType::rdString, "eins"}));
    EXPECT_EQ(store.ReadValue("Software\\A", "v")->data, "eins");
    std::string text = ReadRaw(user);
    text.replace(text.find("eins"), 4, "zwei");
    {
        // Opening with in as well as out keeps the file from being truncated. It stays the same
        // file, and as "zwei" is as long as "eins" its size stays too, so neither can reveal the
        // change.
        std::ofstream out(user, std::ios::binary | std::ios::in);
        out << text;
    }
    EXPECT_EQ(store.ReadValue("Software\\A", "v")->data, "zwei");
    // The write has to build on the file as it now stands; starting from contents remembered
    // earlier would bring "eins" back.
    ASSERT_TRUE(store.WriteValue("Software\\A", "w", {TRegDataType::rdString, "drei"}));
    EXPECT_EQ(store.ReadValue("Software\\A", "v")->data, "zwei");
}

// Many keys: each read and each change costs about the size of the store,
// not its square (100,000 keys once took 18 s for a read).
TEST_F(Registry, ManyKeysAndValues) {
    mkdir((dir / "config").c_str(), 0700);
    mkdir((dir / "config/vendaro").c_str(), 0700);
    constexpr int Keys = 20000;
    // Two shapes of bulk: 20000 keys with one value each, then one key whose line is repeated
    // 20000 times with a single value under each, which all have to be merged.
    std::string text;
    for (int i = 0; i < Keys; ++i)
        text += "[Software\\\\Viele\\\\K" + std::to_string(i) + "]\r\n\"Wert\"=dword:" + [&] {
            // Eight hex digits and the terminator.
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08X", i);
            return std::string(hex);
        }() + "\r\n";
    for (int i = 0; i < Keys; ++i) text += "[Software\\\\EinSchluessel]\r\n\"V" + std::to_string(i) + "\"=sz:" + std::to_string(i) + "\r\n";
    std::ofstream(user, std::ios::binary) << text;
    TRegistryIniFile ini("Software\\Viele");
    // Steps of 997 give 21 samples spread over the whole range, the last being 19940. The names
    // are asked for in lower case, so the fast lookup must ignore case as well.
    for (int i = 0; i < Keys; i += 997) EXPECT_EQ(ini.ReadInteger("k" + std::to_string(i), "wert", -1), i);
    TRegistryIniFile one("Software");
    for (int i = 0; i < Keys; i += 997) EXPECT_EQ(one.ReadString("EinSchluessel", "v" + std::to_string(i), ""), std::to_string(i));
    // The exact counts are checked before the "Neu" keys are added, which would raise the first by
    // 20.
    EXPECT_EQ(TRegistryStore(TRootKey::HKEY_CURRENT_USER).SubKeyNames("Software\\Viele").size(), size_t{Keys});
    EXPECT_EQ(TRegistryStore(TRootKey::HKEY_CURRENT_USER).ValueNames("Software\\EinSchluessel").size(), size_t{Keys});
    for (int i = 0; i < 20; ++i) ini.WriteInteger("Neu" + std::to_string(i), "Wert", i);
    // K5 is also the beginning of K50 and K5000, and only the full name may be removed. K6, its
    // direct neighbour, must still be found.
    EXPECT_TRUE(TRegistryStore(TRootKey::HKEY_CURRENT_USER).DeleteKey("Software\\Viele\\K5"));
    EXPECT_EQ(ini.ReadInteger("K5", "Wert", -1), -1);
    EXPECT_EQ(ini.ReadInteger("K6", "Wert", -1), 6);
    EXPECT_EQ(ini.ReadInteger("Neu19", "Wert", -1), 19);
}

// $HOME and the store variables are the kernel's bytes: a home folder with
// umlauts keeps its store in that very folder.
TEST(RegistryFolder, AStoreBelowAFolderWithUmlautsIsReadAndWrittenThere) {
    ScratchDir dir;
    // The name is given as UTF-8 bytes (C3 BC and C3 96 are the two umlauts). Converting them as
    // if they were CP1252 would lead to another folder.
    const std::string file = dir / "B\xC3\xBCro \xC3\x96lbau/.config/vendaro/HKCU.reg";
    SetRegistryFile(TRootKey::HKEY_CURRENT_USER, file);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tamberon\\Lumetra 3.0", true));
        EXPECT_NO_THROW(reg.WriteInteger("Handle", 4711));
        TRegistry again;
        ASSERT_TRUE(again.OpenKeyReadOnly("\\Software\\Tamberon\\Lumetra 3.0"));
        EXPECT_EQ(again.ReadInteger("Handle"), 4711);
    }
    SetRegistryFile(TRootKey::HKEY_CURRENT_USER, "");
    // Reads through the very same bytes without the registry code, so a store that wrote and read
    // consistently in a wrongly named folder would still fail here.
    EXPECT_NE(ReadRaw(file).find("Handle"), std::string::npos);
}
