/*
 * Exercises the engine's process-wide start and stop through the globals it fills and clears: the
 * default session, the bitmap pool, the language maps and the file list. These globals outlive a
 * single test, so each test that starts the engine also shuts it down, and the first one asserts
 * that it begins with the engine stopped.
 */
#include "engine/storage/engine.h"

#include <gtest/gtest.h>

#include "engine/storage/bitmaps.h"
#include "engine/storage/errors.h"
#include "engine/storage/filelist.h"
#include "engine/storage/locales.h"

using namespace korund;

TEST(EngineStartup, SessionBeforeStartRaises10758) {
    ASSERT_FALSE(IsEngineInitialized());
    try {
        GetEngineSession();
        // FAIL returns from the test rather than throwing, so the handler below sees only the
        // engine's own error.
        FAIL() << "no error";
    } catch (const EKorundEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 10758);
        EXPECT_EQ(std::string(e.what()), "Korund Engine Error # 10758 The database engine is not initialized");
    }
    EXPECT_EQ(RecordsBitmapPool, nullptr);
    EXPECT_EQ(LanguageCharMaps, nullptr);
    // The locale list exists from the program's start.
    EXPECT_EQ(LocaleList().Count(), 99);
}

TEST(EngineStartup, StartTwiceStopTwice) {
    int created = 0, freed = 0;
    // The hooks capture the local counters by reference, so they must be cleared before the test
    // returns; a later start or stop would otherwise write to dead stack variables.
    SetTokenPoolHooks([&] { ++created; }, [&] { ++freed; });
    InitializeEngine();
    TDataSession* first = GetEngineSession();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->IsServerSide());
    EXPECT_NE(RecordsBitmapPool, nullptr);
    EXPECT_NE(LanguageCharMaps, nullptr);
    EXPECT_NE(FileList, nullptr);
    EXPECT_FALSE(IsWindows95);
    InitializeEngine();
    EXPECT_EQ(GetEngineSession(), first);  // one default session
    EXPECT_EQ(created, 1);

    // Another session may become the current one; the default one is what
    // shutdown frees.
    TDataSession* other = CreateDataSession(false);
    SetEngineSession(other);
    EXPECT_EQ(GetEngineSession(), other);

    ShutdownEngine();
    ShutdownEngine();
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(IsEngineInitialized());
    EXPECT_THROW(GetEngineSession(), EKorundEngineError);
    EXPECT_EQ(RecordsBitmapPool, nullptr);
    EXPECT_EQ(LanguageCharMaps, nullptr);
    EXPECT_EQ(FileList, nullptr);
    // The session made here survives both shutdowns and is freed by the test; the call also nulls
    // the pointer passed to it.
    FreeDataSession(other);
    EXPECT_EQ(other, nullptr);
    SetTokenPoolHooks(nullptr, nullptr);
}

TEST(EngineStartup, RestartDropsInMemoryFiles) {
    InitializeEngine();
    TAbstractFile* file = nullptr;
    int32_t handle = FileList->CreateFile("MEMTABLE.DAT", true, false, &file);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(FileList->CloseFile(file, true, handle), 0);
    EXPECT_TRUE(FileList->FileExists("MEMTABLE.DAT", true));  // kept while closed
    // Pooled services are fresh after a restart too.
    auto b = AllocRecordsBitmap();
    b->SetSize(77);
    ReleaseRecordsBitmap(b);
    // The released bitmap is what the pool counts, so 1 here and 0 after the restart shows a new,
    // empty pool.
    EXPECT_EQ(RecordsBitmapPool->Count(), 1u);
    ShutdownEngine();
    InitializeEngine();
    EXPECT_FALSE(FileList->FileExists("MEMTABLE.DAT", true));
    EXPECT_EQ(RecordsBitmapPool->Count(), 0u);
    EXPECT_EQ(LanguageCharMaps->Count(), 0);
    ShutdownEngine();
}

TEST(EngineStartup, RandomStaysInRange) {
    // The bound is exclusive: 10 gives 0 to 9 and 1 leaves only 0. A bound of 0 has no value below
    // it and yields 0.
    EXPECT_EQ(EngineRandom(0), 0u);
    EXPECT_EQ(EngineRandom(1), 0u);
    for (int i = 0; i < 1000; ++i) EXPECT_LT(EngineRandom(10), 10u);
}
