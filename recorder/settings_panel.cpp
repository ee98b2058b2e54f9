/*
 * Builds and runs the settings panel that takes the place of the window's displays. It is a
 * scrolled column of groups for station count, format, recording time, one station's card, folder,
 * input and channel, the card's mixer knobs, backup copy, language and the update check. Values
 * come from the RecorderController's settings and go back through savePanelValues on save and
 * through the controller's station calls. Knobs act on the card at once through an optional
 * MixerBinding; when it is null the mixer controls are hidden and the groups below packed up.
 * selectStation, save, applyStationSettings and renameStation keep the station combo, the
 * controller's current station and the bound mixer in step. Messages go through the injected
 * presenter, most texts read from hidden labels when shown.
 */
#include "recorder/settings_panel.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "core/archive/format_catalogue.h"
#include "core/audio/mixer.h"
#include "core/platform/log.h"
#include "core/platform/priority.h"
#include "core/recorder/recorder_controller.h"
#include "core/settings/panel_settings.h"
#include "recorder/format_panel.h"
#include "recorder/titles.h"

namespace zvt {

namespace {

// Fixed panel size: the scroll area shows 166 of the 216 pixels, between the 20-pixel title and
// the save and back buttons at 190 (216 − 26).
constexpr int kPanelWidth = 265;
constexpr int kPanelHeight = 216;
constexpr int kScrollHeight = 166;
// One arrow click on the scroll bar moves the content 5 pixels; with the mixer range of 720 the
// bar runs from 0 to 554 (720 − 166).
constexpr int kScrollStep = 5;
constexpr int kGroupWidth = 240;

// Group tops and heights of the two arrangements: with the mixer controls, and without them.
struct Arrangement {
    // With the mixer the station group runs from 243 to 535 (243 + 292), backup 544 to 620,
    // language 630 to 680, the update button 688 to 714, and range is the content height. Without
    // it the station group shrinks by 146, the groups below move up by 144 and the content shrinks
    // by 146.
    int stationHeight, backupTop, languageTop, updateTop, range;
};
constexpr Arrangement kWithMixer{292, 544, 630, 688, 720};
constexpr Arrangement kWithoutMixer{146, 400, 486, 544, 574};

// QString::fromStdString decodes the bytes as UTF-8.
QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// A string_view need not end in a null character, so its size is passed explicitly.
QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <typename Widget>
Widget* named(Widget* widget, const char* objectName) {
    widget->setObjectName(QString::fromLatin1(objectName));
    return widget;
}

QLabel* caption(QWidget* parent, const char* objectName, const QString& text, QRect where) {
    auto* label = named(new QLabel(text, parent), objectName);
    label->setGeometry(where);
    return label;
}

// The item at `index` of a combo, or no selection when the index is not in the list.
void selectItem(QComboBox* combo, std::optional<int> index) {
    // Example: index 5 in a three-item combo, or no index at all, clears the selection to -1
    // instead of keeping the previous item.
    combo->setCurrentIndex(index && *index >= 0 && *index < combo->count() ? *index : -1);
}

}  // namespace

// The spinner of an edit (UpDown1, UpDown2, UpEmissoras): its arrows move a position between
// `min` and `max` and show it in the edit; the edit also takes typed text. A guard may refuse a
// click, which is then abandoned.
class UpDownButtons : public QWidget {
  public:
    // The start position is shown as given, without clamping; the two arrow buttons share a 16×22
    // area, 11 pixels each.
    UpDownButtons(QLineEdit* edit, int min, int max, int start, QWidget* parent)
        : QWidget(parent), edit_(edit), min_(min), max_(max), position_(start) {
        auto* up = named(new QToolButton(this), "Up");
        up->setArrowType(Qt::UpArrow);
        up->setGeometry(0, 0, 16, 11);
        auto* down = named(new QToolButton(this), "Down");
        down->setArrowType(Qt::DownArrow);
        down->setGeometry(0, 11, 16, 11);
        connect(up, &QToolButton::clicked, this, [this] { step(1); });
        connect(down, &QToolButton::clicked, this, [this] { step(-1); });
        edit_->setText(QString::number(position_));
    }

    // The guard runs before each click; if it returns false the click leaves both the edit and the
    // position untouched.
    void setGuard(std::function<bool()> allowed) { allowed_ = std::move(allowed); }
    void setPosition(int position) {
        // Example with range 10..60: 75 shows 60 and 3 shows 10.
        position_ = std::clamp(position, min_, max_);
        edit_->setText(QString::number(position_));
    }

  private:
    void step(int by) {
        if (allowed_ && !allowed_()) return;
        // A typed number moves the spinner to it first, as far as the range allows.
        if (std::optional<int> typed = parseInteger(edit_->text().toStdString()))
            position_ = std::clamp(*typed, min_, max_);
        setPosition(position_ + by);
    }

    QLineEdit* edit_;
    int min_, max_, position_;
    std::function<bool()> allowed_;
};

// On cancel the prompt returns the text it was given, so the caller gets the unchanged name rather
// than an empty one.
TextPrompt modalTextPrompt(QWidget* parent) {
    return [parent](const QString& title, const QString& label, const QString& text) {
        bool ok = false;
        QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
        return ok ? answer : text;
    };
}

SettingsPanel::SettingsPanel(RecorderController& controller, MixerBinding* mixer,
                             MessagePresenter message, TextPrompt askText, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      mixer_(mixer),
      message_(std::move(message)),
      askText_(std::move(askText)) {
    // The style sheet selects the panel by this name.
    setObjectName(QStringLiteral("PConfig"));
    setAttribute(Qt::WA_StyledBackground);
    resize(kPanelWidth, kPanelHeight);
    build();
    // Without a mixer binding the mixer controls start hidden and the groups below them packed up.
    arrange(mixer_ != nullptr);
    // Created hidden; the window decides when the panel replaces the displays.
    hide();
}

void SettingsPanel::build() {
    setStyleSheet(
        QStringLiteral("QWidget#PConfig, QWidget#FundoConfigContent { background: black; }"
                       "QScrollArea#FundoConfig { background: black; border: 0; }"
                       "QGroupBox { color: #cfd8e3; border: 1px solid #3a4350; margin-top: 8px; }"
                       "QGroupBox::title { subcontrol-origin: margin; left: 6px; }"
                       "QLabel, QCheckBox { color: #cfd8e3; font-size: 11px; }"));

    auto* title = named(new QLabel(QStringLiteral("Configurações"), this), "lblConfiguracoes");
    title->setGeometry(6, 2, 200, 18);

    scroll_ = named(new QScrollArea(this), "FundoConfig");
    scroll_->setGeometry(0, 20, kPanelWidth, kScrollHeight);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->verticalScrollBar()->setSingleStep(kScrollStep);
    content_ = named(new QWidget, "FundoConfigContent");
    content_->setAttribute(Qt::WA_StyledBackground);
    // Sized here for the taller arrangement; arrange() sets the height that actually applies.
    content_->resize(kPanelWidth - 16, kWithMixer.range);
    scroll_->setWidget(content_);

    auto* save = named(new QPushButton(QStringLiteral("Gravar"), this), "BGravaConfig");
    save->setGeometry(100, kPanelHeight - 26, 76, 22);
    auto* back = named(new QPushButton(QStringLiteral("Voltar"), this), "BVoltarConfig");
    back->setGeometry(182, kPanelHeight - 26, 76, 22);
    connect(save, &QPushButton::clicked, this, &SettingsPanel::save);
    connect(back, &QPushButton::clicked, this, &SettingsPanel::closeRequested);

    // Station count.
    auto* countGroup = named(new QGroupBox(content_), "GroupEmissoras");
    countGroup->setGeometry(4, 6, kGroupWidth, 40);
    caption(countGroup, "LabelEmissoras", QStringLiteral("Nº de Emissoras:"), {8, 14, 110, 18});
    stations_ = named(new QLineEdit(countGroup), "EdEmissoras");
    stations_->setGeometry(120, 12, 40, 22);
    // The station count spinner starts at 1; fillStartupValues moves it to the stored count.
    stationsUpDown_ = named(new UpDownButtons(stations_, kMinStations, kMaxStations, 1, countGroup),
                            "UpEmissoras");
    stationsUpDown_->setGeometry(162, 12, 16, 22);

    // Format.
    auto* formatGroup = named(new QGroupBox(QStringLiteral("Formato: "), content_), "GroupFormato");
    formatGroup->setGeometry(4, 56, kGroupWidth, 86);
    format_ = named(new QComboBox(formatGroup), "CBFormato");
    for (const FormatEntry& entry : kFormatCatalogue) format_->addItem(fromView(entry.item));
    format_->setGeometry(8, 20, 150, 22);
    auto* tips =
        named(new QPushButton(QStringLiteral("Dicas de Formato"), formatGroup), "SpeedButton1");
    tips->setGeometry(8, 50, 150, 24);

    // Recording time.
    auto* timeGroup =
        named(new QGroupBox(QStringLiteral("Tempo de Gravação: "), content_), "GroupTempo");
    timeGroup->setGeometry(4, 152, kGroupWidth, 84);
    days_ = named(new QLineEdit(timeGroup), "DiasGravar");
    days_->setGeometry(8, 20, 40, 22);
    // Days run from 0 to 100 starting at 30, minutes from 10 to 60 starting at 10. Only the
    // minutes and station count spinners get the recording guard below; days can be stepped while
    // recording.
    auto* daysUpDown = named(new UpDownButtons(days_, 0, 100, 30, timeGroup), "UpDown1");
    daysUpDown->setGeometry(50, 20, 16, 22);
    caption(timeGroup, "LabelDias", QStringLiteral("Dias"), {70, 22, 40, 18});
    autoRecord_ = named(new QCheckBox(QStringLiteral("Auto-Gravar"), timeGroup), "CBGravar");
    autoRecord_->setGeometry(120, 20, 110, 22);
    caption(timeGroup, "LabelGerar", QStringLiteral("Gerar arquivos de"), {8, 52, 110, 18});
    minutes_ = named(new QLineEdit(timeGroup), "TempoGravar");
    minutes_->setGeometry(120, 50, 40, 22);
    auto* minutesUpDown = named(new UpDownButtons(minutes_, 10, 60, 10, timeGroup), "UpDown2");
    minutesUpDown->setGeometry(162, 50, 16, 22);
    caption(timeGroup, "LabelMin", QStringLiteral("Min."), {182, 52, 40, 18});
    minutesUpDown->setGuard([this] { return !refuseWhileRecording(); });
    stationsUpDown_->setGuard([this] { return !refuseWhileRecording(); });

    // One station.
    stationGroup_ = named(new QGroupBox(QStringLiteral("Personalizar Emissora: "), content_),
                          "GroupPersonalizar");
    // The height is that of the mixer arrangement until arrange() runs.
    stationGroup_->setGeometry(4, 243, kGroupWidth, kWithMixer.stationHeight);
    caption(stationGroup_, "LabelEmissora", QStringLiteral("Emissora:"), {8, 22, 60, 18});
    station_ = named(new QComboBox(stationGroup_), "CBEmissora");
    station_->setGeometry(70, 20, 130, 22);
    auto* rename = named(new QToolButton(stationGroup_), "SpeedButton2");
    rename->setText(QStringLiteral("..."));
    rename->setGeometry(204, 20, 24, 22);
    caption(stationGroup_, "LabelLocal", QStringLiteral("Local:"), {8, 50, 60, 18});
    local_ = named(new QLineEdit(stationGroup_), "EdLocal");
    local_->setGeometry(70, 48, 130, 22);
    auto* localBrowse = named(new QToolButton(stationGroup_), "EdLocalBrowse");
    localBrowse->setText(QStringLiteral("..."));
    localBrowse->setGeometry(204, 48, 24, 22);
    caption(stationGroup_, "LabelCanal", QStringLiteral("Canal:"), {8, 78, 60, 18});
    channel_ = named(new QComboBox(stationGroup_), "CBCanal");
    channel_->addItems(
        {QStringLiteral("Esquerdo"), QStringLiteral("Direito"), QStringLiteral("Estéreo")});
    channel_->setGeometry(70, 76, 130, 22);
    soundSettings_ = named(new QPushButton(QStringLiteral("Definir Controles"), stationGroup_),
                           "BDefinirControles");
    soundSettings_->setGeometry(8, 108, 150, 26);

    // The mixer controls, covering "Definir Controles" while shown.
    mixerControls_ = named(new QWidget(stationGroup_), "PControles");
    // Spans 104 to 288 inside the 292-pixel station group and lies over the Definir Controles
    // button at 108; when hidden, the button shows.
    mixerControls_->setGeometry(2, 104, kGroupWidth - 4, 184);
    mixerControls_->setAutoFillBackground(true);
    QPalette black = mixerControls_->palette();
    black.setColor(QPalette::Window, Qt::black);
    mixerControls_->setPalette(black);
    caption(mixerControls_, "LabelPlaca", QStringLiteral("Placa:"), {6, 2, 60, 18});
    cards_ = named(new QComboBox(mixerControls_), "CBPlacas");
    cards_->setGeometry(68, 0, 160, 22);
    caption(mixerControls_, "LabelControle", QStringLiteral("Controle:"), {6, 30, 60, 18});
    input_ = named(new QComboBox(mixerControls_), "CBControle");
    input_->addItems({QStringLiteral("Entrada de Linha"), QStringLiteral("Microfone")});
    input_->setGeometry(68, 28, 160, 22);
    auto* volume = named(new QGroupBox(QStringLiteral("Volume: "), mixerControls_), "GroupVolume");
    volume->setGeometry(4, 54, 226, 84);
    auto knob = [volume](const char* objectName, const char* labelName, const QString& text,
                         int x) {
        auto* dial = named(new QDial(volume), objectName);
        dial->setRange(0, 100);
        dial->setNotchesVisible(true);
        dial->setNotchTarget(10);  // eleven ticks
        dial->setPageStep(50);     // every fifth tick larger
        dial->setGeometry(x, 16, 48, 48);
        auto* label = caption(volume, labelName, text, {x - 10, 64, 68, 16});
        label->setAlignment(Qt::AlignCenter);
        return dial;
    };
    recordLevel_ = knob("VolumeRec", "LabelVolumeRec", QStringLiteral("Gravação"), 30);
    monitorLevel_ = knob("VolumePlay", "LabelVolumePlay", QStringLiteral("Retorno"), 140);
    monitorMuted_ =
        named(new QCheckBox(QStringLiteral("Desativar retorno"), mixerControls_), "CBLineIn");
    // The mute box starts checked; showMixerState replaces this with the card's state once a card
    // is bound.
    monitorMuted_->setChecked(true);
    monitorMuted_->setGeometry(6, 140, 200, 20);
    priority_ = named(new QCheckBox(QStringLiteral("Definir como prioridade"), mixerControls_),
                      "CBPrioridade");
    priority_->setGeometry(6, 162, 200, 20);

    // Backup copy.
    backupGroup_ =
        named(new QGroupBox(QStringLiteral("Cópia de Segurança: "), content_), "GroupCopia");
    backupGroup_->setGeometry(4, kWithMixer.backupTop, kGroupWidth, 76);
    backup_ =
        named(new QCheckBox(QStringLiteral("Gravar cópia de segurança"), backupGroup_), "CBCopia");
    backup_->setGeometry(8, 20, 200, 20);
    caption(backupGroup_, "LabelLocalCopia", QStringLiteral("Local:"), {8, 48, 60, 18});
    backupFolder_ = named(new QLineEdit(backupGroup_), "EdLocalCopia");
    backupFolder_->setGeometry(70, 46, 130, 22);
    backupBrowse_ = named(new QToolButton(backupGroup_), "EdLocalCopiaBrowse");
    backupBrowse_->setText(QStringLiteral("..."));
    backupBrowse_->setGeometry(204, 46, 24, 22);
    // Disabled to match the unchecked backup box; the toggled connection keeps the folder fields
    // in step afterwards.
    backupFolder_->setEnabled(false);
    backupBrowse_->setEnabled(false);

    // Language.
    languageGroup_ = named(new QGroupBox(QStringLiteral("Idioma:"), content_), "GroupIdioma");
    languageGroup_->setGeometry(4, kWithMixer.languageTop, kGroupWidth, 50);
    languages_ = named(new QComboBox(languageGroup_), "CBIdiomas");
    languages_->setGeometry(8, 20, 200, 22);

    updateCheck_ = named(new QPushButton(QStringLiteral("Verificar Atualizações"), content_),
                         "btnVerificarAtualizacoes");
    updateCheck_->setGeometry(4, kWithMixer.updateTop, kGroupWidth, 26);

    // The panel's messages, hidden, so that a language file can translate them.
    auto hidden = [this](const char* objectName, const QString& text) {
        // Parented to the panel so a language file can find and translate them. Each message reads
        // the label's text when it is shown, so a translation applied later still takes effect.
        auto* label = named(new QLabel(text, this), objectName);
        label->hide();
        return label;
    };
    stopFirst_ = hidden("lblNecessarioPararGravacaoParaEfetuarAlteracoes",
                        QStringLiteral("É necessário parar a gravação para efetuar alterações!"));
    restartNeeded_ =
        hidden("lblReinicieAplicativoParaAlteracoesTenhamEfeito",
               QStringLiteral("Reinicie o Aplicativo para que as alterações tenham efeito"));
    renameTitle_ = hidden("lblEmissora", QStringLiteral("Emissora"));
    renameLabel_ = hidden("lblNomeEmissora", QStringLiteral("Nome da Emissora"));
    // The priority option's refusal on systems outside the NT family; never the case here, but
    // the text stays translatable with the others.
    hidden("lblOpcaoValidaSomenteParaWindowsXp",
           QStringLiteral("Opção válida somente para Windows XP!"));

    // Created after every other child, so it stacks above them and covers the whole panel when
    // shown.
    formats_ = new FormatPanel(this);
    formats_->setGeometry(0, 0, kPanelWidth, kPanelHeight);
    connect(tips, &QPushButton::clicked, this, [this] {
        formats_->show();
        formats_->raise();
    });

    // activated comes only from the operator's choice, so the programmatic setCurrentIndex calls
    // elsewhere do not switch stations.
    connect(station_, &QComboBox::activated, this, &SettingsPanel::selectStation);
    // currentIndexChanged also fires on programmatic changes, which is why the code that fills or
    // sets the card combo blocks its signals.
    connect(cards_, &QComboBox::currentIndexChanged, this, [this] { cardChosen(); });
    connect(rename, &QToolButton::clicked, this, &SettingsPanel::renameStation);
    connect(localBrowse, &QToolButton::clicked, this, [this] { browseFolder(local_, true); });
    connect(backupBrowse_, &QToolButton::clicked, this,
            [this] { browseFolder(backupFolder_, false); });
    connect(backup_, &QCheckBox::toggled, this, [this](bool on) {
        backupFolder_->setEnabled(on);
        backupBrowse_->setEnabled(on);
    });
    connect(soundSettings_, &QPushButton::clicked, this, &SettingsPanel::openSoundSettings);
    // Each knob step is written to the card as it happens; showMixerState blocks these signals so
    // that showing the card's state does not write it back.
    connect(recordLevel_, &QDial::valueChanged, this,
            [this](int v) { driveMixer([v](MixerBinding& m) { m.setRecordLevel(v); }); });
    connect(monitorLevel_, &QDial::valueChanged, this,
            [this](int v) { driveMixer([v](MixerBinding& m) { m.setMonitorLevel(v); }); });
    connect(monitorMuted_, &QCheckBox::toggled, this,
            [this](bool on) { driveMixer([on](MixerBinding& m) { m.setMonitorMuted(on); }); });
    connect(priority_, &QCheckBox::toggled, this, [this](bool on) {
        // The option exists on the NT family only (always so here); see windowsFamily().
        if (on && windowsFamily() == "98") {
            message(MessageKind::Plain, QStringLiteral("Opção válida somente para Windows XP!"));
            priority_->setChecked(false);
        }
    });
    connect(updateCheck_, &QPushButton::clicked, this, &SettingsPanel::updateCheckRequested);
}

void SettingsPanel::arrange(bool mixerControlsShown) {
    // Only the tops and the station group's height change; x positions and widths stay as built.
    const Arrangement& a = mixerControlsShown ? kWithMixer : kWithoutMixer;
    mixerControls_->setVisible(mixerControlsShown);
    stationGroup_->resize(stationGroup_->width(), a.stationHeight);
    backupGroup_->move(backupGroup_->x(), a.backupTop);
    languageGroup_->move(languageGroup_->x(), a.languageTop);
    updateCheck_->move(updateCheck_->x(), a.updateTop);
    content_->resize(content_->width(), a.range);
    // After a change of arrangement the view starts again at the station count group.
    scrollToTop();
}

void SettingsPanel::scrollToTop() {
    scroll_->verticalScrollBar()->setValue(0);
}

void SettingsPanel::hideFormats() {
    formats_->hide();
}

void SettingsPanel::fillStartupValues() {
    const RecorderSettings& settings = controller_.settings();
    {
        // Blocked so that clearing, filling and selecting the cards does not reach the mixer
        // through cardChosen once per change.
        const QSignalBlocker quiet(cards_);
        cards_->clear();
        for (const CaptureDevice& device : controller_.devices())
            cards_->addItem(fromUtf8(device.description));
        // At this point the card list shows station 0's card; loadFields later selects the current
        // station's card.
        selectItem(cards_, settings.stations[0].placaIndex);
    }
    station_->clear();
    // The combo lists at most two stations, whatever the stored count.
    for (int i = 0; i < settings.numEmissoras && i < 2; ++i)
        station_->addItem(fromUtf8(settings.stationListName(i)));
    station_->setCurrentIndex(station_->count() > 0 ? 0 : -1);
    // A stored count of 0 or less shows 1, and setPosition then clamps it to
    // kMinStations..kMaxStations.
    stationsUpDown_->setPosition(std::max(settings.numEmissoras, 1));
    {
        // Blocked so that loading the stored choice does not run the priority check.
        const QSignalBlocker quiet(priority_);
        priority_->setChecked(settings.priorityRequested);
    }
    {
        const QSignalBlocker quiet(input_);
        selectItem(input_, parseInteger(settings.stations[0].controle));
    }
    // The knobs show the bound card if there is one; unbound, they keep their built positions.
    showMixerState();
}

void SettingsPanel::loadFields() {
    const RecorderSettings& settings = controller_.settings();
    std::optional<int> formato = parseInteger(settings.formato);
    // A stored format outside the catalogue records at the default: show that one.
    if (formato && (*formato < 0 || *formato >= static_cast<int>(kFormatCatalogue.size())))
        formato = kDefaultFormat;
    selectItem(format_, formato);

    const int current = controller_.currentStation();
    // The controller's current station decides which slot fills the station fields; the combo is
    // left unselected when that index is beyond its items.
    const StationSettings& slot = settings.stations[static_cast<std::size_t>(current)];
    station_->setCurrentIndex(current < station_->count() ? current : -1);
    {
        const QSignalBlocker quiet(cards_);  // the mixer is not released by opening
        selectItem(cards_, parseInteger(slot.placa));
    }
    // Only the stored value S counts as checked.
    backup_->setChecked(slot.copia == "S");
    // Set explicitly because toggled fires only on a change: if the box already had the stored
    // state, the connection would not run.
    backupFolder_->setEnabled(backup_->isChecked());
    backupBrowse_->setEnabled(backup_->isChecked());
    local_->setText(fromUtf8(slot.local));
    backupFolder_->setText(fromUtf8(slot.localCopia));
    selectItem(input_, parseInteger(slot.controle));
    selectItem(channel_, parseInteger(slot.canal));
    autoRecord_->setChecked(settings.autoRecord());
    days_->setText(fromUtf8(settings.diasRec));
    minutes_->setText(fromUtf8(settings.tempoRec));
}

void SettingsPanel::selectStation(int index) {
    // A cleared combo reports -1; there is nothing to select.
    if (index < 0) return;
    // The controller switches first, so the slot read next belongs to the new station.
    controller_.setCurrentStation(index);
    const StationSettings& slot = controller_.settings().stations[static_cast<std::size_t>(index)];
    const std::optional<int> placa = parseInteger(slot.placa);
    {
        const QSignalBlocker quiet(cards_);
        selectItem(cards_, placa);
    }
    // Called directly rather than through the blocked signal, so the mixer hears of the card
    // exactly once, even when the index did not change.
    cardChosen();
    // A slot whose card does not parse leaves the mixer binding as it was.
    if (placa) bindMixer(*placa);
    local_->setText(fromUtf8(slot.local));
    backupFolder_->setText(fromUtf8(slot.localCopia));
    selectItem(input_, parseInteger(slot.controle));
    selectItem(channel_, parseInteger(slot.canal));
    backup_->setChecked(slot.copia == "S");
}

void SettingsPanel::cardChosen() {
    // The mixer is told the card by its description text, which is empty when nothing is selected.
    if (mixer_) mixer_->cardChosen(cards_->currentText().toStdString());
    showMixerState();
}

void SettingsPanel::bindMixer(int placa) {
    if (!mixer_) return;
    // The mixer of the card that serves the chosen input; without that knowledge, the card of
    // the same number.
    try {
        mixer_->bind(mixerCardOf(controller_.devices(), placa));
    } catch (const MixerError& e) {
        // A failed bind is reported once; the knobs then keep their positions, since
        // showMixerState needs a bound mixer.
        mixerFailed(e);
    }
    showMixerState();
}

void SettingsPanel::driveMixer(const std::function<void(MixerBinding&)>& call) {
    // Without a binding the knobs and the mute box move without touching any card.
    if (!mixer_) return;
    try {
        call(*mixer_);
    } catch (const MixerError& e) {
        // The card has gone (unplugged) or its mixer fails: released, the controls rest until
        // the next bind, so that the operator sees one message and not one per step of a knob.
        mixer_->release();
        mixerFailed(e);
    }
}

void SettingsPanel::mixerFailed(const MixerError& e) {
    log::warning(std::string("mixer: ") + e.what());
    message(MessageKind::Critical, fromUtf8(e.what()));
}

// The knobs and the mute box show the bound card's state; released, they keep their positions.
void SettingsPanel::showMixerState() {
    // Without a binding, or while it is released, there is nothing to show.
    if (!mixer_ || !mixer_->bound()) return;
    // Blocked so that showing the card's levels does not feed back through driveMixer into the
    // card.
    const QSignalBlocker quietRecord(recordLevel_);
    const QSignalBlocker quietMonitor(monitorLevel_);
    const QSignalBlocker quietMute(monitorMuted_);
    // A value the card does not report leaves that control where it was.
    if (std::optional<int> v = mixer_->recordLevel()) recordLevel_->setValue(*v);
    if (std::optional<int> v = mixer_->monitorLevel()) monitorLevel_->setValue(*v);
    if (std::optional<bool> v = mixer_->monitorMuted()) monitorMuted_->setChecked(*v);
}

void SettingsPanel::save() {
    // The raw widget state goes to savePanelValues, which checks and stores it. Indexes may be -1
    // for no selection, and texts are passed as typed.
    PanelValues values;
    values.formato = format_->currentIndex();
    values.autoGravar = autoRecord_->isChecked();
    values.prioridade = priority_->isChecked();
    values.diasRec = days_->text().toStdString();
    values.tempoRec = minutes_->text().toStdString();
    values.emissoras = stations_->text().toStdString();
    values.idioma = languages_->currentIndex();
    values.station = station_->currentIndex();
    values.local = local_->text().toStdString();
    values.placa = cards_->currentIndex();
    values.controle = input_->currentIndex();
    values.canal = channel_->currentIndex();
    values.nome = station_->currentText().toStdString();
    values.copia = backup_->isChecked();
    values.localCopia = backupFolder_->text().toStdString();
    try {
        savePanelValues(controller_.programFolder(), values);
    } catch (const PanelInputError& e) {
        message(MessageKind::Warning, fromUtf8(e.what()));
        return;
    } catch (const std::exception& e) {
        log::error(std::string("saving the settings: ") + e.what());
        message(MessageKind::Critical, fromUtf8(e.what()));
        return;
    }
    log::info("settings saved to cfg.ini");
    // Example: a program started with one station and saved with 2, or with text that is not a
    // number, sets the flag. It is not cleared here, so every later save only repeats the restart
    // message and applies nothing to the running stations.
    if (parseInteger(values.emissoras) != controller_.stationCount()) restartPending_ = true;
    if (restartPending_) {
        message(MessageKind::Plain, restartNeeded_->text());
        return;
    }
    // With the save done and no restart pending, the current station's choices take effect at
    // once.
    applyStationSettings();
}

void SettingsPanel::applyStationSettings() {
    // The format and the segment length stay those of the start: the controller keeps them.
    cardChosen();
    const int current = controller_.currentStation();
    RecorderController::StationChoice choice;
    choice.placa = cards_->currentIndex();
    choice.local = local_->text().toStdString();
    choice.controle = input_->currentIndex();
    choice.canal = channel_->currentIndex();
    choice.copia = backup_->isChecked();
    choice.localCopia = backupFolder_->text().toStdString();
    controller_.applyStationSettings(current, choice);
    // Read back from the controller's settings, so the mixer and the input combo follow what was
    // stored rather than the widgets.
    const StationSettings& slot =
        controller_.settings().stations[static_cast<std::size_t>(current)];
    if (std::optional<int> placa = parseInteger(slot.placa)) bindMixer(*placa);
    if (mixer_) {
        {
            const QSignalBlocker quiet(input_);
            selectItem(input_, parseInteger(slot.controle));
        }
        try {
            // The stored input goes to the mixer as its stored text; a failure is reported without
            // releasing the binding.
            mixer_->chooseInput(slot.controle);
        } catch (const MixerError& e) {
            mixerFailed(e);
        }
        showMixerState();
    }
}

void SettingsPanel::renameStation() {
    const int index = station_->currentIndex();
    // With no station selected there is nothing to rename.
    if (index < 0) return;
    const QString answer =
        askText_(renameTitle_->text(), renameLabel_->text(), station_->currentText());
    // The folded text is what both the combo item and the controller receive.
    const std::string folded = foldAccents(answer.toStdString());
    station_->setItemText(index, fromUtf8(folded));
    controller_.renameStation(index, folded);
    const int current = controller_.currentStation();
    // Reselects the controller's current station, which may differ from the renamed item, and
    // tells the window which station to show.
    station_->setCurrentIndex(current < station_->count() ? current : -1);
    emit stationShown(current);
}

void SettingsPanel::browseFolder(QLineEdit* edit, bool guarded) {
    // Only the station's own folder is refused while recording; the backup folder can be changed
    // at any time.
    if (guarded && refuseWhileRecording()) return;
    const QString folder = QFileDialog::getExistingDirectory(this, {}, edit->text());
    // A cancelled dialog returns an empty path and leaves the edit as it was.
    if (!folder.isEmpty()) edit->setText(folder);
}

// The desktop's sound settings, started on their recording page and left running on their own.
void SettingsPanel::openSoundSettings() {
    // Tried in this order; the first that starts ends the search, and the panel neither waits for
    // it nor tracks it.
    const std::pair<QString, QStringList> candidates[] = {
        {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}},
        {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
    };
    for (const auto& [program, arguments] : candidates) {
        if (QProcess::startDetached(program, arguments)) {
            log::info("sound settings opened: " + program.toStdString());
            return;
        }
    }
    // Reached only when none of the three programs could be started.
    message(MessageKind::Warning,
            QStringLiteral("No sound settings program was found (pavucontrol, "
                           "gnome-control-center or systemsettings)."));
}

bool SettingsPanel::refuseWhileRecording() {
    // True means refused, after the operator has been told; the spinner guards negate it.
    if (!controller_.isRecording()) return false;
    message(MessageKind::Plain, stopFirst_->text());
    return true;
}

void SettingsPanel::message(MessageKind kind, const QString& text) {
    // The caption falls back to kProgramTitle when the application has no display name; without a
    // presenter the message is dropped.
    const QString title = QGuiApplication::applicationDisplayName();
    if (message_) message_(kind, title.isEmpty() ? kProgramTitle : title, text);
}

}  // namespace zvt
