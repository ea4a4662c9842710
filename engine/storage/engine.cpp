/*
 * Brings the engine's shared services and default session up and down, and holds the
 * current-session pointer, the token pool hooks and the random generator. InitializeEngine sets
 * the flag, builds the base services and then the session; ShutdownEngine takes them apart in
 * reverse. The flag and session pointers have no lock, so start-up and shutdown must not overlap
 * with each other or with use of the session.
 */
#include "engine/storage/engine.h"

#include <chrono>
#include <mutex>
#include <random>

#include "engine/storage/bitmaps.h"
#include "engine/storage/errors.h"
#include "engine/storage/filelist.h"
#include "engine/storage/locales.h"
#include "platform/os/sysinfo.h"

namespace korund {

TDataSession* EngineSession = nullptr;
bool IsWindows95 = false;

namespace {

bool EngineInitialized = false;
// The default session InitializeEngine made (SetEngineSession may install
// another one as the current session; only this one is freed at shutdown).
TDataSession* DefaultEngineSession = nullptr;

struct TokenPoolHooks {
    std::mutex lock;
    std::function<void()> create;
    std::function<void()> free;
};
// Built on first use, so hooks can be installed even during another unit's static initialisation.
TokenPoolHooks& Hooks() {
    static TokenPoolHooks hooks;
    return hooks;
}

struct EngineRandomGenerator {
    std::mutex lock;
    std::mt19937 generator{static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
};
EngineRandomGenerator& Random() {
    static EngineRandomGenerator random;
    return random;
}

// Things that exist from the program's start: the locale list and the random
// seed (the last-error lock is the error unit's own).
[[maybe_unused]] const bool UnitStarted = [] {
    (void)LocaleList();
    (void)Random();
    return true;
}();

// Copies the hook under the lock and calls it after release, so a hook may itself call
// SetTokenPoolHooks without deadlocking.
void RunHook(std::function<void()> TokenPoolHooks::*which) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(Hooks().lock);
        hook = Hooks().*which;
    }
    if (hook) hook();
}

}  // namespace

bool IsEngineInitialized() { return EngineInitialized; }

void InitEngineBase() {
    platform::os::OSVersion v = platform::os::GetOSVersion();
    IsWindows95 = v.major == 4 && v.minor == 0 && platform::os::GetOSPlatformId() == 1;
    RunHook(&TokenPoolHooks::create);
    // The null checks keep an existing pool or cache instead of replacing it.
    if (!RecordsBitmapPool) RecordsBitmapPool = new TRecordsBitmapStack();
    if (!LanguageCharMaps) LanguageCharMaps = new TLanguageCharMapsList();
    CreateFileList();
}

void DoneEngineBase() {
    FreeFileList();
    delete LanguageCharMaps;
    // Nulled so that the next InitEngineBase makes a new one.
    LanguageCharMaps = nullptr;
    delete RecordsBitmapPool;
    RecordsBitmapPool = nullptr;
    RunHook(&TokenPoolHooks::free);
}

void InitializeEngine() {
    if (EngineInitialized) return;
    // Set before the work, so a nested call during start-up returns at once.
    EngineInitialized = true;
    InitEngineBase();
    DefaultEngineSession = CreateDataSession(false);
    EngineSession = DefaultEngineSession;
}

void ShutdownEngine() {
    if (!EngineInitialized) return;
    FreeDataSession(DefaultEngineSession);
    // Cleared even when SetEngineSession installed another session; that one is not freed here and
    // stays its owner's.
    EngineSession = nullptr;
    DoneEngineBase();
    EngineInitialized = false;
}

TDataSession* GetEngineSession() {
    if (!EngineInitialized || !EngineSession) RaiseError(KORUND_NOTINITIALIZED);
    return EngineSession;
}

void SetEngineSession(TDataSession* session) { EngineSession = session; }

TDataSession* CreateDataSession(bool serverSide) { return new TDataSession(serverSide); }

void FreeDataSession(TDataSession*& session) {
    delete session;
    session = nullptr;
}

// Install the hooks before InitializeEngine: later ones miss the create call, though their free
// still runs at shutdown.
void SetTokenPoolHooks(std::function<void()> create, std::function<void()> free) {
    std::lock_guard<std::mutex> guard(Hooks().lock);
    Hooks().create = std::move(create);
    Hooks().free = std::move(free);
}

void NoOpCallback() {}

uint32_t EngineRandom(uint32_t range) {
    // Without this, range - 1 would wrap to the largest uint32_t.
    if (range == 0) return 0;
    std::lock_guard<std::mutex> guard(Random().lock);
    return std::uniform_int_distribution<uint32_t>(0, range - 1)(Random().generator);
}

}  // namespace korund
