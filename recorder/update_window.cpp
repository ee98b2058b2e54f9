/*
 * A frameless modal window that runs update::runUpdate on job_'s worker thread and mirrors its
 * progress on the UI thread. Each observer callback (step marks, status labels, transfer events)
 * is posted as a queued call to markStep, resetSteps, showStatus or onTransfer. The final
 * RunResult is parked in undelivered_ and handled by whichever takes it first: finishRun, posted
 * by the worker, or cancelRun, run on close, reject or destruction. A single-shot stall timer,
 * restarted by download progress, cancels the run when bytes stop arriving.
 */
#include "recorder/update_window.h"

#include <climits>
#include <cmath>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "core/platform/log.h"
#include "core/platform/paths.h"
#include "core/update/update_files.h"
#include "recorder/titles.h"
#include "recorder/update_history_window.h"
#include "translation/form_translator.h"

namespace zvt {

namespace {

constexpr QSize kWindowSize{570, 361};
// Each step row stores its StepMark as an int under this role, so stepMark reads back what setMark
// drew.
constexpr int kMarkRole = Qt::UserRole;

// The rows of TreeView1; the worker's step indices count into this order, so index 2 is the
// download and index 3 the unpacking.
const char* const kStepTexts[update::kStepCount] = {
    "Estabelecendo a conexão", "Verificando atualizações", "Baixando atualizações",
    "Descompactando arquivos", "Atualizando o Sistema",    "Finalizando a atualização"};

// The hidden labels that hold the window's messages, by component name.
const std::pair<const char*, const char*> kMessages[] = {
    {"lblConectado", "Conectado"},
    {"lblErroNaoPossivelEfetuarAtualizacao", "Erro, não foi possível efetuar a atualização"},
    {"lblNaoHaConexaoComInternet", "Não há conexão com a internet"},
    {"lblNaoHaAtualizacoesDisponiveis", "Não há atualizações disponíveis"},
    {"lblNaoPossivelBaixarArquivoAtualizacao", "Não foi possível baixar o arquivo de atualização"},
    {"lblDescompactando", "Descompactando"},
    {"lblNaoPossivelEfetuarAtualizacao", "Não foi possível efetuar a atualização"},
    {"lblErroDescompactarArquivoAtualizacao", "Erro ao descompactar o arquivo de atualização"},
    {"lblAtualizacaoCancelada", "Atualização cancelada"},
    {"lblAtualizacaoConcluidaSucesso", "Atualização concluída com sucesso."},
    {"lblReinicieSistemaParaAtualizacoesTenhamEfeito",
     "Reinicie o sistema para que as atualizações tenham efeito."},
    {"lblTaxaTransferencia", "Taxa de Transferência"},
    {"lblTransferenciaCompleta", "Transferência completa"},
    {"lblConcluido", "Concluído"},
    // The stall guard's message (Timer1).
    {"lblNaoFoiPossivelCompletarDownloadAtualizacoes",
     "Não foi possível completar o download das atualizações."},
    {"lblPorFavorTenteNovamente", "Por favor tente novamente."},
};

// The step marks, drawn: pending (a grey ring), done (a green tick), failed (a red cross),
// current (a blue arrow).
QIcon markIcon(StepMark mark) {
    // Each mark is drawn on a transparent 16 by 16 pixmap, antialiased, with no image files
    // involved.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (mark) {
        case StepMark::Pending:
            p.setPen(QPen(QColor(150, 150, 150), 2));
            p.drawEllipse(QRectF(3, 3, 10, 10));
            break;
        case StepMark::Done:
            p.setPen(QPen(QColor(0, 160, 0), 3));
            p.drawPolyline(QPolygonF({QPointF(2, 8), QPointF(6, 12), QPointF(14, 3)}));
            break;
        case StepMark::Failed:
            p.setPen(QPen(QColor(210, 0, 0), 3));
            p.drawLine(QPointF(3, 3), QPointF(13, 13));
            p.drawLine(QPointF(13, 3), QPointF(3, 13));
            break;
        case StepMark::Current:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 90, 220));
            p.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(14, 8), QPointF(4, 14)}));
            break;
    }
    return QIcon(pixmap);
}

// The application title: captions the message boxes.
QString applicationTitle() {
    // Falls back to kProgramTitle when the application sets no display name.
    const QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? kProgramTitle : title;
}

// A fixed-point number with two decimals, at least `integerDigits` integer digits (leading
// zeros) and, when asked, the locale's digit grouping.
QString formatFixed(double value, int integerDigits, bool grouping, const QLocale& locale) {
    // Works in whole hundredths of the absolute value, so rounding cannot spill into a third
    // decimal: 12345.678 becomes 1234568 hundredths, giving integer part 12345 and fraction 68.
    const double rounded = std::round(std::fabs(value) * 100.0);
    const auto cents = static_cast<unsigned long long>(rounded);
    QString digits = QString::number(cents / 100).rightJustified(integerDigits, QLatin1Char('0'));
    if (grouping) {
        // A separator is placed every three digits from the right. With grouping, 12345 becomes
        // 12,345 in the C locale, and the four-digit minimum turns 0.5 into 0,000.50.
        for (auto at = digits.size() - 3; at > 0; at -= 3)
            digits.insert(at, locale.groupSeparator());
    }
    const QString fraction = QString::number(cents % 100).rightJustified(2, QLatin1Char('0'));
    // No minus sign when the value rounds to zero, so -0.004 reads 0.00.
    const QString sign = value < 0 && cents != 0 ? locale.negativeSign() : QString();
    return sign + digits + locale.decimalPoint() + fraction;
}

}  // namespace

QString formatRate(double kilobytesPerSecond, const QLocale& locale) {
    // At least one integer digit and no grouping: 125 reads 125.00 KB/s in the C locale.
    return formatFixed(kilobytesPerSecond, 1, false, locale) + QStringLiteral(" KB/s");
}

QString formatKilobytes(double kilobytes, const QLocale& locale) {
    return formatFixed(kilobytes, 4, true, locale) + QStringLiteral(" KB");
}

// An empty programFolder means the program's own folder, an unset server the address read from
// that folder, and an empty showMessage modal message boxes over this window.
FrmAtualizacaoSemBanco::FrmAtualizacaoSemBanco(UpdateWindowOptions options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      options_(std::move(options)),
      folder_(options_.programFolder.empty() ? programFolder() : options_.programFolder),
      server_(options_.server ? *options_.server : update::serverAddress(folder_)),
      showMessage_(options_.showMessage ? options_.showMessage : modalMessageBoxes(this)) {
    setObjectName(QStringLiteral("TFrmAtualizacaoSemBanco"));
    setWindowTitle(QStringLiteral("Verificar atualizações"));
    setModal(true);
    setFixedSize(kWindowSize);
    // Controls come first: the translation, the stall timer and resetSteps all need them to exist.
    buildControls();
    translation::translateNewForm(*this);

    stallTimer_.setObjectName(QStringLiteral("Timer1"));
    // Single-shot: it fires only after a full stallMs with no restart, and onTransfer restarts it
    // on each advance.
    stallTimer_.setSingleShot(true);
    stallTimer_.setInterval(options_.stallMs);
    connect(&stallTimer_, &QTimer::timeout, this, &FrmAtualizacaoSemBanco::onStall);

    novaVersao_.clear();
    resetSteps();
}

FrmAtualizacaoSemBanco::~FrmAtualizacaoSemBanco() {
    // Stops and waits for a running worker before the members it posts to are destroyed.
    cancelRun();
}

void FrmAtualizacaoSemBanco::buildControls() {
    setStyleSheet(QStringLiteral(
        "QLabel { color: #1d2733; font-size: 11px; }"
        "QLabel#lblTitulo { font-size: 15px; font-weight: bold; color: #ffffff; }"
        "QLabel#LStatus, QLabel#LTamanho, QLabel#LBaixado, QLabel#LRestante { font-weight: bold; }"
        "QTreeWidget { background: #ffffff; border: 1px solid #8795a5; font-size: 12px; }"));

    // The frameless window shows its caption itself.
    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("lblTitulo"));
    title->setGeometry(16, 8, 460, 24);
    // The label follows later title changes, such as a translated caption, since there is no frame
    // to show the title.
    connect(this, &QWidget::windowTitleChanged, title, &QLabel::setText);

    auto* close = new QPushButton(QStringLiteral("X"), this);
    close->setObjectName(QStringLiteral("SBFechar"));
    close->setToolTip(QStringLiteral("Fechar"));
    close->setGeometry(kWindowSize.width() - 34, 8, 24, 22);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    steps_ = new QTreeWidget(this);
    steps_->setObjectName(QStringLiteral("TreeView1"));
    steps_->setHeaderHidden(true);
    steps_->setRootIsDecorated(false);
    steps_->setSelectionMode(QAbstractItemView::NoSelection);
    steps_->setFocusPolicy(Qt::NoFocus);
    steps_->setGeometry(16, 44, 538, 138);
    // One row per step text; setMark adds the icons later.
    for (const char* text : kStepTexts)
        steps_->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromUtf8(text)}));

    const char* const captions[] = {"Status:", "Tamanho:", "Baixado:", "Restante:"};
    const char* const captionNames[] = {"lblStatus", "lblTamanho", "lblBaixado", "lblRestante"};
    const char* const values[] = {"LStatus", "LTamanho", "LBaixado", "LRestante"};
    QLabel* valueLabels[4] = {};
    // Four caption and value rows, 22 pixels apart from y 192, so Status sits at 192 and Restante
    // at 258.
    for (int row = 0; row < 4; ++row) {
        const int y = 192 + row * 22;
        auto* caption = new QLabel(QString::fromUtf8(captions[row]), this);
        caption->setObjectName(QString::fromLatin1(captionNames[row]));
        caption->setGeometry(16, y, 80, 20);
        valueLabels[row] = new QLabel(this);
        valueLabels[row]->setObjectName(QString::fromLatin1(values[row]));
        valueLabels[row]->setGeometry(100, y, 454, 20);
    }
    status_ = valueLabels[0];
    size_ = valueLabels[1];
    received_ = valueLabels[2];
    remaining_ = valueLabels[3];

    gauge_ = new QProgressBar(this);
    gauge_->setObjectName(QStringLiteral("Gauge1"));
    // A starting range only; a Begin event in onTransfer sets the real one from the announced
    // size.
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    gauge_->setGeometry(16, 286, 538, 20);

    auto* history = new QPushButton(QStringLiteral("Histórico"), this);
    history->setObjectName(QStringLiteral("BDetalhes"));
    history->setGeometry(16, 318, 110, 28);
    connect(history, &QPushButton::clicked, this, &FrmAtualizacaoSemBanco::openHistory);

    start_ = new QPushButton(QStringLiteral("Iniciar"), this);
    start_->setObjectName(QStringLiteral("ConnectButton"));
    start_->setGeometry(kWindowSize.width() - 126, 318, 110, 28);
    connect(start_, &QPushButton::clicked, this, &FrmAtualizacaoSemBanco::start);

    auto* hidden = new QWidget(this);
    hidden->setObjectName(QStringLiteral("PanelIdioma"));
    hidden->hide();
    // The message labels sit on a hidden panel, where only caption reads them.
    for (const auto& [name, text] : kMessages) {
        auto* label = new QLabel(QString::fromUtf8(text), hidden);
        label->setObjectName(QString::fromLatin1(name));
    }
}

void FrmAtualizacaoSemBanco::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A dark band over the top 12 % behind the title and close button, switching abruptly at 12.1
    // % to a light gradient down to the bottom edge.
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0.0, QColor(38, 70, 110));
    background.setColorAt(0.12, QColor(38, 70, 110));
    background.setColorAt(0.121, QColor(226, 231, 238));
    background.setColorAt(1.0, QColor(200, 208, 218));
    p.fillRect(rect(), background);
    p.setPen(QColor(38, 70, 110));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void FrmAtualizacaoSemBanco::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(event);
}

void FrmAtualizacaoSemBanco::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) != 0)
        move(event->globalPosition().toPoint() - dragOffset_);
    QDialog::mouseMoveEvent(event);
}

QString FrmAtualizacaoSemBanco::caption(const char* labelName) const {
    const auto* label = findChild<QLabel*>(QString::fromLatin1(labelName));
    // An unknown name shows itself, so a missing label appears as its name rather than as an empty
    // text.
    return label != nullptr ? label->text() : QString::fromLatin1(labelName);
}

StepMark FrmAtualizacaoSemBanco::stepMark(int step) const {
    // Reads back the int that setMark stored, as a StepMark.
    return static_cast<StepMark>(steps_->topLevelItem(step)->data(0, kMarkRole).toInt());
}

void FrmAtualizacaoSemBanco::setMark(int step, StepMark mark) {
    QTreeWidgetItem* item = steps_->topLevelItem(step);
    item->setData(0, kMarkRole, static_cast<int>(mark));
    item->setIcon(0, markIcon(mark));
}

void FrmAtualizacaoSemBanco::markStep(int step, bool failed) {
    // A failure clears the figures, re-enables Iniciar and marks this step and every later step as
    // failed.
    if (failed) {
        for (QLabel* label : {status_, size_, received_, remaining_}) label->clear();
        gauge_->setValue(0);
        start_->setEnabled(true);
        for (int i = step; i < update::kStepCount; ++i) setMark(i, StepMark::Failed);
    } else {
        // Progress marks this step current and the one before it done. A step equal to kStepCount
        // only marks the last step done.
        if (step < update::kStepCount) setMark(step, StepMark::Current);
        if (step > 0) setMark(step - 1, StepMark::Done);
    }
    // The wait cursor that showStatus sets for unpacking stays on through step 3 and goes off at
    // any other step or on failure.
    if (failed || step != 3) setWaitCursor(false);
    // Timer1 watches the download (step 2); the installation switches it off.
    downloading_ = !failed && step == 2;
    // Entering the download resets lastDone_, so the first bytes count as movement, and arms the
    // stall timer.
    if (downloading_) {
        lastDone_ = 0;
        stallTimer_.start();
    } else {
        stallTimer_.stop();
    }
    steps_->repaint();
}

void FrmAtualizacaoSemBanco::resetSteps() {
    for (int i = 0; i < update::kStepCount; ++i) setMark(i, StepMark::Pending);
    steps_->repaint();
    start_->setEnabled(true);
}

void FrmAtualizacaoSemBanco::showStatus(const std::string& label) {
    // Status arrives as the name of a hidden label and is shown as that label's caption.
    status_->setText(caption(label.c_str()));
    status_->repaint();
    // The hourglass while the archive unpacks.
    if (label == "lblDescompactando") setWaitCursor(true);
}

void FrmAtualizacaoSemBanco::setWaitCursor(bool on) {
    // The override cursor is pushed or popped only on a change, so one restore always matches one
    // set and repeated calls do nothing.
    if (on == waitCursor_) return;
    waitCursor_ = on;
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void FrmAtualizacaoSemBanco::onTransfer(const update::TransferEvent& event) {
    const QLocale locale;
    // The gauge counts bytes, or kilobytes for transfers beyond its range.
    const std::int64_t unit = tamanhoTotal_ > INT_MAX ? 1024 : 1;
    switch (event.kind) {
        case update::TransferEvent::Kind::Begin:
            taxa_ = 0.0;
            tamanhoTotal_ = event.total;
            // An unknown size of 0 gives the range 0 to 0, which QProgressBar shows as a busy
            // indicator.
            gauge_->setRange(0, static_cast<int>(tamanhoTotal_ > INT_MAX ? tamanhoTotal_ / 1024
                                                                         : tamanhoTotal_));
            break;
        case update::TransferEvent::Kind::Work: {
            // The rate keeps its last value when no time has elapsed; 512000 bytes after 4 seconds
            // give 125 KB/s.
            if (event.elapsedSeconds > 0)
                taxa_ = static_cast<double>(event.done) / 1024.0 / event.elapsedSeconds;
            status_->setText(caption("lblTaxaTransferencia") + QLatin1Char(' ') +
                             formatRate(taxa_, locale));
            // Capped at the total, so a server that sends more than it announced cannot push the
            // gauge past its range.
            gauge_->setValue(static_cast<int>(std::min(event.done, tamanhoTotal_) / unit));
            // A server that announces no size gets no size and no remainder.
            const bool known = tamanhoTotal_ > 0;
            auto kb = [&](std::int64_t bytes) {
                return formatKilobytes(static_cast<double>(bytes) / 1024.0, locale);
            };
            size_->setText(known ? kb(tamanhoTotal_) : QString());
            received_->setText(kb(event.done));
            // Never below zero, even when more arrives than was announced.
            remaining_->setText(known ? kb(std::max<std::int64_t>(0, tamanhoTotal_ - event.done))
                                      : QString());
            for (QLabel* label : {status_, size_, received_, remaining_}) label->repaint();
            // Only a real advance restarts the stall timer; events with no new bytes let it run
            // down.
            if (downloading_ && event.done > lastDone_) stallTimer_.start();
            lastDone_ = event.done;
            break;
        }
        case update::TransferEvent::Kind::End:
            status_->setText(caption("lblTransferenciaCompleta"));
            // The size is forgotten, so the next transfer's unit is chosen from its own Begin.
            tamanhoTotal_ = 0;
            gauge_->setValue(0);
            taxa_ = 0.0;
            for (QLabel* label : {size_, received_, remaining_}) label->clear();
            break;
    }
}

void FrmAtualizacaoSemBanco::start() {
    // One run at a time: a second click or call while a run is going does nothing.
    if (running_) return;
    novaVersao_.clear();
    for (QLabel* label : {status_, size_, received_, remaining_}) label->clear();
    gauge_->setValue(0);
    resetSteps();
    start_->setEnabled(false);
    running_ = true;
    stalled_ = false;

    update::RunConfig config;
    config.server = server_;
    config.programFolder = folder_;
    config.guid = options_.guid;
    config.versao = options_.versao;
    config.connectTimeoutMs = options_.connectTimeoutMs;
    config.requestTimeoutMs = options_.requestTimeoutMs;
    // The job's cancel flag is how cancelRun and onStall stop runUpdate.
    config.cancel = job_.cancelFlag();

    // Runs on the worker thread and touches no widget. Every observer callback is posted as a
    // queued call with the window as context, and reaches the UI thread in the order it was
    // posted.
    job_.start([this, config] {
        auto post = [this](auto function) {
            QMetaObject::invokeMethod(this, std::move(function), Qt::QueuedConnection);
        };
        update::RunObserver observer;
        observer.markStep = [post, this](int step, bool failed) {
            post([this, step, failed] { markStep(step, failed); });
        };
        observer.resetSteps = [post, this] { post([this] { resetSteps(); }); };
        observer.status = [post, this](const std::string& label) {
            post([this, label] { showStatus(label); });
        };
        observer.transfer = [post, this](const update::TransferEvent& event) {
            post([this, event] { onTransfer(event); });
        };
        update::RunResult result = update::runUpdate(config, observer);
        {
            // Parked under the mutex before the post, so cancelRun can still collect the result if
            // the window closes before the queued call runs.
            std::lock_guard lock(resultMutex_);
            undelivered_ = std::move(result);
        }
        post([this] {
            std::optional<update::RunResult> delivered;
            {
                std::lock_guard lock(resultMutex_);
                // Swapping empties the slot, so the result is handled only once; when cancelRun
                // took it first, delivered stays empty.
                delivered.swap(undelivered_);
            }
            if (delivered) finishRun(std::move(*delivered));
        });
    });
}

void FrmAtualizacaoSemBanco::finishRun(update::RunResult result) {
    running_ = false;
    downloading_ = false;
    stallTimer_.stop();
    setWaitCursor(false);
    // A cancellation comes either from the stall guard or from the window closing; only the stall
    // guard's gets a message and a purged working folder.
    if (result.end == update::RunEnd::Cancelled) {
        if (stalled_) {
            // Timer1: the download stopped moving.
            markStep(2, true);
            // The partial download is removed from the working folder, so the next run does not
            // find it.
            update::purgeFolder(update::workingFolder(folder_));
            showRunMessage(
                {{"lblNaoFoiPossivelCompletarDownloadAtualizacoes", "lblPorFavorTenteNovamente"},
                 {}});
        }
        start_->setEnabled(true);
        emit runEnded();
        return;
    }
    novaVersao_ = result.novaVersao;
    // Only a failed download re-enables Iniciar here.
    if (result.end == update::RunEnd::DownloadFailed) start_->setEnabled(true);
    for (const update::RunMessage& message : result.messages) showRunMessage(message);
    // accept closes the modal window, which ends the exec that opened it.
    if (result.closeWindow) accept();
    emit runEnded();
}

void FrmAtualizacaoSemBanco::showRunMessage(const update::RunMessage& message) {
    // A message with its own text is shown as critical; otherwise the captions of its labels make
    // up the message.
    if (!message.text.empty()) {
        showMessage_(MessageKind::Critical, applicationTitle(),
                     QString::fromStdString(message.text));
        return;
    }
    QStringList lines;
    for (const std::string& label : message.labels) lines << caption(label.c_str());
    // Two-line messages are separated by an empty line.
    showMessage_(MessageKind::Plain, applicationTitle(), lines.join(QStringLiteral("\n\n")));
}

void FrmAtualizacaoSemBanco::onStall() {
    // A timeout still queued after the download or the run has ended is ignored.
    if (!downloading_ || !running_) return;
    log::warning("update: the download has not moved for " + std::to_string(options_.stallMs) +
                 " ms: cancelled");
    stalled_ = true;
    // Only asks the worker to stop; finishRun then sees the Cancelled end with stalled_ set.
    job_.cancel();
}

void FrmAtualizacaoSemBanco::cancelRun() {
    job_.cancel();
    // Blocks until the worker has returned, so nothing runs on it once the window is closed or
    // destroyed.
    job_.wait();
    stallTimer_.stop();
    setWaitCursor(false);
    std::optional<update::RunResult> late;
    {
        std::lock_guard lock(resultMutex_);
        late.swap(undelivered_);
    }
    // Files may have been installed by the time the window closed: the caller still gets the
    // version.
    if (late && late->end == update::RunEnd::Success) novaVersao_ = late->novaVersao;
    running_ = false;
}

void FrmAtualizacaoSemBanco::closeEvent(QCloseEvent* event) {
    // Closing through the X button or close() stops the run before the window goes.
    cancelRun();
    QDialog::closeEvent(event);
}

void FrmAtualizacaoSemBanco::reject() {
    // QDialog::reject hides the dialog without a closeEvent, so Escape and other rejections cancel
    // the run here as well.
    cancelRun();
    QDialog::reject();
}

void FrmAtualizacaoSemBanco::openHistory() {
    // Opened modally over this window for the same server and version, with the product constant,
    // and with the request timeout as the page's whole timeout.
    FrmHistoricoAtualizacoesSemBanco history(
        {server_, update::kProduto, options_.versao, options_.requestTimeoutMs}, this);
    history.exec();
}

}  // namespace zvt
