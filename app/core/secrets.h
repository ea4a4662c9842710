#pragma once
// The data module's two secrets are settings, not texts of the program: the
// field cipher's key (20 characters) and the engine session's password for
// encrypted tables (12 characters). Existing data are readable only with the
// values they were written with, so both default to the values the data were
// made with.
//
// The same file holds the account of the version check's update download.
//
// They are read from a settings file of their own, never from VENDARO2.SET or
// VENDARO2.INI and never from the maker's registry key, which the diagnosis
// window shows and mails: the file named by $VENDARO2_KEYFILE, else
// "VENDARO2.KEY" in the program folder; section [TWOFISH] key KEY and
// section [KORUND] key PASSWORD. A missing file or value gives the default.
// Neither value is ever logged or shown.
#include <string>

namespace app {

std::string FieldCipherKey();
std::string SessionPassword();
// The account of the update download: section [UPDATE] keys USER (default
// "anonymous") and PASSWORD (default empty).
std::string UpdateAccountUser();
std::string UpdateAccountPassword();
// The file the two values are read from.
std::string SecretsFileName();

}  // namespace app
