/*
 * Opens Word templates as filled copies and trades main-window handles with a second program
 * through the registry. A handle read from the registry counts only when a message can be posted
 * to it, so a number left by an ended program is taken as 0. Registry exceptions end here
 * silently, while a failed start of the word processor ends in a message box.
 */
#include "app/core/globlib.h"

#include <sys/stat.h>

#include "app/core/einstellungen.h"
#include "app/core/tambelib.h"
#include "app/core/wordtemplate.h"
#include "platform/os/paths.h"
#include "platform/rtl/registry.h"
#include "platform/win/prompt.h"
#include "platform/win/publishedwindow.h"

namespace app {

int32_t LumetraHandle = 0;

namespace {

using platform::rtl::TRegistryIniFile;
using platform::win::MessageDlg;
using platform::win::TMsgDlgType;

bool IsRegularFile(const std::string& native) {
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A missing value and a failing registry access both give 0, so callers treat them alike as "no
// program there".
int32_t ReadHandle(const char* section) {
    try {
        return TRegistryIniFile(MakerKey).ReadInteger(section, "Handle", 0);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

void OpenWordTemplate(const std::string& file, const std::string& text, int field) {
    // A path that cannot be resolved and one that names a folder end in the same box, before the
    // wait display appears.
    const std::optional<platform::os::NativePath> native = platform::os::ResolvePath(file);
    if (!native || !IsRegularFile(native->Bytes())) {
        MessageDlg("Datei: " + file + " nicht gefunden!", TMsgDlgType::mtError, platform::win::mbOK);
        return;
    }
    ShowWaitForWord();
    try {
        // The word processor is started with the copy's path, so when the filling throws, nothing
        // is started.
        const std::string copy = CreateFilledCopy(native->Bytes(), field, text);
        StartWordProcessor(copy);
    } catch (const std::exception& e) {
        MessageDlg(std::string("Microsoft Word konnte nicht gestartet werden!\r\n\r\n") + e.what(),
                   TMsgDlgType::mtError, platform::win::mbOK);
    }
}

void WriteProgramHandle(int32_t handle) {
    try {
        TRegistryIniFile reg(MakerKey);
        // ProgDir still holds the macro, which a reader in another program could not resolve.
        reg.WriteString(ProgramSection, "EXEPath", ExpandPath(KV_Einstellungen().ProgDir, ""));
        reg.WriteInteger(ProgramSection, "Handle", handle);
    } catch (const std::exception&) {
        // The registry operations report nothing.
    }
}

bool HandleIsServed(int32_t handle) {
    // WM_NULL does nothing in the receiving window; the post only asks
    // whether anybody listens behind the number.
    return handle != 0 &&
           platform::win::PostRemoteMessage(static_cast<platform::win::TRemoteHandle>(handle),
                                            platform::win::WM_NULL, 0, 0);
}

int32_t ReadLumetraHandle() {
    const int32_t handle = ReadHandle(LumetraSection);
    // Only the variable is set to 0; the registry entry belongs to the other program and stays.
    LumetraHandle = HandleIsServed(handle) ? handle : 0;
    return LumetraHandle;
}

void ClearStaleProgramHandle() {
    const int32_t handle = ReadHandle(ProgramSection);
    if (handle == 0 || HandleIsServed(handle)) return;
    try {
        TRegistryIniFile(MakerKey).WriteInteger(ProgramSection, "Handle", 0);
    } catch (const std::exception&) {
    }
}

}  // namespace app
