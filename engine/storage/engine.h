#pragma once
// Engine start-up and shutdown. InitializeEngine creates the shared services
// of the base layer (the expression node pool of the expression layer, the
// record-bitmap pool, the character-map cache and the file list) and the
// engine's default session; ShutdownEngine undoes it.
//
// What the engine needs before any call (the last-error lock, the locale
// list, the random generator) exists from the program's start.
#include <cstdint>
#include <functional>

#include "engine/storage/session.h"

namespace korund {

// The engine's current session. GetEngineSession raises 10758 "The database
// engine is not initialized" before InitializeEngine and after ShutdownEngine.
extern TDataSession* EngineSession;
// True on the old Windows 9x family only, so never here.
extern bool IsWindows95;

bool IsEngineInitialized();
// Nothing when initialised; else sets the flag, runs InitEngineBase and
// creates the default session (a client session).
void InitializeEngine();
// When initialised: frees the default session, runs DoneEngineBase and
// clears the flag. A later InitializeEngine starts afresh.
void ShutdownEngine();
TDataSession* GetEngineSession();
// Makes the session the engine's current one (nothing is freed).
void SetEngineSession(TDataSession* session);

TDataSession* CreateDataSession(bool serverSide);
void FreeDataSession(TDataSession*& session);

// Creates the token pool, the record-bitmap pool, the character-map cache
// and the file list, in this order.
void InitEngineBase();
// Frees the file list (and with it every in-memory file), the character-map
// cache, the record-bitmap pool and the token pool, in this order.
void DoneEngineBase();

// The expression layer's node pool lives above this layer: it installs what
// start-up and shutdown do with it. Either may be empty.
void SetTokenPoolHooks(std::function<void()> create, std::function<void()> free);

// An empty procedure, handed to the socket layer before a remote connect.
void NoOpCallback();

// The process's random generator, seeded from the clock at start: a value in
// 0..range-1 (0 for a range of 0). Used for the retry waits of table locks.
uint32_t EngineRandom(uint32_t range);

}  // namespace korund
