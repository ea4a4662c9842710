#pragma once
// Window handles that other programs of the desktop can reach.
//
// A program publishes a window: it gets a handle number, unique on the
// machine, which the program writes where the other programs look for it
// (the registry store). Behind the number is a Unix-domain socket in the
// user's runtime folder ($XDG_RUNTIME_DIR/vendaro, mode 0700; the private
// temporary folder when there is no runtime folder). Other programs post
// messages to the number (queued for the window), send messages that wait
// for the window procedure's result, and send WM_COPYDATA blocks.
//
// Serving: a program serves what arrives while its Qt event loop runs (once
// InstallQtRemotePump was called, or a QCoreApplication existed when the
// window was published), in ServeRemoteMessages, and while one of its own
// sends waits for its answer, so that a question and its answer can go back
// and forth between two programs.
//
// Messages from other programs are outside input: frames are checked,
// WM_COPYDATA blocks are limited to MaxCopyDataSize and copied with a zero
// byte after their end (cbData does not count it); a connection that stays
// silent is dropped. A handle whose program has gone refuses at once; a
// program that dies while answering ends the waiting send with 0.
//
// Threads: all calls belong to the user-interface thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/window.h"

namespace platform::win {

struct COPYDATASTRUCT {
    uintptr_t dwData = 0;
    uint32_t cbData = 0;
    void* lpData = nullptr;
};

// A handle number of a published window (0: none).
using TRemoteHandle = uint32_t;

inline constexpr uint32_t MaxCopyDataSize = 16u << 20;

// Publishes the window and returns its number (0 when no socket could be
// made). Publishing a window again gives its number again.
TRemoteHandle PublishWindow(HWND hwnd);
// Ends the publication (also done when the program ends).
void UnpublishWindow(HWND hwnd);
// The local window of a number published by this program, or null.
HWND PublishedWindow(TRemoteHandle handle);
TRemoteHandle PublishedHandle(HWND hwnd);

// Queues the message for the window of the number. False when nobody
// serves the number.
bool PostRemoteMessage(TRemoteHandle target, UINT msg, WPARAM wp, LPARAM lp);
// Calls the window procedure of the number and waits for its result,
// serving what is sent to this program meanwhile. 0 with *ok false when
// nobody serves the number, the program dies first or (timeoutMs >= 0) the
// answer does not come in time.
LRESULT SendRemoteMessage(TRemoteHandle target, UINT msg, WPARAM wp, LPARAM lp, bool* ok = nullptr,
                          int timeoutMs = -1);
// WM_COPYDATA with a copy of the block: wParam is the sender's number
// (`from`), lParam a COPYDATASTRUCT in the receiving program.
LRESULT SendRemoteCopyData(TRemoteHandle target, TRemoteHandle from, uintptr_t dwData, const void* data,
                           uint32_t size, bool* ok = nullptr, int timeoutMs = -1);

// Serves what has arrived for this program's published windows, waiting up
// to timeoutMs (0: only what is there; -1: until something came) for the
// first request; posted messages are queued (PumpMessages delivers them),
// sent ones are answered at once. Returns the number of requests served.
int ServeRemoteMessages(int timeoutMs);
// Serves from the Qt event loop of the calling thread (idempotent).
void InstallQtRemotePump();

// The folder of the sockets (native path).
std::string RemoteSocketFolder();

}  // namespace platform::win
