#pragma once
// A recorder window over a fresh program folder: cfg.ini with the defaults (automatic start
// off unless a test changes it), messages captured instead of shown in modal boxes.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QMenu>
#include <QString>

#include "core/settings/profile_file.h"
#include "core/settings/recorder_settings.h"
#include "recorder/main_window.h"
#include "tests/gui/fake_mixer.h"
#include "tests/support/test_support.h"

namespace zvt::test {

struct ShownMessage {
    MessageKind kind;
    QString caption;
    QString text;
};

struct SettingChange {
    std::string section, key, value;
};

class RecorderWindowTest : public ::testing::Test {
  protected:
    void writeSettings(const std::vector<SettingChange>& changes = {}) {
        writeDefaultSettings(home.path);
        ProfileFile cfg(home / "cfg.ini");
        cfg.writeString("Geral", "AutoGravar", "N");
        for (const SettingChange& c : changes) cfg.writeString(c.section, c.key, c.value);
        cfg.save();
    }

    // Writes the default settings first unless a test has written its own.
    FrmGravar& openWindow(std::unique_ptr<CaptureBackend> backend = nullptr) {
        if (!std::filesystem::exists(home / "cfg.ini")) writeSettings();
        ::setenv("ZVT_HOME", home.path.c_str(), 1);
        RecorderWindowOptions options;
        options.programFolder = home.path;
        options.backend = std::move(backend);
        // No test drives a real card: the machine's own mixer (if any) stays out of the tests.
        options.mixer = mixer ? std::move(mixer) : std::make_unique<FakeMixer>();
        options.askText = askText;
        options.languageFile = languageFile;
        options.showMessage = [this](MessageKind kind, const QString& caption,
                                     const QString& text) {
            messages.push_back({kind, caption, text});
        };
        window = std::make_unique<FrmGravar>(std::move(options));
        return *window;
    }

    template <typename T = QWidget>
    T* child(const char* name) const {
        auto* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    std::filesystem::path stationFolder() const { return home / "Audios" / "Emissora1"; }

    // File names in station 1's folder.
    std::vector<std::string> stationFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(stationFolder())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TempDir home;
    std::unique_ptr<Mixer> mixer;        // the cards' mixer when no sound server runs; null: a fake
    TextPrompt askText;                  // the rename prompt; empty: a modal box
    std::filesystem::path languageFile;  // empty: the program's own
    std::vector<ShownMessage> messages;
    std::unique_ptr<FrmGravar> window;  // closed before the folder goes
};

}  // namespace zvt::test
