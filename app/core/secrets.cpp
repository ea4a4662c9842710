/*
 * Looks up the key, the passwords and the update account's user in one settings file, with
 * built-in fallbacks. The getters share Read, which builds the file object on each call, so
 * nothing is cached here.
 */
#include "app/core/secrets.h"

#include <cstdlib>

#include "app/core/tambelib.h"
#include "platform/rtl/inifiles.h"

namespace app {

namespace {

// The values the shipped data are made with.
constexpr char DefaultFieldCipherKey[] = "Vd2#Feld$Schl%2004!x";
constexpr char DefaultSessionPassword[] = "Kd2&Tb!7qZ#p";
// sizeof counts the closing zero, hence the minus 1; a default of another length stops the build.
static_assert(sizeof DefaultFieldCipherKey - 1 == 20);
static_assert(sizeof DefaultSessionPassword - 1 == 12);

std::string Read(const char* section, const char* key, const char* defaultValue) {
    const platform::rtl::TMemIniFile file(SecretsFileName());
    std::string value = file.ReadString(section, key, "");
    // An entry that is present but empty counts as missing and gives the default.
    return value.empty() ? std::string(defaultValue) : value;
}

}  // namespace

std::string SecretsFileName() {
    const char* named = std::getenv("VENDARO2_KEYFILE");
    if (named && *named) return named;
    return ExpandPath("%APPL%", "VENDARO2.KEY");
}

std::string FieldCipherKey() { return Read("TWOFISH", "KEY", DefaultFieldCipherKey); }

std::string SessionPassword() { return Read("KORUND", "PASSWORD", DefaultSessionPassword); }

std::string UpdateAccountUser() { return Read("UPDATE", "USER", "anonymous"); }

std::string UpdateAccountPassword() { return Read("UPDATE", "PASSWORD", ""); }

}  // namespace app
