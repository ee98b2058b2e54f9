#pragma once
// The update history window, TFrmHistoricoAtualizacoesSemBanco: the update server's history
// page for this product and version, shown as rich text in webHistoricoAtualizacoes (http and
// https links open in the system browser, other links are ignored), above a bottom panel with
// "Sair". Its one message is the caption of a hidden label on the hidden panel PanelIdioma, so that
// a language file translates it. The page is fetched on a worker thread when the window is first
// shown. Escape closes the window wherever the focus is.

#include <string>

#include <QDialog>
#include <QUrl>

#include "recorder/background_job.h"

class QLabel;
class QTextBrowser;

namespace zvt {

struct UpdateHistoryOptions {
    std::string server;  // the update server's address; "" shows that there is none
    std::string produto;
    std::string versao;
    long timeoutMs = 15000;
};

class FrmHistoricoAtualizacoesSemBanco : public QDialog {
    Q_OBJECT
    // How language files address this window and the window itself.
    Q_CLASSINFO("LanguageClass", "TFrmHistoricoAtualizacoesSemBanco")
    Q_CLASSINFO("LanguageFormName", "FrmHistoricoAtualizacoesSemBanco")

  public:
    // Creating the window translates it from the process's active language, if any.
    explicit FrmHistoricoAtualizacoesSemBanco(UpdateHistoryOptions options,
                                              QWidget* parent = nullptr);
    ~FrmHistoricoAtualizacoesSemBanco() override;

    // The address of the page shown.
    const QUrl& pageUrl() const { return url_; }

  signals:
    // The page (or the reason it could not be loaded) is shown.
    void pageShown();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void load();

    UpdateHistoryOptions options_;
    QUrl url_;
    QTextBrowser* page_ = nullptr;  // webHistoricoAtualizacoes
    QLabel* noServer_ = nullptr;    // lblNenhumServidorAtualizacoes
    bool loaded_ = false;
    BackgroundJob job_;
};

}  // namespace zvt
