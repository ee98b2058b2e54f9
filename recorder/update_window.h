#pragma once
// The update window, TFrmAtualizacaoSemBanco: one update of the recorder from the connection
// test to the installed files, shown as six steps with a mark each, with the transfer
// read-outs and gauge. The network and disk work of a run happens on a worker thread
// (core/update/update_run), so the window repaints, can be closed and cancels the run when it
// is. Every message is the caption of a hidden label on the hidden panel PanelIdioma, so that a
// language file translates it with the window; every child carries its component name.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <QDialog>
#include <QPoint>
#include <QTimer>

#include "core/update/update_run.h"
#include "recorder/background_job.h"
#include "recorder/messages.h"

class QLabel;
class QLocale;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace zvt {

// The marks of the step list, in the order of their images.
enum class StepMark { Pending = 0, Done = 1, Failed = 2, Current = 3 };

struct UpdateWindowOptions {
    std::filesystem::path programFolder;  // empty: programFolder()
    std::optional<std::string> server;    // unset: update::serverAddress(programFolder)
    std::string guid;                     // Guid
    std::string versao;                   // Versao
    MessagePresenter showMessage;         // empty: modal message boxes over the window
    // Timer1: a download that receives nothing for this long fails with its message.
    int stallMs = 10000;
    long connectTimeoutMs = 5000;
    long requestTimeoutMs = 15000;
};

class FrmAtualizacaoSemBanco : public QDialog {
    Q_OBJECT
    // How language files address this window and the window itself.
    Q_CLASSINFO("LanguageClass", "TFrmAtualizacaoSemBanco")
    Q_CLASSINFO("LanguageFormName", "FrmAtualizacaoSemBanco")

  public:
    // Creating the window translates it from the process's active language, if any.
    explicit FrmAtualizacaoSemBanco(UpdateWindowOptions options, QWidget* parent = nullptr);
    ~FrmAtualizacaoSemBanco() override;

    // "Iniciar": one update run. Ignored while a run is going.
    void start();
    bool running() const { return running_; }
    // The version this window installed; empty unless a run succeeded.
    const std::string& novaVersao() const { return novaVersao_; }
    StepMark stepMark(int step) const;

  signals:
    // A run has ended and its messages have been shown.
    void runEnded();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void paintEvent(QPaintEvent* event) override;
    // The window has no frame: it is moved by dragging its background.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void buildControls();
    void markStep(int step, bool failed = false);
    void resetSteps();
    void setMark(int step, StepMark mark);
    void showStatus(const std::string& label);
    void setWaitCursor(bool on);
    void onTransfer(const update::TransferEvent& event);
    void onStall();
    void finishRun(update::RunResult result);
    void showRunMessage(const update::RunMessage& message);
    QString caption(const char* labelName) const;
    void openHistory();
    void cancelRun();

    UpdateWindowOptions options_;
    std::filesystem::path folder_;
    std::string server_;
    MessagePresenter showMessage_;
    std::string novaVersao_;
    bool running_ = false;
    bool stalled_ = false;
    bool downloading_ = false;
    bool waitCursor_ = false;
    std::int64_t tamanhoTotal_ = 0;  // TamanhoTotal
    double taxa_ = 0.0;              // Taxa, KB/s
    std::int64_t lastDone_ = 0;
    QPoint dragOffset_;

    QTreeWidget* steps_ = nullptr;   // TreeView1
    QLabel* status_ = nullptr;       // LStatus
    QLabel* size_ = nullptr;         // LTamanho
    QLabel* received_ = nullptr;     // LBaixado
    QLabel* remaining_ = nullptr;    // LRestante
    QProgressBar* gauge_ = nullptr;  // Gauge1
    QPushButton* start_ = nullptr;   // ConnectButton
    QTimer stallTimer_{this};        // Timer1

    // The result of a run whose window was closed before the result was delivered.
    std::mutex resultMutex_;
    std::optional<update::RunResult> undelivered_;
    BackgroundJob job_;  // last: it is stopped before the members above go
};

// The number patterns of the read-outs, with the separators of `locale`: the rate as "0.00"
// (at least one integer digit, two decimals) and sizes as "0,000.00" (at least four integer
// digits, grouped, two decimals).
QString formatRate(double kilobytesPerSecond, const QLocale& locale);
QString formatKilobytes(double kilobytes, const QLocale& locale);

}  // namespace zvt
