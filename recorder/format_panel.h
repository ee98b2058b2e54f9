#pragma once
// PFormatos, "Formatos Sugeridos": the read-only list of the fourteen recording formats with an
// estimate of the disk space each fills in a month. It lies over the settings panel; its
// "Voltar" hides it. Choosing a row does nothing.

#include <QWidget>

class QTreeWidget;

namespace zvt {

class FormatPanel : public QWidget {
    Q_OBJECT

  public:
    explicit FormatPanel(QWidget* parent = nullptr);
    QTreeWidget* list() const { return list_; }

  private:
    QTreeWidget* list_ = nullptr;
};

}  // namespace zvt
