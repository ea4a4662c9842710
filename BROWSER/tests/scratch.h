#pragma once
// A fresh folder under the private temporary folder for one test, removed
// again afterwards, with helpers to write files into it.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "BROWSER/folders.h"
#include "BROWSER/unpack.h"
#include "platform/os/tempdir.h"

namespace browser::testing {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string tmp = platform::os::GetTempDirectoryName();
        char name[] = "browsertestXXXXXX";
        path_ = std::filesystem::path(tmp) / name;
        std::string templ = path_.string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
        path_ = templ;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string Native() const { return path_.string(); }
    std::string Sub(std::string_view rel) const { return (path_ / std::string(rel)).string(); }
    void Write(std::string_view rel, std::string_view content) const {
        std::filesystem::path p = path_ / std::string(rel);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream f(p, std::ios::binary);
        f.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    void MakeFolder(std::string_view rel) const { std::filesystem::create_directories(path_ / std::string(rel)); }

private:
    std::filesystem::path path_;
};

// Sets the data folder (and optionally the update folder) to folders of the
// scratch folder and makes the data folder current.
inline void UseFolders(const ScratchFolder& scratch, std::string_view data, std::string_view update = {}) {
    ResetFoldersForTest();
    ResetUnpackState();
    scratch.MakeFolder(data);
    Folders().DataFolder = CanonicalFolder(scratch.Sub(data));
    if (!update.empty()) {
        scratch.MakeFolder(update);
        Folders().UpdateFolder = CanonicalFolder(scratch.Sub(update));
    }
    DataFolderCurrent();
}

}  // namespace browser::testing
