/*
 * Translates a code list's change signals into model notifications, and converts a code from GBK
 * only when a view asks for its row. The list is held by reference, so it must outlive the model.
 */
#include "console/window/CodeListModel.h"

#include "console/window/GbkText.h"
#include "core/admission/CodeList.h"

CodeListModel::CodeListModel(const CodeList& list, QObject* parent)
    : QAbstractListModel(parent), list_(list), rows_(static_cast<int>(list.size())) {
    connect(&list, &CodeList::added, this, [this](qsizetype index) {
        const int row = static_cast<int>(index);
        beginInsertRows({}, row, row);
        ++rows_;
        endInsertRows();
    });
    connect(&list, &CodeList::removed, this, [this](qsizetype index) {
        const int row = static_cast<int>(index);
        beginRemoveRows({}, row, row);
        --rows_;
        endRemoveRows();
    });
    connect(&list, &CodeList::reset, this, [this] {
        beginResetModel();
        rows_ = static_cast<int>(list_.size());
        endResetModel();
    });
}

int CodeListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant CodeListModel::data(const QModelIndex& index, int role) const {
    // During a removal the list is already one shorter than rows_, so the view may still ask for
    // the old last row; it gets an empty value.
    if (!index.isValid() || index.row() >= list_.size())
        return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    return fromGbk(list_.at(index.row()));
}
