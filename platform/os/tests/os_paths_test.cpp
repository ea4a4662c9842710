// Case-insensitive resolution of Windows-form paths.
#include "platform/os/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <type_traits>

#include "platform/os/file.h"
#include "platform/os/lasterror.h"
#include "platform/os/oserror.h"
#include "platform/os/sysinfo.h"
#include "platform/os/wholefile.h"
#include "scratchdir.h"

using namespace platform::os;
using testing_support::ScratchDir;

namespace {

void Touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

class Paths : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "Daten/Sub");
        Touch(dir / "Daten/Inhalt");
        Touch(dir / "Daten/Sub/Table.DAT");
        Touch(dir / "Daten/\xC3\x9C" "bung.txt");  // "Übung.txt" on disk (UTF-8)
    }
    ScratchDir dir;
};

TEST_F(Paths, ComponentsMatchWithoutRegardToCase) {
    const std::string root = dir.Path();
    struct Case {
        std::string given;
        std::string expected;
    };
    const Case cases[] = {
        {root + "/Daten/Sub/Table.DAT", root + "/Daten/Sub/Table.DAT"},
        {root + "/DATEN/SUB/TABLE.DAT", root + "/Daten/Sub/Table.DAT"},
        {root + "\\daten\\sub\\table.dat", root + "/Daten/Sub/Table.DAT"},
        {root + "/daten//./sub/../SUB/table.dat", root + "/Daten/Sub/Table.DAT"},
        {root + "/daten/inhalt.", root + "/Daten/Inhalt"},           // trailing dot: no extension
        {root + "/daten/INHALT", root + "/Daten/Inhalt"},
        {root + "/daten/inhalt. . ", root + "/Daten/Inhalt"},        // dots and blanks at the end
        {root + "/daten/\xDC" "BUNG.TXT", root + "/Daten/\xC3\x9C" "bung.txt"},  // CP1252 "ÜBUNG.TXT"
        {root + "/daten/\xFC" "bung.txt", root + "/Daten/\xC3\x9C" "bung.txt"},  // "übung.txt"
        {root + "/daten/New.DAT", root + "/Daten/New.DAT"},          // missing: kept as given
        {root + "/daten/Neu/\xE4.dat", root + "/Daten/Neu/\xC3\xA4.dat"},  // missing folder, "ä"
        {root + "/daten/sub/", root + "/Daten/Sub"},
    };
    for (const Case& c : cases) {
        auto r = ResolvePath(c.given);
        ASSERT_TRUE(r.has_value()) << c.given;
        EXPECT_EQ(r->Bytes(), c.expected) << c.given;
    }
    EXPECT_FALSE(ResolvePath("").has_value());
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(ResolvePath("/..")->Bytes(), "/");
}

TEST_F(Paths, RelativePathsUseTheBaseOrTheVirtualCurrentFolder) {
    EXPECT_EQ(ResolvePath("sub\\table.dat", dir / "daten")->Bytes(), dir / "Daten/Sub/Table.DAT");
    const std::string saved = GetCurrentDirectoryName();
    ASSERT_TRUE(SetCurrentDirectoryName(dir / "DATEN"));
    EXPECT_EQ(GetCurrentDirectoryName(), dir / "Daten/");
    EXPECT_EQ(ResolvePath("SUB/TABLE.DAT")->Bytes(), dir / "Daten/Sub/Table.DAT");
    EXPECT_TRUE(DiskFileExists("sub\\table.dat"));
    EXPECT_FALSE(SetCurrentDirectoryName(dir / "Daten/Inhalt"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    ASSERT_TRUE(SetCurrentDirectoryName(saved));
}

TEST_F(Paths, NamesLeavingTheBaseAreRefused) {
    const std::string base = dir / "Daten";
    const char* refused[] = {"..", "..\\x.dat", "sub/../../Daten2/x", "/etc/passwd", "sub\\..\\..\\..\\etc"};
    for (const char* p : refused) {
        EXPECT_FALSE(ResolvePath(p, base).has_value()) << p;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << p;
    }
    EXPECT_TRUE(ResolvePath("sub/../inhalt", base).has_value());
    EXPECT_TRUE(ResolvePath(dir / "DATEN/SUB", base).has_value());  // absolute, inside
    EXPECT_TRUE(ResolvePath(".", base).has_value());
    // A link inside the base that points outside it.
    ASSERT_EQ(symlink("/etc", (dir / "Daten/Link").c_str()), 0);
    EXPECT_FALSE(ResolvePath("link/passwd", base).has_value());
    EXPECT_FALSE(ResolvePath("LINK", base).has_value());
}

TEST_F(Paths, ChangesOnDiskAreSeenDespiteTheCache) {
    const std::string base = dir / "Daten";
    EXPECT_EQ(ResolvePath("LATER.TXT", base)->Bytes(), dir / "Daten/LATER.TXT");
    Touch(dir / "Daten/later.txt");  // created behind the cache's back
    EXPECT_EQ(ResolvePath("LATER.TXT", base)->Bytes(), dir / "Daten/later.txt");
    std::filesystem::rename(dir / "Daten/later.txt", dir / "Daten/Later2.txt");
    EXPECT_EQ(ResolvePath("LATER.TXT", base)->Bytes(), dir / "Daten/LATER.TXT");
    EXPECT_EQ(ResolvePath("later2.TXT", base)->Bytes(), dir / "Daten/Later2.txt");
}

// A folder listed after it had long been left as it was tells at once that
// a name is missing; any entry made, renamed or removed there later is seen,
// however soon after the listing it comes.
TEST_F(Paths, ASettledListingServesUntilItsFolderChanges) {
    const std::string base = dir / "Daten";
    // The folder's time of change is set well back: its listing settles.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, base.c_str(), old, 0), 0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ResolvePath("NOTHERE.TXT", base)->Bytes(), dir / "Daten/NOTHERE.TXT") << round;
        EXPECT_FALSE(DiskFileExists(dir / "Daten/NOTHERE.TXT")) << round;
    }
    Touch(dir / "Daten/nothere.txt");
    EXPECT_EQ(ResolvePath("NOTHERE.TXT", base)->Bytes(), dir / "Daten/nothere.txt");
    ASSERT_EQ(utimensat(AT_FDCWD, base.c_str(), old, 0), 0);
    EXPECT_EQ(ResolvePath("ELSE.TXT", base)->Bytes(), dir / "Daten/ELSE.TXT");
    std::filesystem::rename(dir / "Daten/nothere.txt", dir / "Daten/Else.txt");
    EXPECT_EQ(ResolvePath("ELSE.TXT", base)->Bytes(), dir / "Daten/Else.txt");
    EXPECT_EQ(ResolvePath("NOTHERE.TXT", base)->Bytes(), dir / "Daten/NOTHERE.TXT");
    ASSERT_EQ(utimensat(AT_FDCWD, base.c_str(), old, 0), 0);
    EXPECT_EQ(ResolvePath("MISSING", base)->Bytes(), dir / "Daten/MISSING");
    std::filesystem::remove(dir / "Daten/Else.txt");
    Touch(dir / "Daten/missing");
    EXPECT_EQ(ResolvePath("MISSING", base)->Bytes(), dir / "Daten/missing");
}

// In a settled listing of many names, every name in any case is found and
// a name before, between or after them is told missing.
TEST_F(Paths, ASettledListingOfManyNamesKnowsEachOfThem) {
    const std::string base = dir / "Many";
    std::filesystem::create_directories(base);
    const char* const names[] = {"b1.DAT", "B1.idx", "Zeta.DAT", "alpha.dat", "M\xC3\xBChle.DAT", "c0.JNL", "k.BLB"};
    for (const char* n : names) Touch(base + "/" + n);
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, base.c_str(), old, 0), 0);
    InvalidateDirectoryCache();
    EXPECT_FALSE(DiskFileExists(base + "/NONE"));  // lists the settled folder
    for (const char* n : {"B1.DAT", "b1.IDX", "zeta.dat", "ALPHA.DAT", "m\xDChle.dat", "C0.jnl", "K.blb"}) {
        const std::optional<ListedName> name = ListedNameOf(base + "/" + n);
        ASSERT_TRUE(name.has_value()) << n;
        EXPECT_FALSE(ListedAsMissing(*name)) << n;
        EXPECT_TRUE(DiskFileExists(base + "/" + n)) << n;
    }
    for (const char* n : {"0.DAT", "B1.BLB", "C.JNL", "ZZ.DAT", "ALPHA", "B"}) {
        const std::optional<ListedName> name = ListedNameOf(base + "/" + n);
        ASSERT_TRUE(name.has_value()) << n;
        EXPECT_TRUE(ListedAsMissing(*name)) << n;
    }
}

// A name told missing keeps that answer only for the listing it came from:
// the same name, asked again after its file came or went and the folder was
// listed anew, gets the new listing's answer, as a name never asked does.
TEST_F(Paths, AMissingNameIsToldAfreshForEachListing) {
    const std::string base = dir / "Kept";
    std::filesystem::create_directories(base);
    Touch(base + "/OTHER.DAT");
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    const std::optional<ListedName> asked = ListedNameOf(base + "/Seldom.RST");
    ASSERT_TRUE(asked.has_value());
    struct Step {
        const char* Name;
        bool Make;  // the file is there for this step
        bool Missing;
    };
    const Step steps[] = {{"never there", false, true},  {"made", true, false},   {"still there", true, false},
                          {"removed", false, true},       {"gone still", false, true}, {"made again", true, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        if (step.Make)
            Touch(base + "/seldom.rst");
        else
            std::filesystem::remove(base + "/seldom.rst");
        ASSERT_EQ(utimensat(AT_FDCWD, base.c_str(), old, 0), 0);
        EXPECT_EQ(DiskFileExists(base + "/SELDOM.RST"), step.Make);  // lists the settled folder
        const std::optional<ListedName> fresh = ListedNameOf(base + "/SELDOM.rst");
        ASSERT_TRUE(fresh.has_value());
        for (int look = 0; look < 2; ++look) {
            EXPECT_EQ(ListedAsMissing(*asked), step.Missing);
            EXPECT_EQ(ListedAsMissing(*fresh), step.Missing);
        }
    }
}

// A file seldom there is told missing by one stat of its folder only while
// the folder's settled listing shows no entry of that name in any case and
// the folder is as it was; anything else is left to a look by the path.
TEST_F(Paths, ASeldomFileIsMissingOnlyWhileItsFolderStaysAsListed) {
    const std::string base = dir / "Daten";
    EXPECT_FALSE(ListedNameOf("Daten/LEFT.RST").has_value());             // relative
    EXPECT_FALSE(ListedNameOf(dir / "DATEN/LEFT.RST").has_value());       // folder only in another case
    EXPECT_FALSE(ListedNameOf(dir / "Nowhere/LEFT.RST").has_value());     // no folder
    EXPECT_FALSE(ListedNameOf(dir / "Daten/Inhalt/LEFT.RST").has_value());  // a file, not a folder
    const std::optional<ListedName> left = ListedNameOf(dir / "Daten/./Sub/../Left.rst.");
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->Folder.Bytes(), base);
    EXPECT_EQ(left->Key, "LEFT.RST");
    const std::optional<ListedName> there = ListedNameOf(dir / "Daten/INHALT");
    ASSERT_TRUE(there.has_value());

    // No listing yet, then a listing of a folder whose time of change is not
    // behind the clock: not told.
    InvalidateDirectoryCache();
    EXPECT_FALSE(ListedAsMissing(*left));
    struct timespec later[2];
    clock_gettime(CLOCK_REALTIME, &later[0]);
    later[0].tv_sec += 10;
    later[1] = later[0];
    ASSERT_EQ(utimensat(AT_FDCWD, base.c_str(), later, 0), 0);
    EXPECT_FALSE(DiskFileExists(dir / "Daten/LEFT.RST"));
    EXPECT_FALSE(ListedAsMissing(*left));

    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, base.c_str(), old, 0), 0);
    EXPECT_FALSE(DiskFileExists(dir / "Daten/LEFT.RST"));  // lists the settled folder
    EXPECT_TRUE(ListedAsMissing(*left));
    EXPECT_TRUE(ListedAsMissing(*left));
    EXPECT_FALSE(ListedAsMissing(*there));  // listed in another case

    // Made behind the cache's back, in another case: seen at once, and also
    // when the folder's time of change is set back to what was listed.
    Touch(dir / "Daten/left.RST");
    EXPECT_FALSE(ListedAsMissing(*left));
    ASSERT_EQ(utimensat(AT_FDCWD, base.c_str(), old, 0), 0);
    EXPECT_FALSE(ListedAsMissing(*left));
    EXPECT_TRUE(DiskFileExists(dir / "Daten/LEFT.RST"));
    EXPECT_FALSE(ListedAsMissing(*left));  // the new listing holds it

    // Gone again and the folder settled anew: missing once more.
    std::filesystem::remove(dir / "Daten/left.RST");
    ASSERT_EQ(utimensat(AT_FDCWD, base.c_str(), old, 0), 0);
    EXPECT_FALSE(DiskFileExists(dir / "Daten/LEFT.RST"));
    EXPECT_TRUE(ListedAsMissing(*left));

    // On a local file system that stamps to the ns, a folder left alone for
    // a little more than two steps of its clock is listed settled already.
    if (SettleTimeOfNative(AsNativePath(base)) >= 0) {
        EXPECT_LT(SettleTimeOfNative(AsNativePath(base)), 50'000'000);
        Touch(dir / "Daten/Other.txt");
        usleep(60'000);
        EXPECT_FALSE(DiskFileExists(dir / "Daten/LEFT.RST"));
        EXPECT_TRUE(ListedAsMissing(*left));
        Touch(dir / "Daten/LEFT.rst");
        EXPECT_FALSE(ListedAsMissing(*left));
        EXPECT_TRUE(DiskFileExists(dir / "Daten/LEFT.RST"));
        std::filesystem::remove(dir / "Daten/LEFT.rst");
    }

    // A new folder under the old name is another folder.
    std::filesystem::rename(base, dir / "Alt");
    EXPECT_FALSE(ListedAsMissing(*left));
    std::filesystem::create_directories(base);
    ASSERT_EQ(utimensat(AT_FDCWD, base.c_str(), old, 0), 0);
    EXPECT_FALSE(ListedAsMissing(*left));
}

// A name told missing stays missing by one stat only while the cache keeps
// the listing it was told from: a listing dropped or read anew, here or on
// another thread, leaves the next look to the cache, with the folder as it
// was throughout.
TEST_F(Paths, AMissingNameFollowsTheCacheWhateverThreadChangesIt) {
    const std::string base = dir / "Daten";
    const std::optional<ListedName> left = ListedNameOf(dir / "Daten/LEFT.RST");
    ASSERT_TRUE(left.has_value());
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, base.c_str(), old, 0), 0);
    struct Step {
        const char* Name;
        std::function<void()> Change;
        bool OnAnotherThread;
        bool Missing;  // what the look after the change tells
    };
    const Step steps[] = {
        {"nothing", [] {}, false, true},
        {"this folder dropped", [&] { InvalidateDirectoryCache(base); }, false, false},
        {"this folder dropped elsewhere", [&] { InvalidateDirectoryCache(base); }, true, false},
        {"all dropped elsewhere", [] { InvalidateDirectoryCache(); }, true, false},
        {"another folder dropped elsewhere", [&] { InvalidateDirectoryCache(dir / "Andere"); }, true, true},
        {"dropped and listed anew elsewhere",
         [&] {
             InvalidateDirectoryCache(base);
             EXPECT_FALSE(DiskFileExists(dir / "Daten/LEFT.RST"));
         },
         true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        EXPECT_FALSE(DiskFileExists(dir / "Daten/LEFT.RST"));  // lists the settled folder
        EXPECT_TRUE(ListedAsMissing(*left));
        EXPECT_TRUE(ListedAsMissing(*left));
        if (step.OnAnotherThread)
            std::thread(step.Change).join();
        else
            step.Change();
        uint64_t listing = 0;
        EXPECT_EQ(ListedAsMissing(*left, &listing), step.Missing);
        EXPECT_EQ(listing != 0, step.Missing);
        EXPECT_EQ(ListedAsMissing(*left), step.Missing);
    }
}

// Within a look scope the folder's state is taken at the first look: later
// looks answer as if made then, until the scope ends, another folder is
// looked at or the listings are dropped.
TEST_F(Paths, LooksWithinAScopeShareTheFolderStateOfTheFirst) {
    const std::string base = dir / "Daten";
    std::filesystem::create_directories(dir / "Andere");
    const std::optional<ListedName> left = ListedNameOf(dir / "Daten/LEFT.RST");
    const std::optional<ListedName> other = ListedNameOf(dir / "Andere/LEFT.RST");
    ASSERT_TRUE(left.has_value());
    ASSERT_TRUE(other.has_value());
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    auto settle = [&] {
        ASSERT_EQ(utimensat(AT_FDCWD, base.c_str(), old, 0), 0);
        EXPECT_FALSE(DiskFileExists(dir / "Daten/LEFT.RST"));  // lists the settled folder
    };
    InvalidateDirectoryCache();
    settle();
    {
        FolderLookScope scope;
        EXPECT_TRUE(ListedAsMissing(*left));
        Touch(dir / "Daten/Left.rst");
        EXPECT_TRUE(ListedAsMissing(*left));  // the first look's state
        {
            FolderLookScope inner;
            EXPECT_TRUE(ListedAsMissing(*left));
        }
        EXPECT_TRUE(ListedAsMissing(*left));  // the outer scope still holds it
    }
    EXPECT_FALSE(ListedAsMissing(*left));  // a look of its own
    // Another folder looked at, or a listing dropped: the next look at the
    // first folder takes its state afresh.
    const std::function<void()> between[] = {
        [&] { EXPECT_FALSE(ListedAsMissing(*other)); },  // never listed
        [&] { InvalidateDirectoryCache(dir / "Andere"); },  // Daten's listing stays
    };
    for (const auto& step : between) {
        std::filesystem::remove(dir / "Daten/Left.rst");
        settle();
        FolderLookScope scope;
        EXPECT_TRUE(ListedAsMissing(*left));
        Touch(dir / "Daten/Left.rst");
        step();
        EXPECT_FALSE(ListedAsMissing(*left));
    }
}

// A name the scope's listing shows missing is told missing from it for the
// rest of the scope, with that listing's number, as the first look would
// have told it; once this thread reads the folder's listing again, looks go
// to the new listing (against the state the scope took).
TEST_F(Paths, ANameMissingFromTheScopesListingStaysMissingUntilTheFolderIsListedAgain) {
    const std::string base = dir / "Daten";
    const std::optional<ListedName> left = ListedNameOf(dir / "Daten/LEFT.RST");
    const std::optional<ListedName> right = ListedNameOf(dir / "Daten/RIGHT.RST");
    ASSERT_TRUE(left.has_value());
    ASSERT_TRUE(right.has_value());
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    InvalidateDirectoryCache();
    ASSERT_EQ(utimensat(AT_FDCWD, base.c_str(), old, 0), 0);
    EXPECT_FALSE(DiskFileExists(dir / "Daten/LEFT.RST"));  // lists the settled folder
    uint64_t listed = 0;
    EXPECT_TRUE(ListedAsMissing(*left, &listed));
    EXPECT_TRUE(ListedAsMissing(*right));
    ASSERT_NE(listed, 0u);
    {
        FolderLookScope scope;
        uint64_t n = 0;
        EXPECT_TRUE(ListedAsMissing(*left, &n));
        EXPECT_EQ(n, listed);
        Touch(dir / "Daten/Right.rst");  // behind the cache's back
        for (const ListedName* name : {&*right, &*left, &*right}) {
            n = 0;
            EXPECT_TRUE(ListedAsMissing(*name, &n)) << name->Key;
            EXPECT_EQ(n, listed) << name->Key;
        }
        // Not in the listing as written: the folder is listed again.
        EXPECT_TRUE(DiskFileExists(dir / "Daten/RIGHT.RST"));
        for (const ListedName* name : {&*right, &*left}) {
            n = 1;
            EXPECT_FALSE(ListedAsMissing(*name, &n)) << name->Key;
            EXPECT_EQ(n, 0u) << name->Key;
        }
    }
    std::filesystem::remove(dir / "Daten/Right.rst");
}

// The state a resolution takes stands in for a later stat only where the
// two must agree: the name there as written and no symbolic link. Links,
// other spellings and missing names are looked at again.
TEST_F(Paths, TheStateOfAResolutionAnswersLikeAStat) {
    const std::string base = dir / "Daten";
    std::filesystem::create_directories(base + "/Ordner");
    Touch(base + "/Nur.txt");
    ASSERT_EQ(chmod((base + "/Nur.txt").c_str(), 0444), 0);
    std::filesystem::create_symlink(base + "/Nur.txt", base + "/Verweis");
    std::filesystem::create_symlink(base + "/Ordner", base + "/OrdnerVerweis");
    std::filesystem::create_symlink(base + "/weg", base + "/Leer");
    struct Case {
        const char* written;
        const char* onDisk;
        bool state;
        int kind;  // 1 file, 0 folder, -1 missing
    } const cases[] = {
        {"Inhalt", "Inhalt", true, 1},       {"INHALT", "Inhalt", false, 1},
        {"Ordner", "Ordner", true, 0},       {"Nur.txt", "Nur.txt", true, 1},
        {"Verweis", "Verweis", false, 1},    {"OrdnerVerweis", "OrdnerVerweis", false, 0},
        {"Leer", "Leer", false, -1},         {"NICHTDA", "NICHTDA", false, -1},
    };
    for (const Case& c : cases) {
        const std::string path = base + "/" + c.written;
        std::optional<struct stat> state;
        bool missing = true;
        const auto native = ResolvePathWithState(path, state, &missing);
        ASSERT_TRUE(native) << c.written;
        EXPECT_EQ(native->Bytes(), base + "/" + c.onDisk) << c.written;
        EXPECT_EQ(state.has_value(), c.state) << c.written;
        // A dangling link is an entry: only a stat finds its target gone.
        EXPECT_EQ(missing, std::string(c.written) == "NICHTDA") << c.written;
        struct stat st;
        if (state) {
            ASSERT_EQ(stat(native->CStr(), &st), 0);
            EXPECT_EQ(state->st_ino, st.st_ino) << c.written;
            EXPECT_EQ(state->st_mode, st.st_mode) << c.written;
        }
        EXPECT_EQ(DiskFileExists(path), c.kind == 1) << c.written;
        EXPECT_EQ(DirectoryExists(path), c.kind == 0) << c.written;
        NativePath resolved;
        const uint32_t flags = GetFileAttributeFlags(path, resolved);
        EXPECT_EQ(flags, GetFileAttributeFlags(AsNativePath(base + "/" + c.onDisk))) << c.written;
        if (c.kind < 0) {
            EXPECT_EQ(flags, INVALID_FILE_ATTRIBUTES) << c.written;
            EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << c.written;
        } else {
            EXPECT_EQ(resolved, *native) << c.written;
        }
    }
    EXPECT_NE(GetFileAttributeFlags(base + "/Verweis") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(GetFileAttributeFlags(base + "/ordner") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // In a folder that is not there the name is no missing entry: the error
    // tells the path.
    std::optional<struct stat> state;
    bool missing = true;
    ASSERT_TRUE(ResolvePathWithState(base + "/Fehlt/Name", state, &missing));
    EXPECT_FALSE(missing);
    EXPECT_FALSE(DiskFileExists(base + "/Fehlt/Name"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A name another process makes in another spelling after a listing was
    // taken is found: the folder's change makes the listing be read again.
    EXPECT_FALSE(DiskFileExists(base + "/SPAETER.TXT"));
    Touch(base + "/spaeter.txt");
    EXPECT_TRUE(DiskFileExists(base + "/SPAETER.TXT"));
    EXPECT_NE(GetFileAttributeFlags(base + "/Spaeter.TXT"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Paths, AnExactSpellingWinsOverOtherCases) {
    Touch(dir / "Daten/abc");
    Touch(dir / "Daten/ABC");
    EXPECT_EQ(ResolvePath("abc", dir / "Daten")->Bytes(), dir / "Daten/abc");
    EXPECT_EQ(ResolvePath("ABC", dir / "Daten")->Bytes(), dir / "Daten/ABC");
}

// The two kinds of path cannot be mixed up: a native path does not turn into
// a system text by itself, so it is never converted a second time.
static_assert(!std::is_convertible_v<NativePath, std::string_view>);
static_assert(!std::is_convertible_v<NativePath, std::string>);
static_assert(!std::is_constructible_v<NativePath, std::string>);

// A folder and a file whose names hold umlauts: the system text (CP1252) is
// converted once; the native path is used as it stands.
TEST_F(Paths, UmlautsAreConvertedOnceAtTheSeam) {
    const std::string geruest = dir / "Ger\xC3\xBC" "stbau";   // "Gerüstbau" on disk
    std::filesystem::create_directories(geruest + "/cd");
    Touch(geruest + "/cd/Pr\xC3\xBC" "fung.htm");
    const std::string system = SystemPath(AsNativePath(geruest)) + "\\CD\\";
    ASSERT_EQ(system, dir.Path() + "/Ger\xFC" "stbau\\CD\\");

    const auto folder = ResolvePath(system);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->Bytes(), geruest + "/cd");
    EXPECT_TRUE(DirectoryExists(*folder));
    const auto file = ResolvePath("PR\xDC" "FUNG.HTM", system);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Bytes(), geruest + "/cd/Pr\xC3\xBC" "fung.htm");
    EXPECT_TRUE(DiskFileExists(*file));
    EXPECT_TRUE(File::Open(*file, Access::Read, Share::Shared));
    EXPECT_TRUE(ReadWholeFile(*file).has_value());
    // The same with a base that is native already.
    const auto again = ResolvePath("pr\xFC" "fung.htm", *folder);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *file);
    EXPECT_FALSE(ResolvePath("..\\..\\x", *folder).has_value()) << "stays inside the native base";
    // What the types prevent: the native bytes taken for a system text name
    // another file ("GerÃ¼stbau"), which is not there.
    EXPECT_FALSE(DiskFileExists(std::string_view(file->Bytes())));

    EXPECT_EQ(folder->Child("Pr\xFC" "fung.htm"), *file);
    EXPECT_EQ(file->Parent(), *folder);
    EXPECT_EQ(AsNativePath("/a").Parent().Bytes(), "/");
    EXPECT_EQ(AsNativePath("/").Child("\\x\\y").Bytes(), "/x/y");
}

TEST(PathForms, SystemAndNativeForms) {
    EXPECT_EQ(SystemPath(AsNativePath("/tmp/\xC3\x9C" "bung")), "/tmp/\xDC" "bung");
    EXPECT_EQ(NativePathOf("/no/such/\xDC").Bytes(), "/no/such/\xC3\x9C");
    EXPECT_TRUE(IsPathDelimiter('\\'));
    EXPECT_TRUE(IsPathDelimiter('/'));
    EXPECT_FALSE(IsPathDelimiter(':'));
}

}  // namespace
