#pragma once
// A scratch reference CD and ravendo's main window on it, headless, with
// the real html library: the derived fixture writes its files into the data
// folder and the program folder; settings stay in memory, message boxes are
// answered and recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "memini.h"
#include "platform/win/prompt.h"
#include "ravendo/hauptfenster.h"
#include "ravendo/seite.h"
#include "ravendo/verteiler.h"
#include "ravendo/zustand.h"

namespace ravendo::testing {

namespace fs = std::filesystem;

inline void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class FensterFixture : public ::testing::Test {
protected:
    // The files of the scratch CD besides its marker file and masks.
    virtual void Dateien(const fs::path& daten, const fs::path& programm) = 0;

    void SetUp() override {
        root_ = fs::temp_directory_path() / ("ravendo_fenster_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        const fs::path prog = root_ / "prog";
        const fs::path d = prog / "daten";
        Write(d / "RVD-3", "x");
        for (const char* m : {"m1", "inhalt", "uvv_serv", "uvv_baus", "uvv_fach", "uvv_plan", "uvv_gese"})
            Write(d / "mask" / (std::string(m) + ".qd6"), "{m}|ENDE|\r\n");
        Dateien(d, prog);
        ResetForTest();
        ResetSeiteForTest();
        ResetVerteilerForTest();
        R().ini = &ini_;
        ReadIni1(prog.string(), 640);
        for (char& c : R().szProgDir)
            if (c == '/') c = '\\';
        ASSERT_TRUE(KlassenRegistrieren());
        prompt_ = std::make_unique<platform::win::TPromptScope>(answers_);
        main_ = w::CreateWindow("uvv_main", "ravendo", w::WS_OVERLAPPED | w::WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(main_, nullptr);
        w::SendMessage(main_, w::WM_SIZE, 0, w::MAKELPARAM(640, 480));
    }
    void TearDown() override {
        if (w::IsWindow(main_)) w::DestroyWindow(main_);
        R().ini = nullptr;
        prompt_.reset();
        Dialoge() = TDialoge{};
        fs::remove_all(root_);
    }

    fs::path root_;
    MemIni ini_;
    platform::win::TScriptedPrompt answers_;
    std::unique_ptr<platform::win::TPromptScope> prompt_;
    w::HWND main_ = nullptr;
};

}  // namespace ravendo::testing
