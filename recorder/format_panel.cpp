/*
 * Builds a hidden black panel listing the format catalogue's suggestions in alphabetical order,
 * with a back button that hides the panel again.
 */
#include "recorder/format_panel.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/archive/format_catalogue.h"

namespace zvt {

FormatPanel::FormatPanel(QWidget* parent) : QWidget(parent) {
    // The style sheet's first selector matches this object name, so the black background applies
    // only while it stays PFormatos.
    setObjectName(QStringLiteral("PFormatos"));
    // Without this attribute a plain QWidget subclass does not paint its style-sheet background.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("QWidget#PFormatos { background: black; }"
                       "QTreeWidget { background: black; color: #00ffff; border: 0; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* title = new QLabel(QStringLiteral("Formatos Sugeridos"), this);
    title->setObjectName(QStringLiteral("lblFormatosSugeridos"));
    layout->addWidget(title);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("ListFormatos"));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setFrameShape(QFrame::NoFrame);
    // Display only: no editing, no selection and no keyboard focus.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    for (const FormatEntry& entry : kFormatCatalogue) {
        new QTreeWidgetItem(list_,
                            {QString::fromUtf8(entry.suggestion.data(),
                                               static_cast<qsizetype>(entry.suggestion.size()))});
    }
    // Sorting replaces the catalogue order with ascending text order on the single column.
    list_->sortItems(0, Qt::AscendingOrder);
    layout->addWidget(list_, 1);

    auto* back = new QPushButton(QStringLiteral("Voltar"), this);
    back->setObjectName(QStringLiteral("BVoltarFormatos"));
    connect(back, &QPushButton::clicked, this, &QWidget::hide);
    layout->addWidget(back, 0, Qt::AlignRight);
    hide();
}

}  // namespace zvt
