#pragma once
// PConfig, the settings panel laid over the main window's display area: the global settings
// (format, retention, segment length, automatic recording, priority, station count, language)
// and one station at a time (name, folder, card, input, channel, backup copy), saved together
// by "Gravar". It loads its fields from the recorder's start-up settings, checks typed numbers
// before anything is written, and applies the saved station at once where it is not recording.
// On the mixer side it drives the MixerBinding: the card list releases it, station selection
// and saving bind it, and the knobs and "Desativar retorno" act on the bound card.

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "recorder/messages.h"

class QCheckBox;
class QComboBox;
class QDial;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace zvt {

class FormatPanel;
class MixerBinding;
class MixerError;
class RecorderController;
class UpDownButtons;

// Asks the operator for a line of text; returns the answer, or `text` unchanged when cancelled.
using TextPrompt =
    std::function<QString(const QString& title, const QString& label, const QString& text)>;
TextPrompt modalTextPrompt(QWidget* parent);

class SettingsPanel : public QWidget {
    Q_OBJECT

  public:
    // `mixer` is null where a sound server manages the cards' mixers: the in-program mixer
    // controls (PControles) are then hidden and "Definir Controles" opens the desktop's sound
    // settings instead.
    SettingsPanel(RecorderController& controller, MixerBinding* mixer, MessagePresenter message,
                  TextPrompt askText, QWidget* parent);

    // After the settings have been loaded: the card list, the station list, the station count
    // and the priority box.
    void fillStartupValues();
    // Opening: the format, the current station's values and the start-up global values.
    void loadFields();
    // The two arrangements: with the mixer controls, or without them (sound server).
    void arrange(bool mixerControlsShown);
    void scrollToTop();
    void hideFormats();

    // "Gravar": check, write cfg.ini, then apply (or announce that a restart is needed).
    void save();
    // A station count different from the running one has been saved: nothing more is applied
    // until the program restarts.
    bool restartPending() const { return restartPending_; }

    // The language list (CBIdiomas), filled at start-up from the recorder's language file; each
    // entry carries its LCID as item data. Picking an entry switches the window's language
    // (translation::followLanguageList).
    QComboBox* languageList() const { return languages_; }

  signals:
    void closeRequested();           // "Voltar"
    void stationShown(int station);  // after a rename: the station switch and its name follow
    void updateCheckRequested();     // "Verificar Atualizações"

  private:
    void build();
    void selectStation(int index);  // CBEmissoraSelect
    void cardChosen();              // CBPlacasChange
    void bindMixer(int placa);      // PlacaDevice := card of Placa; PlacaDeviceChange
    void applyStationSettings();
    void renameStation();  // SpeedButton2
    void browseFolder(QLineEdit* edit, bool guarded);
    void openSoundSettings();  // BDefinirControles
    void showMixerState();
    // A knob or the mute box acting on the bound card; a MixerError releases the binding.
    void driveMixer(const std::function<void(MixerBinding&)>& call);
    void mixerFailed(const MixerError& e);  // logged and shown
    bool refuseWhileRecording();            // true (after the message) when recording
    void message(MessageKind kind, const QString& text);

    RecorderController& controller_;
    MixerBinding* mixer_;
    MessagePresenter message_;
    TextPrompt askText_;
    bool restartPending_ = false;

    QScrollArea* scroll_ = nullptr;  // FundoConfig
    QWidget* content_ = nullptr;
    QLineEdit* stations_ = nullptr;  // EdEmissoras
    UpDownButtons* stationsUpDown_ = nullptr;
    QComboBox* format_ = nullptr;  // CBFormato
    QLineEdit* days_ = nullptr;    // DiasGravar
    QCheckBox* autoRecord_ = nullptr;
    QLineEdit* minutes_ = nullptr;  // TempoGravar
    QGroupBox* stationGroup_ = nullptr;
    QComboBox* station_ = nullptr;          // CBEmissora
    QLineEdit* local_ = nullptr;            // EdLocal
    QComboBox* channel_ = nullptr;          // CBCanal
    QPushButton* soundSettings_ = nullptr;  // BDefinirControles
    QWidget* mixerControls_ = nullptr;      // PControles
    QComboBox* cards_ = nullptr;            // CBPlacas
    QComboBox* input_ = nullptr;            // CBControle
    QDial* recordLevel_ = nullptr;          // VolumeRec
    QDial* monitorLevel_ = nullptr;         // VolumePlay
    QCheckBox* monitorMuted_ = nullptr;     // CBLineIn
    QCheckBox* priority_ = nullptr;         // CBPrioridade
    QGroupBox* backupGroup_ = nullptr;
    QCheckBox* backup_ = nullptr;        // CBCopia
    QLineEdit* backupFolder_ = nullptr;  // EdLocalCopia
    QToolButton* backupBrowse_ = nullptr;
    QGroupBox* languageGroup_ = nullptr;
    QComboBox* languages_ = nullptr;  // CBIdiomas
    QPushButton* updateCheck_ = nullptr;
    QLabel* stopFirst_ = nullptr;
    QLabel* restartNeeded_ = nullptr;
    QLabel* renameTitle_ = nullptr;
    QLabel* renameLabel_ = nullptr;
    FormatPanel* formats_ = nullptr;
};

}  // namespace zvt
